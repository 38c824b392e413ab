// Fills the result structure while the KVF file is read: the comment cell
// array and each block's matrix are made when the reader reaches the
// block's values, stored in the structure at once, and the reader writes
// the values into the matrix where it lies.
#ifndef LOADKVF_GATEWAY_RESULT_ASSEMBLY_H
#define LOADKVF_GATEWAY_RESULT_ASSEMBLY_H

#include <cstdint>

#include "gateway/mex_api.h"
#include "reader/kvf_reader.h"

// The reader's buffers in the host's memory, which the host frees itself
// when it leaves the call with an error.
class HostReadMemory final : public ReadMemory {
public:
    void* allocate(std::size_t bytes) override { return mxMalloc(bytes); }
    void release(void* memory) noexcept override { mxFree(memory); }
};

// An N-by-1 cell of the comments, each without its "#"; CommentsTooMany
// when a cell array cannot hold them. A failure of the module's own while
// it is filled destroys it: no array is left without an owner.
mxArray* commentCells(CommentLines& comments);

// A read that finds its file changed (replaced under its name, or
// rewritten) starts again from the start; a file that keeps changing is
// reported after kMostReads reads. Whether a read that ended in `failure`
// as read number `reads` is made again.
constexpr int kMostReads = 3;
inline bool readAgainAfter(const ReadFailure& failure, int reads) {
    return failure.kind == ReadFailureKind::FileChanged && reads < kMostReads;
}

// The reader's target for one read. Nothing is filled unless the file has
// comment lines and its first block values; then "comment" and "image" are
// set when the first size line is read, "raw" when the second one is. A
// matrix the adapter cannot make (HostOutOfMemory) is thrown as the block's
// OutOfMemory; a host that raises its own error leaves through here.
class ResultAssembly final : public KvfValueTarget {
public:
    explicit ResultAssembly(mxArray* result) : result_(result) {}
    MatrixView imageMatrix(CommentLines& comments, std::int32_t width, std::int32_t height) override;
    MatrixView rawMatrix(std::int32_t width, std::int32_t height) override;
    // After the file is read: a filled result without a second block gets
    // "raw" as a 0-by-0 matrix.
    void finish();
    // Takes back and frees what was stored, for the file to be read anew.
    void clear();

private:
    mxArray* result_;
    mxArray* comments_ = nullptr;
    mxArray* image_ = nullptr;
    mxArray* raw_ = nullptr;
};

// Reads the file `fileName` into the fields of element 0 of `result`, its
// buffers in the host's memory. A file replaced while it is read is read
// again from its start, a few times at most.
ReadOutcome assembleResult(mxArray* result, const char* fileName);

#endif  // LOADKVF_GATEWAY_RESULT_ASSEMBLY_H
