#include "gateway/result_assembly.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace {

int checkedCellCount(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("too many comment lines for one cell array");
    }
    return static_cast<int>(count);
}

void setCommentCells(mxArray* result, const std::vector<std::string>& comments) {
    const int cellDims[1] = {checkedCellCount(comments.size())};
    mxArray* commentCells = mxCreateCellArray_700(1, cellDims);
    mxSetField_700(result, 0, "comment", commentCells);
    for (int i = 0; i < cellDims[0]; ++i) {
        // Each comment starts with its "#", which the cell leaves off.
        mxSetCell_700(commentCells, i, mxCreateString(comments[static_cast<std::size_t>(i)].c_str() + 1));
    }
}

// A new matrix of block 1 (image) or 2, stored in the field at once; a host
// that cannot make it reports that as std::bad_alloc. The host leaves its
// elements unset: the reader writes every one, or the call fails and the
// host throws the result away.
MatrixView blockMatrix(mxArray* result, const char* field, int block, std::int32_t width, std::int32_t height) {
    mxArray* matrix = nullptr;
    try {
        matrix = mxCreateUninitNumericMatrix(static_cast<std::size_t>(height), static_cast<std::size_t>(width),
                                             mxDOUBLE_CLASS, mxREAL);
    } catch (const std::bad_alloc&) {
        throw BlockOutOfMemory(block, width, height);
    }
    mxSetField_700(result, 0, field, matrix);
    return MatrixView{mxGetPr(matrix), static_cast<std::size_t>(height), static_cast<std::size_t>(width)};
}

}  // namespace

MatrixView ResultAssembly::imageMatrix(std::vector<std::string>& comments, std::int32_t width, std::int32_t height) {
    if (comments.empty() || std::int64_t{width} * height <= 0) {
        std::vector<std::string>().swap(comments);
        return MatrixView{};
    }
    setCommentCells(result_, comments);
    std::vector<std::string>().swap(comments);
    filled_ = true;
    return blockMatrix(result_, "image", 1, width, height);
}

MatrixView ResultAssembly::rawMatrix(std::int32_t width, std::int32_t height) {
    if (!filled_) {
        return MatrixView{};
    }
    rawSet_ = true;
    return blockMatrix(result_, "raw", 2, width, height);
}

void ResultAssembly::finish() {
    if (filled_ && !rawSet_) {
        blockMatrix(result_, "raw", 2, 0, 0);  // no second block: "raw" is a 0-by-0 matrix
    }
}

ReadOutcome assembleResult(mxArray* result, const std::string& fileName) {
    ResultAssembly assembly(result);
    const ReadOutcome outcome = readKvfFile(fileName, assembly);
    assembly.finish();
    return outcome;
}
