// Fills the result structure while the KVF file is read: the comment cell
// array and each block's matrix are made when the reader reaches the
// block's values, stored in the structure at once, and the reader writes
// the values into the matrix where it lies.
#ifndef LOADKVF_GATEWAY_RESULT_ASSEMBLY_H
#define LOADKVF_GATEWAY_RESULT_ASSEMBLY_H

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/mex_api.h"
#include "reader/kvf_reader.h"

// The reader's target for one call. Nothing is filled unless the file has
// comment lines and its first block values; then "comment" and "image" are
// set when the first size line is read, "raw" when the second one is. The
// comments are turned into the cell array and freed before any matrix is
// made. A matrix the host cannot make (std::bad_alloc) is thrown as
// BlockOutOfMemory.
class ResultAssembly final : public KvfValueTarget {
public:
    explicit ResultAssembly(mxArray* result) : result_(result) {}
    MatrixView imageMatrix(std::vector<std::string>& comments, std::int32_t width, std::int32_t height) override;
    MatrixView rawMatrix(std::int32_t width, std::int32_t height) override;
    // After the file is read: a filled result without a second block gets
    // "raw" as a 0-by-0 matrix.
    void finish();

private:
    mxArray* result_;
    bool filled_ = false;
    bool rawSet_ = false;
};

// Reads the file `fileName` into the fields of element 0 of `result`.
ReadOutcome assembleResult(mxArray* result, const std::string& fileName);

#endif  // LOADKVF_GATEWAY_RESULT_ASSEMBLY_H
