#include "reader/value_lines.h"

#include <cstdint>

#include "reader/bits.h"
#include "reader/byte_classes.h"
#include "reader/integer_text.h"
#include "reader/plain_lines_words.h"

namespace {

// Whether the window's lines that end at the LFs of `newlines` (some of its
// LFs, from the first) hold nothing but an optional "-" at their start,
// digits, and a CR before the LF.
bool holdsOnlyPlainLines(const WindowKinds& kinds, std::uint64_t newlines) {
    const std::uint64_t wholeLines = plain_lines::bitsThroughHighest(newlines);
    return (plain_lines::plainLineBytes(kinds) & wholeLines) == wholeLines;
}

// The value of the line [start, newline), shorter than 64 characters and
// ended by the LF at `newline`: the common form straight from its bytes,
// anything else as atoi reads it.
inline float valueOfShortLine(const char* start, const char* newline) {
    const char* textEnd = newline;
    if (textEnd != start && textEnd[-1] == '\r') {
        --textEnd;
    }
    const bool negative = *start == '-';
    const char* digits = start + (negative ? 1 : 0);
    const std::ptrdiff_t digitCount = textEnd - digits;
    if (digitCount >= 1 && digitCount <= 8) {
        const std::uint64_t word = bits::loadEightBytes(digits);
        if (leadingDigitCount(word) >= digitCount) {
            return valueOfPlainDigits(word, static_cast<int>(digitCount), negative);
        }
    }
    return valueOfLineText(start, static_cast<std::size_t>(textEnd - start));
}

// Converts the lines of the window that end at the LFs of `newlines`, each on
// its own, as atoi reads it, into `values`, one after another. Returns where
// the line after them starts.
const char* convertShortLines(const char* window, std::uint64_t newlines, float* values) {
    const char* lineStart = window;
    while (newlines != 0) {
        const char* newline = window + bits::countTrailingZeros(newlines);
        newlines &= newlines - 1;
        *values++ = valueOfShortLine(lineStart, newline);
        lineStart = newline + 1;
    }
    return lineStart;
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
// and every whole line among them is converted on its own; that keeps one
// line's work from waiting on the previous line's end. Longer lines and the
// last bytes take the general way, line by line.
const char* convertValueLines(const char* position, const char* end, std::size_t most, std::size_t& converted,
                              float* values, PlainLinesConverter convertPlain) {
    const auto otherLine = [](const char* start, const char* newline) { return valueOfShortLine(start, newline); };
    std::size_t count = 0;
    while (count < most && position != end) {
        const PlainLines plain = convertPlain(position, end, most - count, values + count);
        position = plain.stop;
        count += plain.count;
        if (count == most || position == end) {
            break;
        }
        if (end - position >= 64) {
            WindowKinds kinds;
            findNewlinesAndDigits(position, kinds);
            std::uint64_t newlines = kinds.newlines;
            if (most - count < 64) {
                newlines = bits::firstSetBits(newlines, most - count);
            }
            if (newlines != 0) {
                const char* const window = position;
                const std::uint64_t lineBytes = plain_lines::bitsThroughHighest(newlines);
                if (((kinds.digits | kinds.newlines) & lineBytes) == lineBytes) {
                    position = plain_lines::convertWindowLines<false, false, false>(window, kinds, newlines,
                                                                                    values + count, otherLine);
                } else {
                    findReturnsAndMinuses(window, kinds);
                    position = holdsOnlyPlainLines(kinds, newlines)
                                   ? plain_lines::convertWindowLines<false>(window, kinds, newlines, values + count,
                                                                            otherLine)
                                   : convertShortLines(window, newlines, values + count);
                }
                count += static_cast<std::size_t>(bits::countSetBits(newlines));
                continue;
            }
        }
        // A plain line here is one the converter left near the end: the
        // general way reads it the same.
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
