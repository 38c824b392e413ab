#include "gateway/result_assembly.h"

#include <limits>

#include "gateway/host_failure.h"

namespace {

// A new matrix of block 1 (image) or 2, its elements left unset: the reader
// writes every one, or the call fails and the host throws the result away.
mxArray* blockMatrix(int block, const BlockSize& size) {
    try {
        return mxCreateUninitNumericMatrix(static_cast<std::size_t>(size.height), static_cast<std::size_t>(size.width),
                                           mxDOUBLE_CLASS, mxREAL);
    } catch (const HostOutOfMemory&) {
        ReadFailure failure = failureOf(ReadFailureKind::OutOfMemory, block);
        failure.width = size.width;
        failure.height = size.height;
        throw failure;
    }
}

MatrixView viewOf(mxArray* matrix, const BlockSize& size) {
    return MatrixView{mxGetPr(matrix), static_cast<std::size_t>(size.height), static_cast<std::size_t>(size.width)};
}

// The arrays one read has stored in the result, to be taken back and freed
// when the file is read anew.
struct StoredFields {
    mxArray* comment = nullptr;
    mxArray* image = nullptr;
    mxArray* raw = nullptr;
};

mxArray* store(mxArray* result, const char* field, mxArray* value) {
    mxSetField_700(result, 0, field, value);
    return value;
}

void takeBack(mxArray* result, const char* field, mxArray*& value) {
    if (value != nullptr) {
        mxSetField_700(result, 0, field, nullptr);
        mxDestroyArray(value);
        value = nullptr;
    }
}

void takeBackAll(mxArray* result, StoredFields& stored) {
    takeBack(result, "comment", stored.comment);
    takeBack(result, "image", stored.image);
    takeBack(result, "raw", stored.raw);
}

// One read of the file, every host call between two of the reader's steps.
// Each array is stored in the result as soon as it is made, so that none is
// without an owner whatever fails next.
ReadOutcome readIntoResult(mxArray* result, const char* fileName, HostReadMemory& memory, StoredFields& stored) {
    KvfRead read(fileName, memory);
    const KvfHeader header = read.header();
    if (header.outcome != ReadOutcome::Read || !header.hasSize) {
        return header.outcome;
    }
    const bool filled = header.commentCount > 0 && header.size.values() > 0 && header.canHoldValues;
    MatrixView image;  // no data: the values are only read and checked
    if (filled) {
        stored.comment = store(result, "comment", commentCellArray(header.commentCount));
        fillCommentCells(stored.comment, read);
        stored.image = store(result, "image", blockMatrix(1, header.size));
        image = viewOf(stored.image, header.size);
    }
    const KvfSecondBlock second = read.readFirstBlock(image);
    if (!second.follows) {
        if (filled) {
            stored.raw = store(result, "raw", blockMatrix(2, BlockSize{}));  // no second block: 0-by-0
        }
        return ReadOutcome::Read;
    }
    MatrixView raw;
    if (filled && second.canHoldValues) {
        stored.raw = store(result, "raw", blockMatrix(2, second.size));
        raw = viewOf(stored.raw, second.size);
    }
    read.readSecondBlock(raw);
    return ReadOutcome::Read;
}

}  // namespace

mxArray* commentCellArray(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw failureOf(ReadFailureKind::CommentsTooMany);
    }
    const int cellDims[2] = {static_cast<int>(count), 1};
    return mxCreateCellArray_700(2, cellDims);
}

void fillCommentCells(mxArray* cells, KvfRead& read) {
    CommentText comment;
    for (int i = 0; read.nextComment(comment); ++i) {
        mxSetCell_700(cells, i, mxCreateString(comment.text + 1));
    }
}

ReadOutcome assembleResult(mxArray* result, const char* fileName) {
    HostReadMemory memory;
    for (int reads = 1;; ++reads) {
        StoredFields stored;
        try {
            return readIntoResult(result, fileName, memory, stored);
        } catch (const ReadFailure& failure) {
            if (!readAgainAfter(failure, reads)) {
                throw;
            }
            takeBackAll(result, stored);
        }
    }
}
