// What the plain line converters and the general reading of value lines
// share: the test of a 64-byte window's lines from its byte masks (bits.h,
// WindowKinds), the conversion of a window's lines from those masks, and one
// line at a time with the word conversion of integer_text.h. Inline, so that
// each converter compiles them for its own set.
#ifndef LOADKVF_READER_PLAIN_LINES_WORDS_H
#define LOADKVF_READER_PLAIN_LINES_WORDS_H

#include <cstddef>
#include <cstdint>

#include "reader/bits.h"
#include "reader/convert/byte_classes.h"
#include "reader/integer_text.h"

namespace plain_lines {

// The most bytes a plain line takes: "-", 8 digits, CR, LF. Converting one
// line at a time reads that far.
constexpr std::ptrdiff_t kLongestPlainLine = 11;

// Moves `after`, the byte after a line's text, past its line end (LF or CR
// LF); false when it starts none.
inline bool passLineEnd(const char*& after) {
    if (*after == '\r' && after[1] == '\n') {
        after += 2;
        return true;
    }
    if (*after == '\n') {
        ++after;
        return true;
    }
    return false;
}

// Converts the line at `position` when it is plain, moving past it; returns
// false, moving nothing, when it is not. Reads kLongestPlainLine bytes at most.
inline bool convertOnePlainLine(const char*& position, float& value) {
    const bool negative = *position == '-';
    const char* digits = position + (negative ? 1 : 0);
    const std::uint64_t word = bits::loadEightBytes(digits);
    const int count = leadingDigitCount(word);
    const char* after = digits + count;  // a ninth digit is neither LF nor CR
    if (count == 0 || !passLineEnd(after)) {
        return false;
    }
    value = valueOfPlainDigits(word, count, negative);
    position = after;
    return true;
}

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

// The LFs of the window's leading lines of one form (the window starts a
// line): the LFs before the first byte that breaks it. Such a byte is one
// that is no digit, LF, CR just before an LF, or one of `signs` starting a
// line; a line end (LF, or the CR of a CRLF) without a digit before it (an
// empty line, a lone sign); or a bit of `tooManyDigits` (a digit past the
// form's most in a row). A line that reaches past the window's last LF is no
// concern: its LF is not among those returned. Needs `newlines`, `digits`
// and `returns`.
inline std::uint64_t lineNewlinesOfForm(const WindowKinds& masks, std::uint64_t signs,
                                        std::uint64_t tooManyDigits) {
    const std::uint64_t lineStarts = (masks.newlines << 1) | 1;
    const std::uint64_t returnsBeforeNewline = masks.returns & (masks.newlines >> 1);
    const std::uint64_t allowed = masks.digits | masks.newlines | returnsBeforeNewline | (signs & lineStarts);
    const std::uint64_t textEnds = (masks.newlines & ~(returnsBeforeNewline << 1)) | returnsBeforeNewline;
    const std::uint64_t broken = ~allowed | (textEnds & ~(masks.digits << 1)) | tooManyDigits;
    return newlinesBefore(masks.newlines, broken);
}

// The LFs of the window's leading plain lines: a "-" may start a line, and
// a ninth digit in a row breaks them. Needs `minuses` too.
inline std::uint64_t plainLineNewlines(const WindowKinds& masks) {
    return lineNewlinesOfForm(masks, masks.minuses, ninthDigits(masks.digits));
}

// The same for a window without CRs and minuses.
inline std::uint64_t plainLineNewlinesWithoutSigns(std::uint64_t newlines, std::uint64_t digits) {
    const std::uint64_t broken = ~(digits | newlines) | (newlines & ~(digits << 1)) | ninthDigits(digits);
    return newlinesBefore(newlines, broken);
}

// The same for a window of digits and LFs alone (the digits are the bytes
// that are not LFs): a line is broken by an LF that starts it (an empty
// line) or by a ninth digit.
inline std::uint64_t plainLineNewlinesOfDigits(std::uint64_t newlines) {
    const std::uint64_t emptyLines = newlines & ((newlines << 1) | 1);
    return newlinesBefore(newlines, emptyLines | ninthDigits(~newlines));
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
    const std::uint64_t highest = std::uint64_t{1} << (63 - bits::countLeadingZeros(mask));
    return highest | (highest - 1);
}

// Converts the window's plain lines that end at the LFs of `newlines` into
// `values`, one after another; returns where the line after them starts.
// Each line's sign and CR are read from the masks, so its digits are known
// without a look at them, and it is converted from one 8-byte load. Made for
// each mix of CRs and signs, so that the common windows take no work for
// what they lack.
template <bool kWithReturns, bool kWithMinuses>
const char* convertWindowLines(const char* window, const WindowKinds& masks, std::uint64_t newlines, float* values) {
    const std::uint64_t newlinesAfterReturn = (masks.returns << 1) & masks.newlines;
    unsigned lineStart = 0;
    while (newlines != 0) {
        const auto newline = static_cast<unsigned>(bits::countTrailingZeros(newlines));
        newlines &= newlines - 1;
        const auto negative = kWithMinuses ? static_cast<unsigned>((masks.minuses >> lineStart) & 1) : 0u;
        const auto textEnd =
            kWithReturns ? newline - static_cast<unsigned>((newlinesAfterReturn >> newline) & 1) : newline;
        const unsigned digitCount = textEnd - lineStart - negative;
        const std::uint64_t word = bits::loadEightBytes(window + lineStart + negative);
        *values++ = valueOfPlainDigits(word, static_cast<int>(digitCount), negative != 0);
        lineStart = newline + 1;
    }
    return window + lineStart;
}

// The same, the mix of CRs and signs taken from the lines' own bytes.
inline const char* convertWindowLines(const char* window, const WindowKinds& masks, std::uint64_t newlines,
                                      float* values) {
    const std::uint64_t lines = bitsThroughHighest(newlines);
    const bool withReturns = (masks.returns & lines) != 0;
    if ((masks.minuses & lines) == 0) {
        return withReturns ? convertWindowLines<true, false>(window, masks, newlines, values)
                           : convertWindowLines<false, false>(window, masks, newlines, values);
    }
    return withReturns ? convertWindowLines<true, true>(window, masks, newlines, values)
                       : convertWindowLines<false, true>(window, masks, newlines, values);
}

}  // namespace plain_lines

#endif  // LOADKVF_READER_PLAIN_LINES_WORDS_H
