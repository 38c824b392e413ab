// Integers as decimal text, two digits a step from a table of the 100 digit
// pairs "00" to "99": the technique of Andrei Alexandrescu's "Three
// Optimization Tips for C++" (2012), as the {fmt} library also writes
// integers. Each step takes the value's last two digits with one division
// by 100 and copies their pair, which halves the divisions of one digit a
// step and needs no reversal.
#ifndef LOADKVF_WRITER_DECIMAL_TEXT_H
#define LOADKVF_WRITER_DECIMAL_TEXT_H

#include <cstdint>
#include <cstring>

// The longest text of a 32-bit integer and its newline: "-2147483648\n".
constexpr int kLongestValueLine = 12;

extern const char kDigitPairs[201];

// The number of decimal digits of `value` (1 for 0).
inline int decimalDigitCount(std::uint32_t value) {
    if (value < 100000) {
        return value < 100 ? (value < 10 ? 1 : 2) : value < 1000 ? 3 : value < 10000 ? 4 : 5;
    }
    return value < 10000000 ? (value < 1000000 ? 6 : 7) : value < 100000000 ? 8 : value < 1000000000 ? 9 : 10;
}

// Writes the digits of `value` to out[0, count), count being its digit count.
inline void writeDigits(char* out, int count, std::uint64_t value) {
    char* position = out + count;
    while (value >= 100) {
        const auto pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        position -= 2;
        std::memcpy(position, kDigitPairs + pair, 2);
    }
    if (value >= 10) {
        std::memcpy(position - 2, kDigitPairs + value * 2, 2);
    } else {
        position[-1] = static_cast<char>('0' + value);
    }
}

// Writes `value` as "%d\n" does and returns the end of what it wrote (at
// most kLongestValueLine bytes).
inline char* writeValueLine(char* out, std::int32_t value) {
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    const int count = decimalDigitCount(magnitude);
    writeDigits(out, count, magnitude);
    out[count] = '\n';
    return out + count + 1;
}

// Writes a size of up to 20 digits, as "%d" does, and returns its end.
inline char* writeSize(char* out, std::uint64_t value) {
    int count = 1;
    for (std::uint64_t rest = value; rest >= 10; rest /= 10) {
        ++count;
    }
    writeDigits(out, count, value);
    return out + count;
}

#endif  // LOADKVF_WRITER_DECIMAL_TEXT_H
