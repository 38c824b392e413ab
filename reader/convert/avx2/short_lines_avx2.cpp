// The window step's conversions with AVX2 (value_lines): the digit runs of
// a window, and the loop of short lines, which takes every whole line of a
// window at once where each has at most 8 digits after its white space and
// sign, whatever follows them.
//
// Compiled with the normal flags: the functions carry their own target (GCC,
// Clang), and run only where bestInstructionSet() reports AVX2.
#include "reader/convert/plain_lines.h"

#include "reader/instruction_set_targets.h"

#if LOADKVF_X86_64_PATHS

#include <immintrin.h>

#include "reader/bits.h"
#include "reader/convert/avx2/line_lanes_avx2.h"
#include "reader/convert/plain_lines_words.h"

namespace {

LOADKVF_AVX2 void convertDigitRunsAvx2(const char* window, std::uint64_t runEnds, int count, float* values) {
    const Constants c = makeConstants();
    convertLines<false>(c, window - 8, runEnds, count, values);
}

// White space as isspace has it in the C locale (a space, or 0x09..0x0D)
// by one table look-up: at each low nibble the one such byte that has it
// (0 where none has), so a byte is white space where the look-up gives the
// byte itself. A byte from 0x80 up looks up 0, which it is not.
struct BlankConstants {
    __m256i blankOfLowNibble;
};

LOADKVF_AVX2 BlankConstants makeBlankConstants() {
    BlankConstants b;
    b.blankOfLowNibble = _mm256_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0, ' ', 0, 0, 0,
                                          0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0);
    return b;
}

LOADKVF_AVX2_INLINE __m256i blanksOf(const BlankConstants& b, __m256i bytes) {
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(b.blankOfLowNibble, bytes), bytes);
}

// A window's bytes as the short lines' test takes them, a bit a byte; its
// white space without its LFs.
struct ShortLineKinds {
    std::uint64_t newlines, digits, blanks, signs, minuses;
};

LOADKVF_AVX2_INLINE ShortLineKinds kindsOfShortLines(const Constants& c, const BlankConstants& b,
                                                     const char* position) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + 32));
    ShortLineKinds kinds;
    kinds.newlines = matchesOf(low, high, c.newline);
    kinds.digits = maskOf(digitsOf(c, low), digitsOf(c, high));
    kinds.blanks = maskOf(blanksOf(b, low), blanksOf(b, high)) & ~kinds.newlines;
    kinds.minuses = matchesOf(low, high, c.minus);
    kinds.signs = kinds.minuses | matchesOf(low, high, c.plus);
    return kinds;
}

// Whether the lines that end at `newlines`, none of which starts with a
// byte of `others` (their bytes that are neither digits nor LFs), are lines
// of digits alone with LF or CR LF ends, none empty: the lines the plain line
// converter takes. The CRs are looked for only where each of `others` stands
// just before an LF and the first is a CR.
LOADKVF_AVX2_INLINE bool holdsPlainLines(const Constants& c, const char* position, std::uint64_t others,
                                         std::uint64_t newlines, std::uint64_t lineStarts) {
    if (others == 0) {
        return (lineStarts & newlines) == 0;
    }
    // Most often the first is white space or text after a line's digits.
    if (position[_tzcnt_u64(others)] != '\r' || (lineStarts & newlines) != 0 || (others & ~(newlines >> 1)) != 0) {
        return false;
    }
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + 32));
    return (matchesOf(low, high, c.carriageReturn) & others) == others;
}

// The loop of short lines (plain_lines.h). Each window starts a line and
// takes its whole lines; the next starts after its last LF. A line's text
// starts past its white space; its digits past a sign there; the 8 bytes
// before the end of its run of digits are converted as a plain line's are,
// its white space and sign counting as zeros (a line without digits there
// reads as 0). Stops at a window of the plain line converter's lines of
// digits, which it takes for less.
LOADKVF_AVX2 PlainLines convertShortLinesAvx2(const char* position, const char* end, std::size_t most,
                                              float* values) {
    const Constants constants = makeConstants();
    const BlankConstants blankConstants = makeBlankConstants();
    const Constants& c = *inMemory(&constants);
    const BlankConstants& b = *inMemory(&blankConstants);
    std::size_t left = most;
    float* out = values;
    while (left > 0 && end - position >= 64) {
        const ShortLineKinds kinds = kindsOfShortLines(c, b, position);
        std::uint64_t newlines = kinds.newlines;
        if (left < 64) {
            newlines = bits::firstSetBits(newlines, left);
        }
        if (newlines == 0) {
            break;
        }
        const std::uint64_t lineBytes = plain_lines::bitsThroughHighest(newlines);
        const std::uint64_t lineStarts = ((newlines << 1) | 1) & lineBytes;
        const std::uint64_t textStarts = bits::pastRunsFrom(lineStarts, kinds.blanks);
        const std::uint64_t signStarts = textStarts & kinds.signs;
        const std::uint64_t digitStarts = (textStarts ^ signStarts) | (signStarts << 1);
        const std::uint64_t negatives = textStarts & kinds.minuses;
        // A "-" with 8 digits, or 9 digits, is out of an 8-byte lane's reach.
        const bool tooLong = (plain_lines::ninthDigits(kinds.digits | negatives) & lineBytes) != 0;
        const std::uint64_t others = lineBytes & ~(kinds.digits | newlines);
        if (tooLong || ((lineStarts & others) == 0 && holdsPlainLines(c, position, others, newlines, lineStarts))) {
            break;
        }
        const std::uint64_t runEnds = bits::pastRunsFrom(digitStarts, kinds.digits);
        const auto count = static_cast<int>(_mm_popcnt_u64(newlines));
        if (negatives != 0) {
            convertLines<true, true>(c, position - 8, runEnds, count, out);
        } else {
            convertLines<false, true>(c, position - 8, runEnds, count, out);
        }
        out += count;
        left -= static_cast<std::size_t>(count);
        position += 64 - _lzcnt_u64(newlines);
    }
    return PlainLines{position, most - left};
}

}  // namespace

void convertDigitRunsWithAvx2(const char* window, std::uint64_t runEnds, int count, float* values) {
    convertDigitRunsAvx2(window, runEnds, count, values);
}

PlainLines convertShortLinesWithAvx2(const char* position, const char* end, std::size_t most, float* values) {
    return convertShortLinesAvx2(position, end, most, values);
}

#endif  // LOADKVF_X86_64_PATHS
