// Reader for KVF files: a line-oriented text image format.
//
//   P2                  magic line (the rest of the line is ignored)
//   # comment           zero or more comment lines
//   W H                 size line, read as by "%d %d" (anything after H ignored)
//   v                   W*H value lines, row after row, each read as by atoi
//   P2                  optional second block: magic line,
//   W2 H2               its size line (no comments here)
//   v                   and W2*H2 value lines
//
// Lines are what a 1024-byte fgets buffer in text mode takes: a CR directly
// before LF is dropped, and a line longer than 1023 characters is taken as
// several pieces of at most 1023 characters, each counting as a line.
#ifndef LOADKVF_READER_KVF_READER_H
#define LOADKVF_READER_KVF_READER_H

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// std::allocator, except that resizing leaves new floats unset: the reader
// sets every value of a block itself, several threads at a time, so that the
// memory is first touched, page by page, by the thread that fills it.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

// One block's values in file order, row after row.
using ValueSequence = std::vector<float, UninitializedAllocator<float>>;

// A failure the caller reports under its identifier ("Ombrix:loadkvf:...").
// The identifier points to a string literal.
class KvfError : public std::runtime_error {
public:
    KvfError(const char* identifier, const std::string& message)
        : std::runtime_error(message), identifier_(identifier) {}
    const char* identifier() const noexcept { return identifier_; }

private:
    const char* identifier_;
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

// Reads the KVF file `fileName`.
//
// A file that cannot be opened (or is a folder) leaves every output as passed
// in, silently. A file whose first line does not begin with "P2" prints
// "Not a valid KVF file\n" through mexPrintf and leaves every output as passed
// in. Otherwise `comments` gets the comment lines (each up to its first zero
// byte, "#" and trailing newline included), `width`/`height` the first size
// line and `imageValues` its W*H values; when a second block follows,
// `rawWidth`/`rawHeight` get its size (starting from the first block's) and
// `rawValues` its values. Values are the floats nearest the integers read.
//
// Throws KvfError with "Ombrix:loadkvf:invalidSize" (negative size, a number
// outside 32 bits, W*H above 2^31-1), "Ombrix:loadkvf:truncatedFile" (the file
// ends inside a block) or "Ombrix:loadkvf:readFailed" (a read error),
// BlockOutOfMemory when a block's values do not fit in memory, and
// std::bad_alloc for any other allocation that fails. The file is closed on
// every path.
void readKvfFile(std::string fileName, ValueSequence& imageValues,
                 ValueSequence& rawValues, std::int32_t& width, std::int32_t& height,
                 std::int32_t& rawWidth, std::int32_t& rawHeight,
                 std::vector<std::string>& comments);

// How the reader shares large blocks among threads. The module uses the
// defaults; benchmarks and tests set them to measure scaling and to reach
// every path of the shared reading with small files. The result never
// depends on them.
struct ReadTuning {
    unsigned threads = 0;                             // 0: as many as the machine has, up to 8
    std::size_t readBlockBytes = std::size_t{4} << 20;  // two of them for a large block; at least 2048
    std::size_t bytesPerTask = std::size_t{256} << 10;  // a chunk shorter than two of these is one task
};

// The same, with the given tuning.
void readKvfFile(std::string fileName, ValueSequence& imageValues,
                 ValueSequence& rawValues, std::int32_t& width, std::int32_t& height,
                 std::int32_t& rawWidth, std::int32_t& rawHeight,
                 std::vector<std::string>& comments, const ReadTuning& tuning);

#endif  // LOADKVF_READER_KVF_READER_H
