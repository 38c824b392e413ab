// What the plain line converters share: the 8-digit word arithmetic, the
// test of a 64-byte window's lines from its byte masks, and one line at a
// time. Inline, so that each converter compiles them for its own set.
#ifndef LOADKVF_READER_PLAIN_LINES_WORDS_H
#define LOADKVF_READER_PLAIN_LINES_WORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// The word arithmetic takes the first byte as the lowest.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the plain line conversion expects a little-endian machine"
#endif

namespace plain_lines {

// Bit masks over the 8 bytes of a little-endian 64-bit word.
constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;

// The most bytes a plain line takes: "-", 8 digits, CR, LF. Converting one
// line at a time reads that far.
constexpr std::ptrdiff_t kLongestPlainLine = 11;

inline std::uint64_t loadEightBytes(const char* position) {
    std::uint64_t word = 0;
    std::memcpy(&word, position, sizeof word);
    return word;
}

#if defined(_MSC_VER) && !defined(__clang__)

// Of a word that is not 0.
inline int lowestSetBit(std::uint64_t word) {
    unsigned long index = 0;
    _BitScanForward64(&index, word);
    return static_cast<int>(index);
}

inline int highestSetBit(std::uint64_t word) {
    unsigned long index = 0;
    _BitScanReverse64(&index, word);
    return static_cast<int>(index);
}

#else

inline int lowestSetBit(std::uint64_t word) { return __builtin_ctzll(word); }
inline int highestSetBit(std::uint64_t word) { return 63 ^ __builtin_clzll(word); }

#endif

// How many of the word's bytes, from the first, are decimal digits (8 when all are).
inline int leadingDigitCount(std::uint64_t word) {
    // A digit is 0x30..0x39: its high nibble is 3, also after adding 6. A carry
    // out of a byte starts only at a non-digit, so it only changes bytes after it.
    const std::uint64_t notDigit = ((word & kHighNibbles) ^ (0x30 * kEachByte)) |
                                   (((word + 0x06 * kEachByte) & kHighNibbles) ^ (0x30 * kEachByte));
    return notDigit == 0 ? 8 : lowestSetBit(notDigit) / 8;
}

// The value of the first `digits` (1 to 8) bytes of the word, all digits:
// they are moved to the word's top, below them come zeros, then pairs,
// fours and the eight are combined by multiplication.
inline std::uint32_t valueOfDigits(std::uint64_t word, int digits) {
    std::uint64_t value = (word - 0x30 * kEachByte) << (8 * (8 - digits));
    value = (value * 10 + (value >> 8)) & 0x00FF00FF00FF00FFull;
    value = (value * 100 + (value >> 16)) & 0x0000FFFF0000FFFFull;
    value = (value * 10000 + (value >> 32)) & 0x00000000FFFFFFFFull;
    return static_cast<std::uint32_t>(value);
}

inline float signedValue(std::uint32_t magnitude, bool negative) {
    const auto value = static_cast<std::int32_t>(magnitude);
    return static_cast<float>(negative ? -value : value);
}

// Converts the line at `position` when it is plain, moving past it; returns
// false, moving nothing, when it is not. Reads kLongestPlainLine bytes at most.
inline bool convertOnePlainLine(const char*& position, float& value) {
    const bool negative = *position == '-';
    const char* digits = position + (negative ? 1 : 0);
    const std::uint64_t word = loadEightBytes(digits);
    const int count = leadingDigitCount(word);
    const char* after = digits + count;  // a ninth digit is neither LF nor CR
    if (count == 0) {
        return false;
    }
    if (*after == '\r' && after[1] == '\n') {
        ++after;
    } else if (*after != '\n') {
        return false;
    }
    value = signedValue(valueOfDigits(word, count), negative);
    position = after + 1;
    return true;
}

// The bytes of a 64-byte window by kind, bit i for window[i]. Bytes past the
// end of the range count as none of these.
struct WindowMasks {
    std::uint64_t newlines = 0;  // LF
    std::uint64_t digits = 0;    // 0-9
    std::uint64_t returns = 0;   // CR
    std::uint64_t minuses = 0;   // -
};

// Bit i: bytes i-8 to i are all digits (a ninth digit in a row).
inline std::uint64_t ninthDigits(std::uint64_t digits) {
    std::uint64_t run = digits & (digits << 1);  // i-1 and i
    run &= run << 2;                             // i-3 to i
    run &= run << 4;                             // i-7 to i
    return run & (digits << 8);                  // i-8 to i
}

// The LFs before the lowest bit of `broken` (all when it has none).
inline std::uint64_t newlinesBefore(std::uint64_t newlines, std::uint64_t broken) {
    return newlines & (broken - 1) & ~broken;
}

// The LFs of the window's leading plain lines (the window starts a line):
// the LFs before the first byte that breaks the form. Such a byte is one
// that is no digit, LF, CR just before an LF, or "-" starting a line; a line
// end (LF, or the CR of a CRLF) without a digit before it (an empty line, a
// lone "-"); or a ninth digit in a row. A line that reaches past the
// window's last LF is no concern: its LF is not among those returned.
inline std::uint64_t plainLineNewlines(const WindowMasks& masks) {
    const std::uint64_t lineStarts = (masks.newlines << 1) | 1;
    const std::uint64_t returnsBeforeNewline = masks.returns & (masks.newlines >> 1);
    const std::uint64_t allowed =
        masks.digits | masks.newlines | returnsBeforeNewline | (masks.minuses & lineStarts);
    const std::uint64_t textEnds = (masks.newlines & ~(returnsBeforeNewline << 1)) | returnsBeforeNewline;
    const std::uint64_t broken = ~allowed | (textEnds & ~(masks.digits << 1)) | ninthDigits(masks.digits);
    return newlinesBefore(masks.newlines, broken);
}

// The same for a window without CRs and minuses.
inline std::uint64_t plainLineNewlinesWithoutSigns(std::uint64_t newlines, std::uint64_t digits) {
    const std::uint64_t broken = ~(digits | newlines) | (newlines & ~(digits << 1)) | ninthDigits(digits);
    return newlinesBefore(newlines, broken);
}

// The same for a window without minuses whose every LF follows a CR and
// every CR, but one in its last byte, comes before an LF.
inline std::uint64_t plainLineNewlinesAfterReturns(std::uint64_t newlines, std::uint64_t digits,
                                                   std::uint64_t returns) {
    const std::uint64_t broken =
        ~(digits | newlines | returns) | (returns & ~(digits << 1)) | ninthDigits(digits);
    return newlinesBefore(newlines, broken);
}

// The bits of `mask` up to and including its highest (`mask` not 0).
inline std::uint64_t bitsThroughHighest(std::uint64_t mask) {
    const std::uint64_t highest = std::uint64_t{1} << highestSetBit(mask);
    return highest | (highest - 1);
}

// The first `count` set bits of `mask`, all of them when it has fewer.
inline std::uint64_t firstSetBits(std::uint64_t mask, std::size_t count) {
    std::uint64_t kept = 0;
    for (; count > 0 && mask != 0; --count) {
        const std::uint64_t lowest = mask & (~mask + 1);
        kept |= lowest;
        mask ^= lowest;
    }
    return kept;
}

// Word arithmetic: the compilers' own popcount is a library call on x86-64 below POPCNT.
inline int countSetBits(std::uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555ull;
    mask = (mask & 0x3333333333333333ull) + ((mask >> 2) & 0x3333333333333333ull);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((mask * kEachByte) >> 56);
}

}  // namespace plain_lines

#endif  // LOADKVF_READER_PLAIN_LINES_WORDS_H
