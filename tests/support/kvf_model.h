// A plain model of loadkvf(fileName), for checking the module against.
//
// It follows the file format line by line over the file's bytes, written for
// clarity and not for speed: the oracle of the fuzz and replay tests, and the
// plain baseline of the benchmarks.
#ifndef LOADKVF_TESTS_SUPPORT_KVF_MODEL_H
#define LOADKVF_TESTS_SUPPORT_KVF_MODEL_H

#include <cstddef>
#include <string>
#include <vector>

namespace kvfmodel {

struct Matrix {
    bool isSet = false;  // false: the field was never set
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> columnMajor;  // element (r, c) at r + c * rows
};

// What a call of loadkvf on a file holding the given bytes gives.
struct Outcome {
    std::string printed;          // what the call printed
    std::string errorIdentifier;  // the host error raised; empty for none
    // The result's fields (all unset when an error is raised).
    bool hasComment = false;
    std::vector<std::string> commentCells;  // each comment line less its "#"
    Matrix image;
    Matrix raw;
};

Outcome loadKvfBytes(const std::string& fileBytes);

// The lines of a file as a 1024-byte text-mode fgets reads them: each CR
// directly before an LF dropped, then pieces of at most 1023 characters,
// newline included where it fits.
std::vector<std::string> linesOf(const std::string& fileBytes);

// A value line as atoi reads it, saturated to 32 bits.
int valueOfLine(const std::string& line);

}  // namespace kvfmodel

#endif  // LOADKVF_TESTS_SUPPORT_KVF_MODEL_H
