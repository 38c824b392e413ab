// Runs loadkvf through the test host on a file of given bytes and compares
// everything the call gives with the plain model.
#ifndef LOADKVF_TESTS_SUPPORT_DIFFERENTIAL_CHECK_H
#define LOADKVF_TESTS_SUPPORT_DIFFERENTIAL_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "reader/format/kvf_reader.h"
#include "tests/support/kvf_model.h"

// Writes `fileBytes` to `path`, calls loadkvf(path) and compares the printed
// text, the error identifier, the fields, their shapes and every value and
// comment byte with the model. Also checks that the call left no host array
// without an owner and kept the host's contract. Returns an empty string when
// all agree, otherwise what differs.
std::string differenceFromModel(const std::string& fileBytes, const std::string& path);

// What loadkvf(path) gives through the test host, in the model's terms;
// `problem` gets what breaks the host's contract or the result's shape.
kvfmodel::Outcome outcomeOfLoadkvf(const std::string& path, std::string& problem);

// What differs between two outcomes; empty when they agree.
std::string differenceBetween(const kvfmodel::Outcome& module, const kvfmodel::Outcome& model);

// What the reader itself gives for the file at `path` with `tuning`, its
// steps pulled with a matrix for every block whose values the file can
// hold (the values row after row, as in the file); a ReadFailure gives its
// identifier in `error`, any other exception its text.
struct ReaderRun {
    ReadOutcome outcome = ReadOutcome::Read;
    std::vector<float> image;
    std::vector<float> raw;
    std::int32_t width = 0, height = 0, rawWidth = 0, rawHeight = 0;
    bool imageOffered = false;  // a matrix was made for the first block
    bool rawOffered = false;
    std::vector<std::string> comments;
    std::string error;
};
ReaderRun runReader(const std::string& path, const ReadTuning& tuning = ReadTuning{});

// The identifier the module raises a reader failure of `kind` under.

// The bytes as C-escaped text, shortened to about `limit` characters.
std::string escapedBytes(const std::string& bytes, std::size_t limit = 2000);

#endif  // LOADKVF_TESTS_SUPPORT_DIFFERENTIAL_CHECK_H
