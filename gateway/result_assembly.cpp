#include "gateway/result_assembly.h"

#include <limits>

#include "gateway/host_failure.h"

namespace {

// A new matrix of block 1 (image) or 2, its elements left unset: the reader
// writes every one, or the call fails and the host throws the result away.
mxArray* blockMatrix(int block, std::int32_t width, std::int32_t height) {
    try {
        return mxCreateUninitNumericMatrix(static_cast<std::size_t>(height), static_cast<std::size_t>(width),
                                           mxDOUBLE_CLASS, mxREAL);
    } catch (const HostOutOfMemory&) {
        ReadFailure failure = failureOf(ReadFailureKind::OutOfMemory, block);
        failure.width = width;
        failure.height = height;
        throw failure;
    }
}

MatrixView viewOf(mxArray* matrix, std::int32_t width, std::int32_t height) {
    return MatrixView{mxGetPr(matrix), static_cast<std::size_t>(height), static_cast<std::size_t>(width)};
}

void takeBack(mxArray* result, const char* field, mxArray*& value) {
    if (value != nullptr) {
        mxSetField_700(result, 0, field, nullptr);
        mxDestroyArray(value);
        value = nullptr;
    }
}

}  // namespace

static int checkedCellCount(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw failureOf(ReadFailureKind::CommentsTooMany);
    }
    return static_cast<int>(count);
}

mxArray* commentCells(CommentLines& comments) {
    const int cellDims[2] = {checkedCellCount(comments.count()), 1};
    mxArray* cells = mxCreateCellArray_700(2, cellDims);
    try {
        CommentText comment;
        for (int i = 0; comments.next(comment); ++i) {
            mxSetCell_700(cells, i, mxCreateString(comment.text + 1));
        }
    } catch (const ReadFailure&) {
        mxDestroyArray(cells);
        throw;
    } catch (const HostOutOfMemory&) {
        mxDestroyArray(cells);
        throw;
    }
    return cells;
}

MatrixView ResultAssembly::imageMatrix(CommentLines& comments, std::int32_t width, std::int32_t height) {
    if (comments.count() == 0 || std::int64_t{width} * height <= 0) {
        return MatrixView{};
    }
    comments_ = commentCells(comments);
    mxSetField_700(result_, 0, "comment", comments_);
    image_ = blockMatrix(1, width, height);
    mxSetField_700(result_, 0, "image", image_);
    return viewOf(image_, width, height);
}

MatrixView ResultAssembly::rawMatrix(std::int32_t width, std::int32_t height) {
    if (image_ == nullptr) {
        return MatrixView{};
    }
    raw_ = blockMatrix(2, width, height);
    mxSetField_700(result_, 0, "raw", raw_);
    return viewOf(raw_, width, height);
}

void ResultAssembly::finish() {
    if (image_ != nullptr && raw_ == nullptr) {
        raw_ = blockMatrix(2, 0, 0);  // no second block: "raw" is a 0-by-0 matrix
        mxSetField_700(result_, 0, "raw", raw_);
    }
}

void ResultAssembly::clear() {
    takeBack(result_, "comment", comments_);
    takeBack(result_, "image", image_);
    takeBack(result_, "raw", raw_);
}

ReadOutcome assembleResult(mxArray* result, const char* fileName) {
    HostReadMemory memory;
    for (int reads = 1;; ++reads) {
        ResultAssembly assembly(result);
        try {
            const ReadOutcome outcome = readKvfFile(fileName, assembly, ReadTuning{}, memory);
            assembly.finish();
            return outcome;
        } catch (const ReadFailure& failure) {
            if (!readAgainAfter(failure, reads)) {
                throw;
            }
            assembly.clear();
        }
    }
}
