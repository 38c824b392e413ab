// Fills loadkvf's result structure while the KVF file is read: the gateway
// pulls the reader's steps and makes the host's arrays between them (the
// comment cell array and each block's matrix, stored in the structure at
// once), and the reader writes the values into the matrix where it lies.
#ifndef LOADKVF_GATEWAY_RESULT_ASSEMBLY_H
#define LOADKVF_GATEWAY_RESULT_ASSEMBLY_H

#include <cstddef>

#include "gateway/mex_api.h"
#include "reader/format/kvf_reader.h"

// The reader's buffers in the host's memory, which the host frees itself
// when it leaves the call with an error.
class HostReadMemory final : public ReadMemory {
public:
    void* allocate(std::size_t bytes) override { return mxMalloc(bytes); }
    void release(void* memory) noexcept override { mxFree(memory); }
};

// A new N-by-1 cell array for `count` comments; CommentsTooMany when a
// cell array cannot hold them.
mxArray* commentCellArray(std::size_t count);

// Fills `cells` (commentCellArray) with the read's comment lines, each
// without its "#", a host string made between two steps of the reader.
void fillCommentCells(mxArray* cells, KvfRead& read);

// A read that finds its file changed (replaced under its name, or
// rewritten) starts again from the start; a file that keeps changing is
// reported after kMostReads reads. Whether a read that ended in `failure`
// as read number `reads` is made again.
constexpr int kMostReads = 3;
inline bool readAgainAfter(const ReadFailure& failure, int reads) {
    return failure.kind == ReadFailureKind::FileChanged && reads < kMostReads;
}

// Reads the file `fileName` into the fields of element 0 of `result`, its
// buffers in the host's memory. Nothing is filled unless the file has
// comment lines and its first block values; then "comment", "image" and
// "raw" are set (a 0-by-0 "raw" without a second block). A file changed
// while it is read is read again from its start, a few times at most.
ReadOutcome assembleResult(mxArray* result, const char* fileName);

#endif  // LOADKVF_GATEWAY_RESULT_ASSEMBLY_H
