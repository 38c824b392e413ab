// The memory one read of a file holds between its steps: the read blocks,
// and the comment lines of a file that cannot be read twice. Both come from
// the caller's ReadMemory (the host's in the module), so that they may be
// held across host operations.
#ifndef LOADKVF_READER_READ_BUFFERS_H
#define LOADKVF_READER_READ_BUFFERS_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "reader/files/line_source.h"
#include "reader/files/read_memory.h"

// One comment line as read: up to its first zero byte, "#" and newline
// included, and a terminating zero.
struct CommentText {
    char text[kLineCapacity + 2];  // a line's 1023 characters, its newline and the zero
    std::size_t length = 0;
};

// A comment line's text: up to its first zero byte, its newline where the
// line has one (and no zero byte), and a zero.
void commentTextOf(const Line& line, CommentText& comment);

// The buffers of one read: for a small file one block of the next power of
// two above its size, for a larger regular file two read blocks (one to read
// ahead into), for a pipe (never read ahead) one read block. They come from
// the caller's memory, but for a file that fits whole in the smallest block:
// that block lies within the object itself, so that a call for a tiny file
// makes no allocation of the host's for it (memory of the call's own stack
// needs no release when the host leaves the call with an error).
class ReadBuffers {
public:
    ReadBuffers(ReadMemory& memory, std::optional<std::uint64_t> sizeHint, std::size_t readBlockBytes);
    ~ReadBuffers();
    ReadBuffers(const ReadBuffers&) = delete;
    ReadBuffers& operator=(const ReadBuffers&) = delete;
    const LineBuffers& lineBuffers() const { return buffers_; }

private:
    // The smallest block readBufferSize gives.
    static constexpr std::size_t kInlineCapacity = 2 * kLineLookahead;
    // Read blocks start on a 64-byte boundary: read() copies from the page
    // cache several times slower into memory 1 to 31 bytes past the file
    // offset's place in its page, and a heap's large block starts 16 bytes
    // past a page, just where the first read of a file lands.
    static constexpr std::size_t kBlockAlignment = 64;

    char* takeBlock(void*& taken);

    ReadMemory& memory_;
    LineBuffers buffers_;
    void* bufferTaken_ = nullptr;  // none for the inline block
    void* spareTaken_ = nullptr;
    alignas(kBlockAlignment) char inlineBlock_[kInlineCapacity + kBufferPadding];
};

// The comment lines of a file that cannot be read twice (or of a read that
// passes over the first block in its first step, KvfRead::outline), kept as
// they are read, to be given after the header: each text and its zero, one after
// another, in one block of the caller's memory, which grows by doubling. A
// comment costs its text and one byte.
class KeptComments {
public:
    explicit KeptComments(ReadMemory& memory) : memory_(memory) {}
    ~KeptComments() { memory_.release(block_); }
    KeptComments(const KeptComments&) = delete;
    KeptComments& operator=(const KeptComments&) = delete;

    void add(const Line& line);
    // The next comment kept; false after the last.
    bool next(CommentText& comment);

private:
    void grow(std::size_t needed);

    static constexpr std::size_t kFirstCapacity = 4096;
    ReadMemory& memory_;
    char* block_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t given_ = 0;
};

#endif  // LOADKVF_READER_READ_BUFFERS_H
