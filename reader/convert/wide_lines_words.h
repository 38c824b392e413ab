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
    if (count == 0) {
        return false;
    }
    if (*after == '\r' && after[1] == '\n') {
        ++after;
    } else if (*after != '\n') {
        return false;
    }
    value = valueOfSaturatedMagnitude(valueOfUpToTenDigits(digits, count), negative);
    position = after + 1;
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

// The LFs of the window's leading wide lines (the window starts a line), as
// plain_lines::plainLineNewlines finds the plain ones: the form is broken by
// a byte that is no digit, LF, CR just before an LF, or sign starting a
// line; by a line end without a digit before it; or by an eleventh digit.
// Needs every mask but `spaces`.
inline std::uint64_t wideLineNewlines(const WindowKinds& masks) {
    const std::uint64_t lineStarts = (masks.newlines << 1) | 1;
    const std::uint64_t returnsBeforeNewline = masks.returns & (masks.newlines >> 1);
    const std::uint64_t allowed =
        masks.digits | masks.newlines | returnsBeforeNewline | (masks.signs & lineStarts);
    const std::uint64_t textEnds = (masks.newlines & ~(returnsBeforeNewline << 1)) | returnsBeforeNewline;
    const std::uint64_t broken = ~allowed | (textEnds & ~(masks.digits << 1)) | eleventhDigits(masks.digits);
    return plain_lines::newlinesBefore(masks.newlines, broken);
}

}  // namespace wide_lines

#endif  // LOADKVF_READER_WIDE_LINES_WORDS_H
