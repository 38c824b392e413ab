#include "reader/value_lines.h"

#include <cstdint>

#include "reader/bits.h"
#include "reader/byte_classes.h"
#include "reader/integer_text.h"
#include "reader/plain_lines_words.h"

namespace {

// The value of the window's line from `start` to its LF at `newline`, read
// from the masks as atoi reads it: white space (with kSkipSpaces; else the
// line's first byte is its sign, a digit, or its end), an optional sign, the
// digits. Up to ten digits are converted here, with atoi's saturation; a line
// of more (leading zeros may stand before its value) is left to the general code.
template <bool kSkipSpaces, bool kWithSigns>
inline float valueOfWindowLine(const char* window, const WindowKinds& kinds, unsigned start, unsigned newline) {
    unsigned first = start;
    if (kSkipSpaces) {
        // The bit put in at 63 stops the search within the window when the
        // rest of it is white space; the LF is white space, so only a line
        // of white space alone finds no byte before it.
        const std::uint64_t notSpaces = (~kinds.spaces >> start) | (std::uint64_t{1} << (63 - start));
        first = start + static_cast<unsigned>(bits::countTrailingZeros(notSpaces));
        if (first >= newline) {
            return 0.0f;
        }
    }
    const unsigned sign = kWithSigns ? static_cast<unsigned>((kinds.signs >> first) & 1) : 0u;
    const bool negative = kWithSigns && ((kinds.minuses >> first) & 1) != 0;
    const unsigned digitsAt = first + sign;  // at most the LF's place
    // The LF is no digit, so the run ends at it at the latest.
    const auto count = static_cast<unsigned>(bits::countTrailingZeros(~(kinds.digits >> digitsAt)));
    if (count - 1 < 8) {
        return valueOfPlainDigits(bits::loadEightBytes(window + digitsAt), static_cast<int>(count), negative);
    }
    if (count - 9 < 2) {
        return valueOfSaturatedMagnitude(valueOfUpToTenDigits(window + digitsAt, count), negative);
    }
    if (count == 0) {
        return 0.0f;
    }
    return valueOfLineText(window + start, newline - start);
}

// Converts the window's lines that end at the LFs of `newlines` into
// `values`, one after another; returns where the line after them starts.
template <bool kSkipSpaces, bool kWithSigns>
const char* convertLinesOfWindow(const char* window, const WindowKinds& kinds, std::uint64_t newlines,
                                 float* values) {
    unsigned lineStart = 0;
    while (newlines != 0) {
        const auto newline = static_cast<unsigned>(bits::countTrailingZeros(newlines));
        newlines &= newlines - 1;
        *values++ = valueOfWindowLine<kSkipSpaces, kWithSigns>(window, kinds, lineStart, newline);
        lineStart = newline + 1;
    }
    return window + lineStart;
}

// Whether the lines that end at `newlines` are plain lines that all end in
// LF or all in CRLF: the form the plain line converter takes on.
bool holdsUniformPlainLines(const WindowKinds& kinds, std::uint64_t newlines) {
    const std::uint64_t newlinesAfterReturn = (kinds.returns << 1) & newlines;
    const bool uniformEnds = newlinesAfterReturn == 0 || newlinesAfterReturn == newlines;
    return uniformEnds && (plain_lines::plainLineNewlines(kinds) & newlines) == newlines;
}

// Converts the window's lines that end at the LFs of `newlines` (its LFs
// from the first) into `values`; returns where the line after them starts.
// `plainAfter` tells whether they were the plain lines the plain line
// converter takes, so that it may well take the lines after them too.
const char* convertWindow(const char* window, WindowKinds& kinds, std::uint64_t newlines, float* values,
                          bool& plainAfter) {
    const std::uint64_t lineBytes = plain_lines::bitsThroughHighest(newlines);
    if (((kinds.digits | kinds.newlines) & lineBytes) == lineBytes) {
        plainAfter = (plain_lines::plainLineNewlinesOfDigits(kinds.newlines) & newlines) == newlines;
        return convertLinesOfWindow<false, false>(window, kinds, newlines, values);
    }
    findSignsAndSpaces(window, kinds);
    const std::uint64_t lineStarts = (kinds.newlines << 1) | 1;
    const std::uint64_t returnsBeforeNewline = kinds.returns & (kinds.newlines >> 1);
    const std::uint64_t signedLineBytes =
        kinds.digits | kinds.newlines | returnsBeforeNewline | (kinds.signs & lineStarts);
    if ((signedLineBytes & lineBytes) == lineBytes) {
        plainAfter = holdsUniformPlainLines(kinds, newlines);
        return convertLinesOfWindow<false, true>(window, kinds, newlines, values);
    }
    plainAfter = false;
    return convertLinesOfWindow<true, true>(window, kinds, newlines, values);
}

std::size_t countLinesOneByOne(const char* begin, const char* end) {
    std::size_t lines = 0;
    Line line;
    for (const char* position = begin; position != end; ++lines) {
        position += cutLine(position, static_cast<std::size_t>(end - position), line);
    }
    return lines;
}

}  // namespace

float valueOfLine(const Line& line) { return valueOfLineText(line.text, line.length); }

// Where 64 bytes are left, the bytes of those 64 are sorted by kind at once
// and every whole line among them is converted on its own from the masks;
// that keeps one line's work from waiting on the previous line's end. The
// plain line converter is asked again only after a window of its own form,
// so that a run of other lines does not pay for its try at each window.
// Longer lines and the last bytes take the general way, line by line.
const char* convertValueLines(const char* position, const char* end, std::size_t most, std::size_t& converted,
                              float* values, PlainLinesConverter convertPlain) {
    std::size_t count = 0;
    bool tryPlain = true;
    while (count < most && position != end) {
        if (tryPlain) {
            const PlainLines plain = convertPlain(position, end, most - count, values + count);
            position = plain.stop;
            count += plain.count;
            if (count == most || position == end) {
                break;
            }
        }
        if (end - position >= 64) {
            WindowKinds kinds;
            findNewlinesAndDigits(position, kinds);
            std::uint64_t newlines = kinds.newlines;
            if (most - count < 64) {
                newlines = bits::firstSetBits(newlines, most - count);
            }
            if (newlines != 0) {
                position = convertWindow(position, kinds, newlines, values + count, tryPlain);
                count += static_cast<std::size_t>(bits::countSetBits(newlines));
                continue;
            }
        }
        // A plain line here is one the converter left near the end: the
        // general way reads it the same.
        tryPlain = true;
        Line line;
        position += cutLine(position, static_cast<std::size_t>(end - position), line);
        values[count++] = valueOfLine(line);
    }
    converted = count;
    return position;
}

// A line is cut into several only when it holds 1023 characters or more; such
// a line leaves at least one whole 512-byte block without an LF, so while
// every block has one the lines are the LFs (and a last line without one).
std::size_t countLines(const char* begin, const char* end) {
    constexpr std::ptrdiff_t kBlock = 512;
    std::size_t lines = 0;
    const char* position = begin;
    for (; end - position >= kBlock; position += kBlock) {
        const std::size_t newlines = countNewlines(position, kBlock);
        if (newlines == 0) {
            return countLinesOneByOne(begin, end);
        }
        lines += newlines;
    }
    lines += countNewlines(position, static_cast<std::size_t>(end - position));
    if (end != begin && end[-1] != '\n') {
        ++lines;
    }
    return lines;
}
