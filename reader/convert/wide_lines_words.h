// Wide value lines: an optional "+" or "-", then 1 to 10 ASCII digits, then
// LF or CR LF. Every plain line (plain_lines.h) is one. Their values saturate
// at the 32-bit limits as atoi has them (integer_text.h). The test of a
// window's wide lines from its masks, and one line at a time; inline, for
// each converter to compile for its own set.
#ifndef LOADKVF_READER_WIDE_LINES_WORDS_H
#define LOADKVF_READER_WIDE_LINES_WORDS_H

#include <cstddef>
#include <cstdint>

#include "reader/bits.h"
#include "reader/convert/byte_classes.h"
#include "reader/integer_text.h"
#include "reader/convert/plain_lines_words.h"

namespace wide_lines {

// The most bytes a wide line takes: a sign, 10 digits, CR, LF. Converting one
// line at a time reads that far.
constexpr std::ptrdiff_t kLongestWideLine = 13;

// Converts the line at `position` when it is wide, moving past it; returns
// false, moving nothing, when it is not. Reads kLongestWideLine bytes at most.
inline bool convertOneWideLine(const char*& position, float& value) {
    const bool negative = *position == '-';
    const char* digits = position + ((negative || *position == '+') ? 1 : 0);
    unsigned count = static_cast<unsigned>(leadingDigitCount(bits::loadEightBytes(digits)));
    if (count == 8 && isDigit(digits[8])) {
        count = isDigit(digits[9]) ? 10 : 9;
    }
    const char* after = digits + count;  // an eleventh digit is neither LF nor CR
    if (count == 0 || !plain_lines::passLineEnd(after)) {
        return false;
    }
    value = valueOfSaturatedMagnitude(valueOfUpToTenDigits(digits, count), negative);
    position = after;
    return true;
}

// Bit i: bytes i-7 to i are all digits.
inline std::uint64_t eightDigitRuns(std::uint64_t digits) {
    std::uint64_t run = digits & (digits << 1);  // i-1 and i
    run &= run << 2;                             // i-3 to i
    return run & (run << 4);                     // i-7 to i
}

// Bit i: bytes i-10 to i are all digits (an eleventh digit in a row).
inline std::uint64_t eleventhDigits(std::uint64_t digits) {
    const std::uint64_t run = eightDigitRuns(digits);
    return run & (run << 3);  // i-10 to i
}

// The LFs of the window's leading wide lines (plain_lines::lineNewlinesOfForm):
// a sign of either kind may start a line, and an eleventh digit in a row
// breaks them. Needs every mask but `minuses` and `spaces`.
inline std::uint64_t wideLineNewlines(const WindowKinds& masks) {
    return plain_lines::lineNewlinesOfForm(masks, masks.signs, eleventhDigits(masks.digits));
}

}  // namespace wide_lines

#endif  // LOADKVF_READER_WIDE_LINES_WORDS_H
