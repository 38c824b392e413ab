// The integers of the format's text: a value line as atoi reads it (white
// space, an optional sign, digits; out-of-range values saturate, as the
// Windows C runtime has it), a size number as "%d" finds it, and the word
// conversion of up to 8 digits that every fast path uses.
// Credit: the word-at-a-time (SWAR) digit tests and 8-digit conversion follow Johnny Lee's
// "Fast numeric string to int" and Lemire's "Number Parsing at a Gigabyte per Second" (2021).
#ifndef LOADKVF_READER_INTEGER_TEXT_H
#define LOADKVF_READER_INTEGER_TEXT_H

#include <cstddef>
#include <cstdint>

#include "reader/bits.h"

// White space as isspace sees it in the C locale.
inline bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer as strtol finds it: white space, an optional sign, digits.
// The magnitude saturates just above the 32-bit range, enough to tell overflow.
struct ScannedInteger {
    bool found = false;
    std::int64_t value = 0;
    const char* textBegin = nullptr;  // the sign or first digit
    const char* textEnd = nullptr;    // one past the last digit
};

ScannedInteger scanInteger(const char* position, const char* end);

// The value of a line's text as atoi reads it, as the nearest float.
float valueOfLineText(const char* text, std::size_t length);

// How many of the word's bytes, from the first, are decimal digits (8 when all are).
inline int leadingDigitCount(std::uint64_t word) {
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
    // A digit is 0x30..0x39: its high nibble is 3, also after adding 6. A carry
    // out of a byte starts only at a non-digit, so it only changes bytes after it.
    const std::uint64_t notDigit = ((word & kHighNibbles) ^ (0x30 * bits::kEachByte)) |
                                   (((word + 0x06 * bits::kEachByte) & kHighNibbles) ^ (0x30 * bits::kEachByte));
    return notDigit == 0 ? 8 : bits::countTrailingZeros(notDigit) / 8;
}

// The value of the first `digits` (1 to 8) bytes of the word, all digits:
// they are moved to the word's top, below them come zeros, then pairs,
// fours and the eight are combined by multiplication.
inline std::uint32_t valueOfDigits(std::uint64_t word, int digits) {
    std::uint64_t value = (word - 0x30 * bits::kEachByte) << (8 * (8 - digits));
    value = (value * 10 + (value >> 8)) & 0x00FF00FF00FF00FFull;
    value = (value * 100 + (value >> 16)) & 0x0000FFFF0000FFFFull;
    value = (value * 10000 + (value >> 32)) & 0x00000000FFFFFFFFull;
    return static_cast<std::uint32_t>(value);
}

// The value of a plain line: `digits` (1 to 8) digits at the start of the
// word, after a "-" when `negative`. Below 10^8, so nothing saturates.
inline float valueOfPlainDigits(std::uint64_t word, int digits, bool negative) {
    const auto magnitude = static_cast<std::int32_t>(valueOfDigits(word, digits));
    return static_cast<float>(negative ? -magnitude : magnitude);
}

// The value of `count` (1 to 10) digits at `digits`, below 10^10: the last
// eight (or all of them) from one 8-byte load, the one or two before them
// byte by byte. Reads the 8 bytes from digits + count - 8 (or from digits).
inline std::uint64_t valueOfUpToTenDigits(const char* digits, unsigned count) {
    if (count <= 8) {
        return valueOfDigits(bits::loadEightBytes(digits), static_cast<int>(count));
    }
    const unsigned leading = count - 8;
    const std::uint64_t lastEight = valueOfDigits(bits::loadEightBytes(digits + leading), 8);
    std::uint64_t first = static_cast<std::uint64_t>(digits[0] - '0');
    if (leading == 2) {
        first = first * 10 + static_cast<std::uint64_t>(digits[1] - '0');
    }
    return first * 100000000 + lastEight;
}

// A magnitude below 2^63 with its sign as atoi gives it, saturated at the
// 32-bit limits, as the nearest float.
inline float valueOfSaturatedMagnitude(std::uint64_t magnitude, bool negative) {
    constexpr std::uint64_t kMostPositive = 2147483647;
    const std::uint64_t most = kMostPositive + (negative ? 1 : 0);
    const std::int64_t clamped = static_cast<std::int64_t>(magnitude < most ? magnitude : most);
    return static_cast<float>(static_cast<std::int32_t>(negative ? -clamped : clamped));
}

#endif  // LOADKVF_READER_INTEGER_TEXT_H
