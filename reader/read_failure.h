// How reading a KVF file fails. The caller reports each kind under an
// identifier of its own; the message names the file and what was wrong.
#ifndef LOADKVF_READER_READ_FAILURE_H
#define LOADKVF_READER_READ_FAILURE_H

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

enum class ReadFailureKind {
    InvalidSize,    // a size below 0, outside 32 bits, or W*H above 2^31-1
    TruncatedFile,  // the file ends inside a block
    ReadFailed,     // reading failed after the file was opened
    FileChanged,    // the name came to name another file between two steps of the read
};

class KvfError : public std::runtime_error {
public:
    KvfError(ReadFailureKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ReadFailureKind kind() const noexcept { return kind_; }

private:
    ReadFailureKind kind_;
};

// The values of block 1 (the image) or block 2 do not fit in memory: thrown
// by the reader and by the result assembly, reported with the file's name.
struct BlockOutOfMemory : std::bad_alloc {
    BlockOutOfMemory(int blockNumber, std::int32_t blockWidth, std::int32_t blockHeight) noexcept
        : block(blockNumber), width(blockWidth), height(blockHeight) {}
    const char* what() const noexcept override { return "out of memory for a block of values"; }
    int block;
    std::int32_t width;
    std::int32_t height;
};

#endif  // LOADKVF_READER_READ_FAILURE_H
