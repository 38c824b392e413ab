// Plain value lines from the byte masks, InstructionSet::Sse2's converter:
// each 64-byte window's bytes are sorted by kind into bit masks (the byte
// classes: SSE2 compares, byte_classes_sse2.cpp), which tell its plain lines
// and each line's sign, digits and CR; each line is then converted from one
// 8-byte load with word arithmetic (plain_lines_words.h).
#include "reader/convert/plain_lines.h"

#if LOADKVF_X86_64_PATHS

#include "reader/convert/plain_lines_words.h"

namespace {

// The LFs of the plain lines the window at `window` starts with, of those
// that start at byte 55 or before, so that each line's 8-byte load stays in
// the window.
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
        plain_lines::convertWindowLines(position, masks, newlines, values + count);
        count += static_cast<std::size_t>(bits::countSetBits(newlines));
        position += 64 - bits::countLeadingZeros(newlines);
    }
    return PlainLines{position, count};
}

#endif  // LOADKVF_X86_64_PATHS
