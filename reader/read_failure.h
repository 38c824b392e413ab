// How a read fails, as facts: which kind, and the block, sizes and counts
// it concerns. The reader knows no file name and words nothing; the gateway
// gives each kind its identifier and its message (gateway/failure_text.h).
// A failure is a plain value, made and thrown without allocating.
#ifndef LOADKVF_READER_READ_FAILURE_H
#define LOADKVF_READER_READ_FAILURE_H

#include <cstddef>
#include <cstdint>

enum class ReadFailureKind {
    SizeBelowZero,       // the size number `sizeName` of `block` is below 0
    SizeOutside32Bits,   // the size number `sizeName` of `block` is outside the 32-bit range
    TooManyValues,       // `width` by `height` of `block` is more than 2^31-1 values
    EndsInBlock,         // the file ends with `found` of the `expected` values of `block`
    EndsAfterMagic,      // the file ends right after the second block's P2 line
    ReadFailed,          // reading failed after the file was opened
    NotOpenedAgain,      // the file, closed between two steps of the read, could not be opened again
    FileChanged,         // the name came to name another file, or the file changed, while it was read
    NoFileDescriptor,    // the process (or the system) had no file descriptor free to open the file
    OutOfMemory,         // the reader's own memory (`block` 0), or the matrix of `block`
    CommentsTooMany,     // more comment lines than a cell array holds
    FileNameUnreadable,  // the host gave no characters for the name
    FileNameTooLong,     // the name's multibyte text would not fit an int
    FileNameIncomplete,  // the host could not convert the name whole
    Unexpected,          // anything else that went wrong: `detail`
};

struct ReadFailure {
    ReadFailureKind kind = ReadFailureKind::Unexpected;
    int block = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t found = 0;
    std::uint64_t expected = 0;
    const char* sizeName = "";  // "width" or "height"
    char sizeText[41] = {};     // the size number as the file has it, its first 40 characters
    char detail[128] = {};
};

inline ReadFailure failureOf(ReadFailureKind kind, int block = 0) {
    ReadFailure failure;
    failure.kind = kind;
    failure.block = block;
    return failure;
}

// Copies up to the array's size less one of `length` bytes, and a zero.
template <std::size_t Size>
void copyText(char (&into)[Size], const char* text, std::size_t length) {
    const std::size_t kept = length < Size - 1 ? length : Size - 1;
    for (std::size_t i = 0; i < kept; ++i) {
        into[i] = text[i];
    }
    into[kept] = '\0';
}

#endif  // LOADKVF_READER_READ_FAILURE_H
