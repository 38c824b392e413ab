// Plain value lines with SSE2: each 64-byte window's bytes are sorted by kind
// into bit masks (the byte classes, byte_classes_sse2.cpp), which tell its
// plain lines and each line's sign, digits and CR; each line is then
// converted from one 8-byte load with word arithmetic.
#include "reader/plain_lines.h"

#if LOADKVF_X86_64_PATHS

#include "reader/plain_lines_words.h"

namespace {

// Converts the window's plain lines that end at the LFs of `newlines`; each
// line's sign and CR are read from the masks, so its digits are known without
// a look at them. Made for each mix of CRs and signs, so that the common
// windows take no work for what they lack. Each line starts at byte 55 or
// before, so that its 8-byte load stays in the window.
template <bool kWithReturns, bool kWithMinuses>
void convertWindowLines(const char* window, const WindowKinds& masks, std::uint64_t newlines, float* values) {
    const std::uint64_t newlinesAfterReturn = (masks.returns << 1) & masks.newlines;
    unsigned lineStart = 0;
    while (newlines != 0) {
        const auto newline = static_cast<unsigned>(bits::countTrailingZeros(newlines));
        newlines &= newlines - 1;
        const auto negative = kWithMinuses ? static_cast<unsigned>((masks.minuses >> lineStart) & 1) : 0u;
        const auto textEnd =
            kWithReturns ? newline - static_cast<unsigned>((newlinesAfterReturn >> newline) & 1) : newline;
        const std::uint64_t word = bits::loadEightBytes(window + lineStart + negative);
        const int digitCount = static_cast<int>(textEnd - lineStart - negative);
        *values++ = valueOfPlainDigits(word, digitCount, negative != 0);
        lineStart = newline + 1;
    }
}

void convertWindowLines(const char* window, const WindowKinds& masks, std::uint64_t newlines, float* values) {
    const std::uint64_t lines = plain_lines::bitsThroughHighest(newlines);
    const bool withReturns = (masks.returns & lines) != 0;
    if ((masks.minuses & lines) == 0) {
        withReturns ? convertWindowLines<true, false>(window, masks, newlines, values)
                    : convertWindowLines<false, false>(window, masks, newlines, values);
    } else {
        withReturns ? convertWindowLines<true, true>(window, masks, newlines, values)
                    : convertWindowLines<false, true>(window, masks, newlines, values);
    }
}

// The LFs of the plain lines the window at `window` starts with, of those
// that start at byte 55 or before.
std::uint64_t windowPlainLineNewlines(const char* window, WindowKinds& masks) {
    findNewlinesAndDigits(window, masks);
    if (masks.newlines == 0) {
        return 0;
    }
    std::uint64_t newlines = 0;
    const std::uint64_t others = ~(masks.digits | masks.newlines) & plain_lines::bitsThroughHighest(masks.newlines);
    if (others == 0) {
        newlines = plain_lines::plainLineNewlinesWithoutSigns(masks.newlines, masks.digits);
    } else {
        findReturnsAndMinuses(window, masks);
        newlines = plain_lines::plainLineNewlines(masks);
    }
    const std::uint64_t late = newlines & (~std::uint64_t{0} << 55);
    return newlines & (late ^ (late - 1));  // through the first LF at 55 or later
}

}  // namespace

template <>
PlainLines convertPlainLines<InstructionSet::Sse2>(const char* position, const char* end, std::size_t most,
                                                   float* values) {
    std::size_t count = 0;
    while (count < most && end - position >= 64) {
        WindowKinds masks;
        std::uint64_t newlines = windowPlainLineNewlines(position, masks);
        if (most - count < 64) {
            newlines = bits::firstSetBits(newlines, most - count);
        }
        if (newlines == 0) {
            break;
        }
        convertWindowLines(position, masks, newlines, values + count);
        count += static_cast<std::size_t>(bits::countSetBits(newlines));
        position += 64 - bits::countLeadingZeros(newlines);
    }
    return PlainLines{position, count};
}

#endif  // LOADKVF_X86_64_PATHS
