#include "reader/kvf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LOADKVF_HAVE_SSE2 1
#endif

#include "gateway/mex_api.h"
#include "reader/message_text.h"
#include "parallel/parallel_tasks.h"

namespace {

constexpr const char* kInvalidSize = "Ombrix:loadkvf:invalidSize";
constexpr const char* kTruncatedFile = "Ombrix:loadkvf:truncatedFile";
constexpr const char* kReadFailed = "Ombrix:loadkvf:readFailed";

// Characters one read takes: a 1024-byte line buffer less its terminating zero.
constexpr std::size_t kLineCapacity = 1023;
// Raw bytes that decide where a line ends: up to 1022 characters, a CR, the LF.
constexpr std::size_t kLineLookahead = kLineCapacity + 1;
// Zero bytes kept behind the bytes read, so that a line's first 8 bytes can
// always be loaded at once; the loaded bytes past the end are never used.
constexpr std::size_t kBufferPadding = 16;

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// One line as a text-mode fgets into a 1024-byte buffer returns it, newline left off.
struct Line {
    const char* text = nullptr;  // valid until the next readLine
    std::size_t length = 0;      // characters before the newline, the CR of a CRLF dropped
    bool hasNewline = false;
};

// The file read in large binary blocks; lines are cut from the block buffer.
struct LineSource {
    std::FILE* file;
    const std::string& fileName;
    std::optional<std::uint64_t> fileSize;  // known for regular files
    std::unique_ptr<char[]> buffer;         // capacity + kBufferPadding bytes, not cleared
    std::size_t capacity = 0;
    std::unique_ptr<char[]> spare;          // the next bytes are read into it meanwhile
    std::size_t begin = 0;  // first unread byte in buffer
    std::size_t end = 0;    // one past the last byte read into buffer
    std::uint64_t bytesRead = 0;
    bool atEnd = false;
};

// Takes `got` of `wanted` bytes just read behind the buffer's `end`.
void acceptRead(LineSource& source, std::size_t wanted, std::size_t got, bool failed) {
    source.end += got;
    source.bytesRead += got;
    std::memset(source.buffer.get() + source.end, 0, kBufferPadding);
    if (got < wanted) {
        if (failed) {
            throw KvfError(kReadFailed, "Reading the file " + quotedFileName(source.fileName) + " failed.");
        }
        source.atEnd = true;
    }
}

void refill(LineSource& source) {
    const std::size_t unread = source.end - source.begin;
    std::memmove(source.buffer.get(), source.buffer.get() + source.begin, unread);
    source.begin = 0;
    source.end = unread;
    const std::size_t wanted = source.capacity - unread;
    const std::size_t got = std::fread(source.buffer.get() + unread, 1, wanted, source.file);
    acceptRead(source, wanted, got, std::ferror(source.file) != 0);
}

// Keeps enough unread bytes in the buffer to see where the next line ends.
void ensureLookahead(LineSource& source) {
    if (source.end - source.begin < kLineLookahead && !source.atEnd) {
        refill(source);
    }
}

// Cuts the line at `start` from the `available` bytes there, which hold at
// least kLineLookahead bytes unless the file or the chunk ends with them (a
// chunk ends just after an LF, so a line never runs past it). Returns the bytes
// the line takes.
std::size_t cutLine(const char* start, std::size_t available, Line& line) {
    const std::size_t window = std::min(available, kLineLookahead);
    if (const void* found = std::memchr(start, '\n', window)) {
        const std::size_t rawLength = static_cast<std::size_t>(static_cast<const char*>(found) - start);
        std::size_t length = rawLength;
        if (length > 0 && start[length - 1] == '\r') {
            --length;
        }
        if (length < kLineCapacity) {  // the characters and the newline fit
            line = Line{start, length, true};
            return rawLength + 1;
        }
    }
    // No newline fits: the line is taken in pieces of at most 1023 characters.
    const std::size_t length = std::min(available, kLineCapacity);
    line = Line{start, length, false};
    return length;
}

// Returns false at the end of the file, when no character is left.
bool readLine(LineSource& source, Line& line) {
    ensureLookahead(source);
    const std::size_t available = source.end - source.begin;
    if (available == 0) {
        return false;
    }
    source.begin += cutLine(source.buffer.get() + source.begin, available, line);
    return true;
}

std::optional<std::uint64_t> bytesLeft(const LineSource& source) {
    if (!source.fileSize) {
        return std::nullopt;
    }
    const std::uint64_t consumed = source.bytesRead - (source.end - source.begin);
    return *source.fileSize > consumed ? *source.fileSize - consumed : 0;
}

bool isMagicLine(const Line& line) {
    return line.length >= 2 && line.text[0] == 'P' && line.text[1] == '2';
}

bool isCommentLine(const Line& line) { return line.length >= 1 && line.text[0] == '#'; }

// The line as read, up to its first zero byte.
std::string lineText(const Line& line) {
    if (const void* zero = std::memchr(line.text, '\0', line.length)) {
        return std::string(line.text, static_cast<std::size_t>(static_cast<const char*>(zero) - line.text));
    }
    std::string text(line.text, line.length);
    if (line.hasNewline) {
        text += '\n';
    }
    return text;
}

// Bit masks over the 8 bytes of a little-endian 64-bit word.
constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;

// The word arithmetic below takes the first byte as the lowest.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the value line conversion expects a little-endian machine"
#endif

std::uint64_t loadEightBytes(const char* position) {
    std::uint64_t word = 0;
    std::memcpy(&word, position, sizeof word);
    return word;
}

int countTrailingZeros(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(word);
#else
    int count = 0;
    for (; (word & 1) == 0; word >>= 1) {
        ++count;
    }
    return count;
#endif
}

int countLeadingZeros(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_clzll(word);
#else
    int count = 0;
    for (; (word & (std::uint64_t{1} << 63)) == 0; word <<= 1) {
        ++count;
    }
    return count;
#endif
}

// White space as isspace sees it in the C locale.
bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer as strtol finds it: white space, an optional sign, digits.
// The magnitude saturates just above the 32-bit range, enough to tell overflow.
struct ScannedInteger {
    bool found = false;
    std::int64_t value = 0;
    const char* textBegin = nullptr;  // the sign or first digit
    const char* textEnd = nullptr;    // one past the last digit
};

// The bytes of the word that are not white space, as the high bit of each:
// not ' ', and not 0x09..0x0D (checked on the low 7 bits with the high bit
// set first, so that no subtraction borrows across bytes).
std::uint64_t nonSpaceBytes(std::uint64_t word) {
    constexpr std::uint64_t kHighBits = 0x80 * kEachByte;
    constexpr std::uint64_t kLowBits = 0x7F * kEachByte;
    const std::uint64_t blankBits = word ^ (' ' * kEachByte);
    const std::uint64_t notBlank = ((blankBits & kLowBits) + kLowBits) | blankBits;
    const std::uint64_t raised = word | kHighBits;
    const std::uint64_t fromTab = raised - '\t' * kEachByte;
    const std::uint64_t pastReturn = raised - ('\r' + 1) * kEachByte;
    const std::uint64_t control = fromTab & ~pastReturn & ~word;
    return notBlank & ~control & kHighBits;
}

// Past the white space at `position`; long runs of it (padded lines) are
// skipped 8 bytes at a time.
const char* skipWhiteSpace(const char* position, const char* end) {
    if (position == end || !isCSpace(*position)) {
        return position;
    }
    for (; end - position >= 8; position += 8) {
        const std::uint64_t nonSpace = nonSpaceBytes(loadEightBytes(position));
        if (nonSpace != 0) {
            return position + countTrailingZeros(nonSpace) / 8;
        }
    }
    while (position != end && isCSpace(*position)) {
        ++position;
    }
    return position;
}

ScannedInteger scanInteger(const char* position, const char* end) {
    constexpr std::int64_t kSaturatedMagnitude = std::int64_t{1} << 32;
    position = skipWhiteSpace(position, end);
    ScannedInteger result;
    result.textBegin = position;
    bool negative = false;
    if (position != end && (*position == '+' || *position == '-')) {
        negative = *position == '-';
        ++position;
    }
    std::int64_t magnitude = 0;
    const char* digitsBegin = position;
    for (; position != end && isDigit(*position); ++position) {
        if (magnitude < kSaturatedMagnitude) {
            magnitude = magnitude * 10 + (*position - '0');
        }
    }
    result.found = position != digitsBegin;
    result.value = negative ? -magnitude : magnitude;
    result.textEnd = position;
    return result;
}

// atoi as the Windows C runtime has it: out-of-range values saturate.
float valueOfLine(const Line& line) {
    const ScannedInteger scanned = scanInteger(line.text, line.text + line.length);
    const std::int64_t clamped = std::clamp(scanned.value, kInt32Min, kInt32Max);
    return static_cast<float>(static_cast<std::int32_t>(clamped));
}

[[noreturn]] void throwInvalidSize(const LineSource& source, int block, const std::string& detail) {
    throw KvfError(kInvalidSize, "Invalid size in block " + std::to_string(block) + " of " +
                                     quotedFileName(source.fileName) + ": " + detail + ".");
}

std::int32_t checkedSizeNumber(const LineSource& source, int block, const char* name,
                               const ScannedInteger& number) {
    const std::string text(number.textBegin, std::min<std::size_t>(number.textEnd - number.textBegin, 40));
    if (number.value > kInt32Max || number.value < kInt32Min) {
        throwInvalidSize(source, block, std::string(name) + " " + text + " is outside the 32-bit range");
    }
    if (number.value < 0) {
        throwInvalidSize(source, block, std::string(name) + " " + text + " is below 0");
    }
    return static_cast<std::int32_t>(number.value);
}

// Reads a size line as "%d %d" would: each integer found replaces its size,
// sizes the line does not give keep their value.
void readSizeLine(const LineSource& source, int block, const Line& line, std::int32_t& width,
                  std::int32_t& height) {
    const char* end = line.text + line.length;
    const ScannedInteger first = scanInteger(line.text, end);
    if (!first.found) {
        return;
    }
    width = checkedSizeNumber(source, block, "width", first);
    const ScannedInteger second = scanInteger(first.textEnd, end);
    if (second.found) {
        height = checkedSizeNumber(source, block, "height", second);
    }
    if (std::int64_t{width} * height > kInt32Max) {
        throwInvalidSize(source, block,
                         "width " + std::to_string(width) + " by height " + std::to_string(height) +
                             " is more than 2147483647 values");
    }
}

// How many of the word's bytes, from the first, are decimal digits (8 when all are).
int leadingDigitCount(std::uint64_t word) {
    // A digit is 0x30..0x39: its high nibble is 3, also after adding 6. A carry
    // out of a byte starts only at a non-digit, so it only changes bytes after it.
    const std::uint64_t notDigit = ((word & kHighNibbles) ^ (0x30 * kEachByte)) |
                                   (((word + 0x06 * kEachByte) & kHighNibbles) ^ (0x30 * kEachByte));
    return notDigit == 0 ? 8 : countTrailingZeros(notDigit) / 8;
}

// The value of the first `digits` (1 to 8) bytes of the word, all digits:
// they are moved to the word's top, below them come zeros, then pairs,
// fours and the eight are combined by multiplication.
std::uint32_t valueOfDigits(std::uint64_t word, int digits) {
    std::uint64_t value = (word - 0x30 * kEachByte) << (8 * (8 - digits));
    value = (value * 10 + (value >> 8)) & 0x00FF00FF00FF00FFull;
    value = (value * 100 + (value >> 16)) & 0x0000FFFF0000FFFFull;
    value = (value * 10000 + (value >> 32)) & 0x00000000FFFFFFFFull;
    return static_cast<std::uint32_t>(value);
}

// The common value line, converted where it lies: an optional "-", one to
// eight digits (no saturation needed), then LF or CRLF. Returns false, moving
// nothing, for any other line, which cutLine and valueOfLine then take. The
// buffer's padding lets it load 8 bytes wherever the line starts.
inline bool convertPlainValueLine(const char*& position, const char* end, float& value) {
    const bool negative = *position == '-';
    const char* digits = position + (negative ? 1 : 0);
    const std::uint64_t word = loadEightBytes(digits);
    const int count = leadingDigitCount(word);
    const char* after = digits + count;
    if (count == 0 || count == 8 || after >= end) {
        return false;
    }
    if (*after == '\r' && after + 1 != end && after[1] == '\n') {
        ++after;
    } else if (*after != '\n') {
        return false;
    }
    const std::int32_t magnitude = static_cast<std::int32_t>(valueOfDigits(word, count));
    value = static_cast<float>(negative ? -magnitude : magnitude);
    position = after + 1;
    return true;
}

// The bytes of a 64-byte window by kind, bit i for window[i]. The CRs and
// minuses are only looked for in a window whose lines are not all digits.
struct WindowKinds {
    std::uint64_t newlines = 0;  // LF
    std::uint64_t digits = 0;    // 0-9
    std::uint64_t returns = 0;   // CR
    std::uint64_t minuses = 0;   // -
};

#ifdef LOADKVF_HAVE_SSE2
std::uint64_t maskOf(__m128i matches, int part) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(matches))) << (16 * part);
}

__m128i loadPart(const char* window, int part) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
}
#endif

void findNewlinesAndDigits(const char* window, WindowKinds& kinds) {
#ifdef LOADKVF_HAVE_SSE2
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = loadPart(window, part);
        // A digit less '0' is 0..9 as an unsigned byte; every other byte is above 9.
        const __m128i offset = _mm_sub_epi8(bytes, zero);
        kinds.digits |= maskOf(_mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset), part);
        kinds.newlines |= maskOf(_mm_cmpeq_epi8(bytes, newline), part);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        kinds.newlines |= window[i] == '\n' ? bit : 0;
        kinds.digits |= isDigit(window[i]) ? bit : 0;
    }
#endif
}

void findReturnsAndMinuses(const char* window, WindowKinds& kinds) {
#ifdef LOADKVF_HAVE_SSE2
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i minus = _mm_set1_epi8('-');
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = loadPart(window, part);
        kinds.returns |= maskOf(_mm_cmpeq_epi8(bytes, carriageReturn), part);
        kinds.minuses |= maskOf(_mm_cmpeq_epi8(bytes, minus), part);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        kinds.returns |= window[i] == '\r' ? bit : 0;
        kinds.minuses |= window[i] == '-' ? bit : 0;
    }
#endif
}

// The bytes of the lines that end at the LFs of `newlines` (not 0), LFs included.
std::uint64_t bytesOfLines(std::uint64_t newlines) {
    const std::uint64_t lastNewline = std::uint64_t{1} << (63 - countLeadingZeros(newlines));
    return lastNewline | (lastNewline - 1);
}

// Whether the window's lines that end at the LFs of `newlines` (some of its
// LFs, from the first) hold nothing but an optional "-" at their start,
// digits, and a CR before the LF.
bool holdsOnlyPlainLines(const WindowKinds& kinds, std::uint64_t newlines) {
    const std::uint64_t wholeLines = bytesOfLines(newlines);
    const std::uint64_t lineStarts = (kinds.newlines << 1) | 1;
    const std::uint64_t allowed = kinds.digits | kinds.newlines | (kinds.returns & (kinds.newlines >> 1)) |
                                  (kinds.minuses & lineStarts);
    return (allowed & wholeLines) == wholeLines;
}

// The value of the line [start, newline), shorter than 64 characters and
// ended by the LF at `newline`: the common form straight from its bytes,
// anything else as atoi reads it.
inline float valueOfShortLine(const char* start, const char* newline) {
    const char* textEnd = newline;
    if (textEnd != start && textEnd[-1] == '\r') {
        --textEnd;
    }
    const bool negative = *start == '-';
    const char* digits = start + (negative ? 1 : 0);
    const std::ptrdiff_t digitCount = textEnd - digits;
    if (digitCount >= 1 && digitCount <= 8) {
        const std::uint64_t word = loadEightBytes(digits);
        if (leadingDigitCount(word) >= digitCount) {
            const auto magnitude = static_cast<std::int32_t>(valueOfDigits(word, static_cast<int>(digitCount)));
            return static_cast<float>(negative ? -magnitude : magnitude);
        }
    }
    return valueOfLine(Line{start, static_cast<std::size_t>(textEnd - start), true});
}

// The first `count` set bits of `mask`, all of them when it has fewer.
std::uint64_t firstSetBits(std::uint64_t mask, std::size_t count) {
    std::uint64_t kept = 0;
    for (; count > 0 && mask != 0; --count) {
        const std::uint64_t lowest = mask & (~mask + 1);
        kept |= lowest;
        mask ^= lowest;
    }
    return kept;
}

// Converts the lines of the window that end at the LFs of `newlines`, each on
// its own, as atoi reads it, into `values`, one after another. Returns where
// the line after them starts.
const char* convertShortLines(const char* window, std::uint64_t newlines, float* values) {
    const char* lineStart = window;
    while (newlines != 0) {
        const char* newline = window + countTrailingZeros(newlines);
        newlines &= newlines - 1;
        *values++ = valueOfShortLine(lineStart, newline);
        lineStart = newline + 1;
    }
    return lineStart;
}

// The same for a window whose lines holdsOnlyPlainLines: each line's sign,
// digits and CR are known from the window's bit masks, so a line of one to
// eight digits is converted straight from one 8-byte load. Made for each mix
// of CRs and signs, so that the common windows (digits and LFs, or CRLFs)
// take no work for what they lack.
template <bool kWithReturns, bool kWithMinuses>
const char* convertPlainLines(const char* window, const WindowKinds& kinds, std::uint64_t newlines, float* values) {
    const std::uint64_t newlinesAfterReturn = (kinds.returns << 1) & kinds.newlines;
    unsigned lineStart = 0;
    while (newlines != 0) {
        const auto newline = static_cast<unsigned>(countTrailingZeros(newlines));
        newlines &= newlines - 1;
        const auto negative = kWithMinuses ? static_cast<unsigned>((kinds.minuses >> lineStart) & 1) : 0u;
        const auto textEnd =
            kWithReturns ? newline - static_cast<unsigned>((newlinesAfterReturn >> newline) & 1) : newline;
        const unsigned digitCount = textEnd - lineStart - negative;  // wraps for an empty line or a lone "-"
        if (digitCount - 1 < 8) {
            const std::uint64_t word = loadEightBytes(window + lineStart + negative);
            const auto magnitude = static_cast<std::int32_t>(valueOfDigits(word, static_cast<int>(digitCount)));
            *values++ = static_cast<float>(negative != 0 ? -magnitude : magnitude);
        } else {
            *values++ = valueOfShortLine(window + lineStart, window + newline);
        }
        lineStart = newline + 1;
    }
    return window + lineStart;
}

const char* convertPlainLines(const char* window, const WindowKinds& kinds, std::uint64_t newlines, float* values) {
    if (kinds.minuses == 0) {
        return kinds.returns == 0 ? convertPlainLines<false, false>(window, kinds, newlines, values)
                                  : convertPlainLines<true, false>(window, kinds, newlines, values);
    }
    return kinds.returns == 0 ? convertPlainLines<false, true>(window, kinds, newlines, values)
                              : convertPlainLines<true, true>(window, kinds, newlines, values);
}

// Word arithmetic: the compilers' own popcount is a library call on x86-64 below POPCNT.
int countSetBits(std::uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555ull;
    mask = (mask & 0x3333333333333333ull) + ((mask >> 2) & 0x3333333333333333ull);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((mask * kEachByte) >> 56);
}

// Converts up to `most` value lines from [position, end), which starts a line
// and ends after an LF or at the end of the file, into `values`, which has
// room for them. Returns where it stopped; `converted` gets the count.
//
// Where 64 bytes are left, the bytes of those 64 are sorted by kind at once
// and every whole line among them is converted on its own; that keeps one
// line's work from waiting on the previous line's end. Longer lines and the
// last bytes take the general way, line by line.
const char* convertValueLines(const char* position, const char* end, std::size_t most, std::size_t& converted,
                              float* values) {
    std::size_t count = 0;
    while (count < most && position != end) {
        if (end - position >= 64) {
            WindowKinds kinds;
            findNewlinesAndDigits(position, kinds);
            std::uint64_t newlines = kinds.newlines;
            if (most - count < 64) {
                newlines = firstSetBits(newlines, most - count);
            }
            if (newlines != 0) {
                const char* const window = position;
                const std::uint64_t lineBytes = bytesOfLines(newlines);
                if (((kinds.digits | kinds.newlines) & lineBytes) == lineBytes) {
                    position = convertPlainLines<false, false>(window, kinds, newlines, values + count);
                } else {
                    findReturnsAndMinuses(window, kinds);
                    position = holdsOnlyPlainLines(kinds, newlines)
                                   ? convertPlainLines(window, kinds, newlines, values + count)
                                   : convertShortLines(window, newlines, values + count);
                }
                count += static_cast<std::size_t>(countSetBits(newlines));
                continue;
            }
        }
        float value = 0.0f;
        if (!convertPlainValueLine(position, end, value)) {
            Line line;
            position += cutLine(position, static_cast<std::size_t>(end - position), line);
            value = valueOfLine(line);
        }
        values[count++] = value;
    }
    converted = count;
    return position;
}

std::size_t countLinesOneByOne(const char* begin, const char* end) {
    std::size_t lines = 0;
    Line line;
    for (const char* position = begin; position != end; ++lines) {
        position += cutLine(position, static_cast<std::size_t>(end - position), line);
    }
    return lines;
}

// The lines in [begin, end), bounded as for convertValueLines. A line is cut
// into several only when it holds 1023 characters or more; such a line
// leaves at least one whole 512-byte block without an LF, so while every
// block has one the lines are the LFs (and a last line without one).
std::size_t countLines(const char* begin, const char* end) {
    constexpr std::ptrdiff_t kBlock = 512;
    std::size_t lines = 0;
    const char* position = begin;
    for (; end - position >= kBlock; position += kBlock) {
        unsigned newlines = 0;
        for (std::ptrdiff_t i = 0; i < kBlock; ++i) {
            newlines += position[i] == '\n' ? 1u : 0u;
        }
        if (newlines == 0) {
            return countLinesOneByOne(begin, end);
        }
        lines += newlines;
    }
    for (; position != end; ++position) {
        lines += *position == '\n' ? 1u : 0u;
    }
    if (end != begin && end[-1] != '\n') {
        ++lines;
    }
    return lines;
}

// Where a chunk of `length` bytes at `start` ends: just after its last LF; 0
// when it holds none.
std::size_t bytesThroughLastNewline(const char* start, std::size_t length) {
    for (std::size_t end = length; end > 0; --end) {
        if (start[end - 1] == '\n') {
            return end;
        }
    }
    return 0;
}

struct Segment {
    const char* begin = nullptr;
    const char* end = nullptr;
    std::size_t lines = 0;
    std::size_t firstValue = 0;  // index of its first value within the chunk
    std::size_t converted = 0;
    const char* stop = nullptr;
};

// Splits a chunk into `segments.size()` segments that each start a line.
void splitIntoSegments(const char* begin, const char* end, std::vector<Segment>& segments) {
    const std::size_t count = segments.size();
    const std::size_t length = static_cast<std::size_t>(end - begin);
    const char* segmentBegin = begin;
    for (std::size_t i = 0; i < count; ++i) {
        const char* segmentEnd = end;
        if (i + 1 < count) {
            const char* nominal = std::max(segmentBegin, begin + length / count * (i + 1));
            const void* newline = std::memchr(nominal, '\n', static_cast<std::size_t>(end - nominal));
            segmentEnd = newline ? static_cast<const char*>(newline) + 1 : end;
        }
        segments[i] = Segment{segmentBegin, segmentEnd};
        segmentBegin = segmentEnd;
    }
}

// A chunk split for several threads: each segment's lines counted, and the
// place of its first value.
struct ChunkPlan {
    const char* start = nullptr;
    std::size_t length = 0;
    std::vector<Segment> segments;
    std::size_t lines = 0;  // in the whole chunk
    std::size_t taken = 0;  // of them, values the block still needs
};

// Gives each segment the place of its first value and the plan the values
// the block takes from it.
void placeSegments(ChunkPlan& plan, std::size_t most) {
    plan.lines = 0;
    for (Segment& segment : plan.segments) {
        segment.firstValue = plan.lines;
        plan.lines += segment.lines;
    }
    plan.taken = std::min(plan.lines, most);
}

// Splits the chunk and counts each segment's lines, on the pool's threads.
ChunkPlan planChunk(const char* start, std::size_t length, std::size_t most, std::size_t tasks,
                    parallel::TaskPool& pool) {
    ChunkPlan plan{start, length, std::vector<Segment>(tasks)};
    splitIntoSegments(start, start + length, plan.segments);
    std::vector<Segment>& segments = plan.segments;
    pool.run(tasks, [&segments](std::size_t i) {
        segments[i].lines = countLines(segments[i].begin, segments[i].end);
    });
    placeSegments(plan, most);
    return plan;
}

// The same on the calling thread, into a plan whose segments are already
// allocated for at least `tasks`; allocates nothing, so that a pool task may
// run it.
void countChunkInto(const char* start, std::size_t length, std::size_t tasks, ChunkPlan& plan) noexcept {
    plan.start = start;
    plan.length = length;
    plan.segments.resize(std::min(tasks, plan.segments.capacity()));
    splitIntoSegments(start, start + length, plan.segments);
    for (Segment& segment : plan.segments) {
        segment.lines = countLines(segment.begin, segment.end);
    }
}

// Converts the planned values in place, each segment on its own thread, and
// runs `alongside` (when given) on one more thread meanwhile. Returns the
// bytes of the lines converted.
std::size_t convertPlannedChunk(ChunkPlan& plan, parallel::TaskPool& pool, ValueSequence& values,
                                const std::function<void()>& alongside = {}) {
    const std::size_t firstIndex = values.size();
    values.resize(firstIndex + plan.taken);
    float* const chunkValues = values.data() + firstIndex;
    std::vector<Segment>& segments = plan.segments;
    const std::size_t taken = plan.taken;
    const std::size_t segmentCount = segments.size();
    const auto convertSegmentOrRunAlongside = [&segments, segmentCount, taken, chunkValues, &alongside](std::size_t i) {
        if (i == segmentCount) {
            alongside();
            return;
        }
        Segment& segment = segments[i];
        const std::size_t wanted = segment.firstValue < taken ? std::min(segment.lines, taken - segment.firstValue) : 0;
        segment.stop = convertValueLines(segment.begin, segment.end, wanted, segment.converted,
                                         chunkValues + segment.firstValue);
    };
    pool.run(segmentCount + (alongside ? 1 : 0), convertSegmentOrRunAlongside);
    const char* stop = plan.start;
    std::size_t converted = 0;
    for (const Segment& segment : segments) {
        converted += segment.converted;
        if (segment.converted > 0) {
            stop = segment.stop;
        }
    }
    if (converted != taken) {
        throw std::logic_error("value lines counted and converted differ");
    }
    return static_cast<std::size_t>(stop - plan.start);
}

unsigned threadsToUse(const ReadTuning& tuning) {
    return tuning.threads == 0 ? parallel::availableThreads() : tuning.threads;
}

std::size_t tasksForChunk(std::size_t length, const ReadTuning& tuning) {
    const std::size_t bytesPerTask = std::max<std::size_t>(tuning.bytesPerTask, 1);
    return std::max<std::size_t>(1, std::min<std::size_t>(threadsToUse(tuning), length / bytesPerTask));
}

// Where the chunk of `available` bytes at `start` ends: all of them at the end
// of the file, else just after their last LF.
std::size_t chunkLength(const char* start, std::size_t available, bool atEnd) {
    return atEnd ? available : bytesThroughLastNewline(start, available);
}

// Converts a chunk of the buffer, [begin, begin + length), that the block uses
// whole, on the pool's threads, while one more of them reads the bytes after
// the buffer into the spare buffer, behind the bytes that follow the chunk,
// and counts the lines of the chunk they hold (into `next`), so that the
// next chunk needs no round of its own for that. The spare buffer then
// becomes the buffer.
void convertChunkReadingAhead(LineSource& source, ChunkPlan& plan, std::size_t length, const ReadTuning& tuning,
                              parallel::TaskPool& pool, ValueSequence& values, ChunkPlan& next) {
    if (!source.spare) {
        source.spare.reset(new char[source.capacity + kBufferPadding]);
    }
    const std::size_t tail = source.end - source.begin - length;
    std::memcpy(source.spare.get(), source.buffer.get() + source.begin + length, tail);
    const std::size_t wanted = source.capacity - tail;
    std::size_t got = 0;
    bool failed = false;
    next.start = nullptr;
    next.segments.reserve(threadsToUse(tuning));
    convertPlannedChunk(plan, pool, values, [&source, tail, wanted, &got, &failed, &tuning, &next] {
        got = std::fread(source.spare.get() + tail, 1, wanted, source.file);
        failed = std::ferror(source.file) != 0;
        const char* start = source.spare.get();
        const std::size_t nextLength = chunkLength(start, tail + got, got < wanted);
        const std::size_t tasks = tasksForChunk(nextLength, tuning);
        if (!failed && tasks > 1) {
            countChunkInto(start, nextLength, tasks, next);
        }
    });
    std::swap(source.buffer, source.spare);
    source.begin = 0;
    source.end = tail;
    acceptRead(source, wanted, got, failed);
}

// Converts up to `most` value lines of the chunk at the buffer's `begin`,
// appending to `values`, and moves past them. Large chunks are shared among
// threads; the pool is started with the first of them. `counted` holds the
// lines counted ahead for the chunk that was read last, if any.
void convertChunk(LineSource& source, std::size_t length, std::size_t most, const ReadTuning& tuning,
                  std::optional<parallel::TaskPool>& pool, ValueSequence& values, ChunkPlan& counted) {
    const char* start = source.buffer.get() + source.begin;
    const std::size_t tasks = tasksForChunk(length, tuning);
    if (tasks == 1) {
        // Every line takes a byte at least: room for that many values, then
        // the sequence is cut to what was read. Resizing sets nothing; the
        // room grows as a push_back would where none was reserved.
        const std::size_t first = values.size();
        const std::size_t mostLines = std::min(most, length);
        if (values.capacity() - first < mostLines) {
            values.reserve(std::max(first + mostLines, 2 * values.capacity()));
        }
        values.resize(first + mostLines);
        std::size_t converted = 0;
        const char* stop = convertValueLines(start, start + length, most, converted, values.data() + first);
        values.resize(first + converted);
        source.begin += static_cast<std::size_t>(stop - start);
        return;
    }
    if (!pool) {
        pool.emplace(threadsToUse(tuning) + 1);  // the converting threads and one that reads ahead
    }
    ChunkPlan plan;
    if (counted.start == start && counted.length == length) {
        plan = std::move(counted);
        counted = ChunkPlan{};
        placeSegments(plan, most);
    } else {
        plan = planChunk(start, length, most, tasks, *pool);
    }
    if (plan.taken == plan.lines && !source.atEnd) {
        convertChunkReadingAhead(source, plan, length, tuning, *pool, values, counted);
    } else {
        source.begin += convertPlannedChunk(plan, *pool, values);
    }
}

// The buffer holds no LF, so every 1023 characters of it that leave a line's
// lookahead behind are a piece of a line longer than the buffer. They are all
// taken at once, so that the search for an LF runs once per buffer.
void takePiecesOfLongLine(LineSource& source, std::uint64_t count, ValueSequence& values) {
    Line line;
    do {
        source.begin += cutLine(source.buffer.get() + source.begin, source.end - source.begin, line);
        values.push_back(valueOfLine(line));
    } while (values.size() < count && source.end - source.begin >= kLineLookahead);
}

// Reads the block's W*H value lines a chunk at a time: the buffered bytes up
// to their last LF, or all that is left at the end of the file.
void readBlockValuesInChunks(LineSource& source, int block, std::int32_t width, std::int32_t height,
                             const ReadTuning& tuning, ValueSequence& values) {
    const std::uint64_t count = static_cast<std::uint64_t>(std::int64_t{width} * height);
    // Every line takes at least one byte: reserve only what the file can hold,
    // so a size line that claims far more than the file has costs no memory.
    const std::optional<std::uint64_t> left = bytesLeft(source);
    if (left && *left >= count) {
        values.reserve(count);
    }
    std::optional<parallel::TaskPool> pool;
    ChunkPlan counted;
    while (values.size() < count) {
        if (source.end - source.begin < source.capacity / 2 && !source.atEnd) {
            refill(source);
        }
        const char* start = source.buffer.get() + source.begin;
        const std::size_t available = source.end - source.begin;
        if (available == 0) {
            break;
        }
        const std::size_t chunk = chunkLength(start, available, source.atEnd);
        if (chunk == 0) {
            takePiecesOfLongLine(source, count, values);
            continue;
        }
        convertChunk(source, chunk, static_cast<std::size_t>(count - values.size()), tuning, pool, values, counted);
    }
    if (values.size() < count) {
        throw KvfError(kTruncatedFile, "The file " + quotedFileName(source.fileName) + " ends early: block " +
                                           std::to_string(block) + " holds " +
                                           std::to_string(values.size()) + " of " +
                                           std::to_string(count) + " values.");
    }
}

void readBlockValues(LineSource& source, int block, std::int32_t width, std::int32_t height, const ReadTuning& tuning,
                     ValueSequence& values) {
    try {
        readBlockValuesInChunks(source, block, width, height, tuning, values);
    } catch (const std::bad_alloc&) {
        throw BlockOutOfMemory(block, width, height);
    }
}

// File names are UTF-8 on Windows (the module takes the host's UTF-16 name)
// and the system's bytes elsewhere.
std::filesystem::path pathOf(const std::string& fileName) {
#if defined(_WIN32)
    return std::filesystem::u8path(fileName);
#else
    return std::filesystem::path(fileName);
#endif
}

std::FILE* openForReading(const std::string& fileName) {
#if defined(_WIN32)
    return _wfopen(pathOf(fileName).c_str(), L"rb");
#else
    return std::fopen(fileName.c_str(), "rb");
#endif
}

// A folder counts as a file that cannot be opened; a regular file's size bounds
// how many lines it can still hold.
struct FileKind {
    bool isFolder = false;
    std::optional<std::uint64_t> regularFileSize;
};

FileKind kindOfFile(const std::string& fileName) {
    FileKind kind;
    std::error_code error;
    const std::filesystem::path path = pathOf(fileName);
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        return kind;
    }
    kind.isFolder = std::filesystem::is_directory(status);
    if (std::filesystem::is_regular_file(status)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error) {
            kind.regularFileSize = size;
        }
    }
    return kind;
}

// A small file needs no full read block: its size and one byte to see the end.
std::size_t readBufferSize(const FileKind& kind, const ReadTuning& tuning) {
    // A line's lookahead, twice: a refill at half the buffer leaves it there.
    constexpr std::size_t kSmallestBuffer = 2 * kLineLookahead;
    const std::size_t block = std::max(tuning.readBlockBytes, kSmallestBuffer);
    if (!kind.regularFileSize || *kind.regularFileSize >= block) {
        return block;
    }
    return std::max<std::size_t>(static_cast<std::size_t>(*kind.regularFileSize) + 1, kSmallestBuffer);
}

}  // namespace

void readKvfFile(std::string fileName, ValueSequence& imageValues,
                 ValueSequence& rawValues, std::int32_t& width, std::int32_t& height,
                 std::int32_t& rawWidth, std::int32_t& rawHeight,
                 std::vector<std::string>& comments) {
    readKvfFile(std::move(fileName), imageValues, rawValues, width, height, rawWidth, rawHeight, comments, ReadTuning{});
}

void readKvfFile(std::string fileName, ValueSequence& imageValues,
                 ValueSequence& rawValues, std::int32_t& width, std::int32_t& height,
                 std::int32_t& rawWidth, std::int32_t& rawHeight,
                 std::vector<std::string>& comments, const ReadTuning& tuning) {
    const FileKind kind = kindOfFile(fileName);
    if (kind.isFolder) {
        return;
    }
    const FileHandle file(openForReading(fileName));
    if (!file) {
        return;
    }
    const std::size_t bufferSize = readBufferSize(kind, tuning);
    LineSource source{file.get(), fileName, kind.regularFileSize, std::unique_ptr<char[]>(new char[bufferSize + kBufferPadding]), bufferSize, nullptr};
    Line line;
    if (!readLine(source, line) || !isMagicLine(line)) {
        mexPrintf("Not a valid KVF file\n");
        return;
    }
    bool haveLine = readLine(source, line);
    while (haveLine && isCommentLine(line)) {
        comments.push_back(lineText(line));
        haveLine = readLine(source, line);
    }
    if (!haveLine) {
        return;  // the file ends after its magic or comment lines: no size, no values
    }
    readSizeLine(source, 1, line, width, height);
    readBlockValues(source, 1, width, height, tuning, imageValues);

    if (!readLine(source, line) || !isMagicLine(line)) {
        return;
    }
    rawWidth = width;
    rawHeight = height;
    if (!readLine(source, line)) {
        throw KvfError(kTruncatedFile, "The file " + quotedFileName(fileName) +
                                           " ends early: block 2 stops after its P2 line, before "
                                           "its size line (0 values found).");
    }
    readSizeLine(source, 2, line, rawWidth, rawHeight);
    readBlockValues(source, 2, rawWidth, rawHeight, tuning, rawValues);
}
