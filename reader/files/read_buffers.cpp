/*
 * Provides the memory a read works in: the blocks the file's bytes are read into, and a growing
 * store of comment lines. A block is either the object's inline one or taken from the caller's
 * ReadMemory, and what was taken is released by the destructor. Comments are packed end to end,
 * each closed by its zero, and handed back in the order they were added.
 */
#include "reader/files/read_buffers.h"

#include <algorithm>
#include <cstring>

void commentTextOf(const Line& line, CommentText& comment) {
    const void* zero = std::memchr(line.text, '\0', line.length);
    comment.length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - line.text) : line.length;
    std::memcpy(comment.text, line.text, comment.length);
    // A zero inside the line ends the text before its newline, as in a C string: "# a", zero, "b"
    // and LF give length 3, while "# a" and LF give 4.
    if (zero == nullptr && line.hasNewline) {
        comment.text[comment.length++] = '\n';
    }
    comment.text[comment.length] = '\0';
}

ReadBuffers::ReadBuffers(ReadMemory& memory, std::optional<std::uint64_t> sizeHint, std::size_t readBlockBytes)
    : memory_(memory) {
    buffers_.capacity = readBufferSize(sizeHint, readBlockBytes);
    const bool fitsWhole = sizeHint && *sizeHint < buffers_.capacity;
    // Strictly smaller, so that one byte stays free to see the end of the file.
    buffers_.buffer = fitsWhole && buffers_.capacity <= kInlineCapacity ? inlineBlock_ : takeBlock(bufferTaken_);
    if (sizeHint && *sizeHint >= buffers_.capacity) {  // a pipe is read without reading ahead
        buffers_.spare = takeBlock(spareTaken_);
    }
}

ReadBuffers::~ReadBuffers() {
    memory_.release(spareTaken_);
    memory_.release(bufferTaken_);
}

// A read block of the caller's memory, aligned within what is taken (kept in
// `taken`, to be released).
char* ReadBuffers::takeBlock(void*& taken) {
    taken = memory_.allocate(buffers_.capacity + kBufferPadding + kBlockAlignment - 1);
    if (taken == nullptr) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(taken);
    // Rounds up by masking, so kBlockAlignment must be a power of two: with 64, address 100
    // becomes 128.
    return reinterpret_cast<char*>((start + kBlockAlignment - 1) & ~std::uintptr_t{kBlockAlignment - 1});
}

void KeptComments::add(const Line& line) {
    CommentText comment;
    commentTextOf(line, comment);
    const std::size_t bytes = comment.length + 1;
    if (capacity_ - used_ < bytes) {
        grow(used_ + bytes);
    }
    std::memcpy(block_ + used_, comment.text, bytes);
    used_ += bytes;
}

bool KeptComments::next(CommentText& comment) {
    if (given_ == used_) {
        return false;
    }
    // The stored zero marks the end; commentTextOf leaves none inside a text.
    comment.length = std::strlen(block_ + given_);
    std::memcpy(comment.text, block_ + given_, comment.length + 1);
    given_ += comment.length + 1;
    return true;
}

void KeptComments::grow(std::size_t needed) {
    std::size_t capacity = std::max<std::size_t>(capacity_, kFirstCapacity);
    while (capacity < needed) {
        capacity *= 2;
    }
    char* larger = static_cast<char*>(memory_.allocate(capacity));
    if (used_ > 0) {
        std::memcpy(larger, block_, used_);
    }
    // Released only after the copy; used_ and given_ are offsets, so they stay valid in the new
    // block.
    memory_.release(block_);
    block_ = larger;
    capacity_ = capacity;
}
