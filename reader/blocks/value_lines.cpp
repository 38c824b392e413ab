#include "reader/blocks/value_lines.h"

#include <cstdint>

#include "reader/bits.h"
#include "reader/convert/byte_classes.h"
#include "reader/instruction_set_targets.h"
#include "reader/integer_text.h"
#include "reader/convert/plain_lines_words.h"
#include "reader/convert/wide_lines_words.h"

#if LOADKVF_X86_64_PATHS && defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace {

// Each whole line of a window as bits, one a line in the lines' order: where
// its digits start (past its white space and sign; at its LF when it has
// none), and a bit there when a "-" stands before them.
struct LineDigits {
    std::uint64_t starts = 0;
    std::uint64_t negatives = 0;
};

// The lines of a window whose every line starts with a digit or is empty.
LineDigits digitsOfPlainLines(const WindowKinds& kinds) {
    LineDigits lines;
    lines.starts = (kinds.newlines << 1) | 1;
    return lines;
}

// The lines of any window, from every mask of it. A run of white space ends
// at its line's LF at the latest (the LF is left out of it), and a line's
// digits start after the white space that starts it and its sign; a run
// carried past the window's last byte belongs to a line that has no LF in it.
LineDigits digitsOfLines(const WindowKinds& kinds) {
    const std::uint64_t lineStarts = (kinds.newlines << 1) | 1;
    const std::uint64_t blanks = kinds.spaces & ~kinds.newlines;
    const std::uint64_t textStarts = bits::pastRunsFrom(lineStarts, blanks);
    LineDigits lines;
    lines.starts = (textStarts & ~kinds.signs) | ((textStarts & kinds.signs) << 1);
    lines.negatives = (textStarts & kinds.minuses) << 1;
    return lines;
}

// The value of a line whose `count` digits start at `digitsAt`, as atoi
// reads it: up to ten digits are converted here, with atoi's saturation; a
// line of more (leading zeros may stand before its value) is read from its
// sign or first digit on by the general code.
inline float valueOfDigitRun(const char* window, const WindowKinds& kinds, unsigned digitsAt, unsigned count,
                             bool negative) {
    if (count - 1 < 8) {
        return valueOfPlainDigits(bits::loadEightBytes(window + digitsAt), static_cast<int>(count), negative);
    }
    if (count == 0) {
        return 0.0f;
    }
    if (count <= 10) {
        return valueOfSaturatedMagnitude(valueOfUpToTenDigits(window + digitsAt, count), negative);
    }
    const unsigned textAt = digitsAt > 0 ? digitsAt - static_cast<unsigned>((kinds.signs >> (digitsAt - 1)) & 1) : 0;
    return valueOfLineText(window + textAt, digitsAt + count - textAt);
}

// Converts the window's first `count` lines, as `lines` gives them, into `values`.
template <bool kWithSigns>
void convertLinesOfWindow(const char* window, const WindowKinds& kinds, LineDigits lines, int count,
                          float* values) {
    for (int k = 0; k < count; ++k) {
        const auto digitsAt = static_cast<unsigned>(bits::countTrailingZeros(lines.starts));
        lines.starts &= lines.starts - 1;
        // The line's LF is no digit, so its run of digits ends at it at the latest.
        const auto digitCount = static_cast<unsigned>(bits::countTrailingZeros(~(kinds.digits >> digitsAt)));
        const bool negative = kWithSigns && ((lines.negatives >> digitsAt) & 1) != 0;
        values[k] = valueOfDigitRun(window, kinds, digitsAt, digitCount, negative);
    }
}

// Converts the window's first `count` lines as convertLinesOfWindow does,
// all at once where the classes convert digit runs in the vector: where
// the 8 bytes before the window are the range's and end its first line's
// predecessor (`afterNewline`), and no line has more than 8 digits in a row
// (`digitRunsFit`). Each line's bytes before its digits are white space or a
// sign, all below '0', back to the LF before it.
template <class Classes, bool kWithSigns>
LOADKVF_VECTOR_INLINE void convertLines(const char* window, const WindowKinds& kinds, LineDigits lines,
                                        std::uint64_t lineBytes, int count, float* values, bool afterNewline,
                                        bool digitRunsFit) {
    if (!Classes::kConvertsDigitRuns || !afterNewline || !digitRunsFit) {
        convertLinesOfWindow<kWithSigns>(window, kinds, lines, count, values);
        return;
    }
    const std::uint64_t starts = lines.starts & lineBytes;
    Classes::convertDigitRuns(window, bits::pastRunsFrom(starts, kinds.digits), count, values);
    if (kWithSigns) {
        // 0 - v keeps "-0" at +0.
        for (std::uint64_t negatives = lines.negatives & lineBytes; negatives != 0; negatives &= negatives - 1) {
            const int line = Classes::countSetBits(starts & ((negatives & (0 - negatives)) - 1));
            values[line] = 0.0f - values[line];
        }
    }
}

// Whether the lines that end at `newlines` are plain lines that all end in
// LF or all in CRLF: the form the plain line converter takes on.
bool holdsUniformPlainLines(const WindowKinds& kinds, std::uint64_t newlines) {
    const std::uint64_t newlinesAfterReturn = (kinds.returns << 1) & newlines;
    const bool uniformEnds = newlinesAfterReturn == 0 || newlinesAfterReturn == newlines;
    return uniformEnds && (plain_lines::plainLineNewlines(kinds) & newlines) == newlines;
}

// Whether the lines that end at `newlines` are all of the form the plain
// line converter takes: wide lines when `wide`. The masks but `spaces` of a
// window of digits and LFs alone are all they need.
bool holdsConvertersLines(const WindowKinds& kinds, std::uint64_t newlines, bool wide) {
    if (wide) {
        return (wide_lines::wideLineNewlines(kinds) & newlines) == newlines;
    }
    return holdsUniformPlainLines(kinds, newlines);
}

// Whether the lines that end at `newlines`, in a window of digits and LFs
// alone (`allNewlines` its LFs), are of the form the converter takes: none
// is empty, and none has more digits than the form's (8, or 10 when `wide`).
bool holdsConvertersLinesOfDigitsAlone(std::uint64_t allNewlines, std::uint64_t newlines, bool wide) {
    if ((allNewlines & ((allNewlines << 1) | 1) & newlines) != 0) {
        return false;
    }
    const std::uint64_t digits = ~allNewlines;
    const std::uint64_t tooLong = wide ? wide_lines::eleventhDigits(digits) : plain_lines::ninthDigits(digits);
    return (tooLong & plain_lines::bitsThroughHighest(newlines)) == 0;
}

// Whether the lines that end at `newlines`, each of which starts with a digit
// or is empty, are of the form the converter takes, given `others`: their
// bytes that are neither digits nor LFs. Only a CR just before an LF may be
// one of those.
bool holdsConvertersLinesOfDigits(const char* window, WindowKinds& kinds, std::uint64_t others,
                                  std::uint64_t newlines, bool wide) {
    if ((others & ~(kinds.newlines >> 1)) != 0) {
        return false;
    }
    for (std::uint64_t rest = others; rest != 0; rest &= rest - 1) {
        if (window[bits::countTrailingZeros(rest)] != '\r') {
            return false;
        }
    }
    kinds.returns = others;
    return holdsConvertersLines(kinds, newlines, wide);
}

// The byte classes a read takes, as its routines' row says: the build's own
// (SSE2's, or the scalar ones of a build without SSE2), or those with AVX2
// (Avx2Classes).
struct BuildByteClasses {
    static void findNewlinesAndDigits(const char* window, WindowKinds& kinds) {
        ::findNewlinesAndDigits(window, kinds);
    }
    static void findReturnsAndMinuses(const char* window, WindowKinds& kinds) {
        ::findReturnsAndMinuses(window, kinds);
    }
    static void findLineKinds(const char* window, WindowKinds& kinds) { ::findLineKinds(window, kinds); }
    static constexpr bool kConvertsDigitRuns = false;
    static void convertDigitRuns(const char*, std::uint64_t, int, float*) {}
    static PlainLines convertShortLines(const char* position, const char*, std::size_t, float*) {
        return PlainLines{position, 0};
    }
    static int countSetBits(std::uint64_t mask) { return bits::countSetBits(mask); }
};

#if LOADKVF_X86_64_PATHS
struct Avx2Classes {
    static void findNewlinesAndDigits(const char* window, WindowKinds& kinds) {
        findNewlinesAndDigitsWithAvx2(window, kinds);
    }
    static void findReturnsAndMinuses(const char* window, WindowKinds& kinds) {
        findReturnsAndMinusesWithAvx2(window, kinds);
    }
    static void findLineKinds(const char* window, WindowKinds& kinds) { findLineKindsWithAvx2(window, kinds); }
    static constexpr bool kConvertsDigitRuns = true;
    static void convertDigitRuns(const char* window, std::uint64_t runEnds, int count, float* values) {
        convertDigitRunsWithAvx2(window, runEnds, count, values);
    }
    static PlainLines convertShortLines(const char* position, const char* end, std::size_t most, float* values) {
        return convertShortLinesWithAvx2(position, end, most, values);
    }
    // POPCNT in the AVX2 window loop, which is compiled for AVX2 as a whole.
    static int countSetBits(std::uint64_t mask) {
#if defined(_MSC_VER) && !defined(__clang__)
        return static_cast<int>(__popcnt64(mask));
#else
        return __builtin_popcountll(mask);
#endif
    }
};
#endif

// How the window loop reads its windows: whether the plain line converter is
// to be asked first, or the loop of short lines (when the last window's lines
// were short lines but not all the converter's), and whether the last window
// had lines that start with white space or a sign or other text (the next one
// likely has too, and has the kinds of its bytes sorted at once).
struct WindowState {
    bool tryPlain = true;
    bool tryShort = false;
    bool mixed = false;
};

// A run of at least this many lines the converter took makes the line it
// stopped at likely a lone odd one: that line alone is read the general way
// and the converter asked again at once, rather than the windows around it
// read by the window step.
constexpr std::size_t kLongConverterRun = 32;

// Converts the window's lines that end at the LFs of `newlines` (its LFs
// from the first, `count` of them) into `values`; returns where the line
// after them starts. `kinds` holds the window's LFs and digits, and when
// `state.mixed` its signs and white space too. Tells `state` whether the
// lines were the lines the plain line converter takes (wide ones when
// `wide`), so that it may well take the lines after them too.
template <class Classes>
LOADKVF_VECTOR_INLINE const char* convertWindow(const char* window, WindowKinds& kinds, std::uint64_t newlines,
                                                int count, float* values, bool wide, bool afterNewline,
                                                WindowState& state) {
    const std::uint64_t lineBytes = plain_lines::bitsThroughHighest(newlines);
    const char* const after = window + 64 - bits::countLeadingZeros(newlines);
    const std::uint64_t lineStarts = ((kinds.newlines << 1) | 1) & lineBytes;
    const std::uint64_t others = lineBytes & ~(kinds.digits | kinds.newlines);
    // No line has more than 8 digits in a row: the vector conversion, and
    // the loop of short lines after this window, may take them.
    const bool digitRunsFit = (plain_lines::ninthDigits(kinds.digits) & lineBytes) == 0;
    if ((lineStarts & others) == 0) {
        // Every line starts with a digit or is empty: atoi reads the digits
        // that start it, whatever follows them.
        if (others == 0) {
            state.tryPlain = holdsConvertersLinesOfDigitsAlone(kinds.newlines, newlines, wide);
        } else {
            state.tryPlain = holdsConvertersLinesOfDigits(window, kinds, others, newlines, wide);
        }
        state.mixed = false;
        state.tryShort = Classes::kConvertsDigitRuns && !state.tryPlain && digitRunsFit;
        convertLines<Classes, false>(window, kinds, digitsOfPlainLines(kinds), lineBytes, count, values, afterNewline,
                                     digitRunsFit);
        return after;
    }
    const bool withSigns = state.mixed ? (kinds.signs & lineBytes) != 0 : true;
    if (!state.mixed) {
        findSignsAndSpaces(window, kinds);
    } else if (withSigns) {
        Classes::findReturnsAndMinuses(window, kinds);
    }
    state.mixed = true;
    // A line the converter takes starts with a digit or a sign, and has no
    // white space but a CR before its LF.
    state.tryPlain = (lineStarts & others & ~kinds.signs) == 0 && holdsConvertersLines(kinds, newlines, wide);
    state.tryShort = Classes::kConvertsDigitRuns && !state.tryPlain && digitRunsFit;
    const LineDigits lines = digitsOfLines(kinds);
    if ((kinds.signs & lineBytes) != 0) {
        convertLines<Classes, true>(window, kinds, lines, lineBytes, count, values, afterNewline, digitRunsFit);
    } else {
        convertLines<Classes, false>(window, kinds, lines, lineBytes, count, values, afterNewline, digitRunsFit);
    }
    return after;
}

// Where 64 bytes are left, the bytes of those 64 are sorted by kind at once
// and every whole line among them is converted on its own from the masks;
// that keeps one line's work from waiting on the previous line's end. The
// plain line converter is asked again only after a window of the lines it
// takes, so that a run of other lines does not pay for its try at each window.
// Longer lines and the last bytes take the general way, line by line.
template <class Classes>
LOADKVF_VECTOR_INLINE const char* convertValueLinesWith(const char* begin, const char* position, const char* end,
                                                        std::size_t most, std::size_t& converted, float* values,
                                                        PlainLinesConverter convertPlain, bool wide,
                                                        std::size_t firstRun) {
    std::size_t count = 0;
    WindowState state;
    state.tryPlain = false;  // the caller asked it first
    std::size_t lastRun = firstRun;  // the lines the converter took the last time it was asked
    while (count < most && position != end) {
        if (state.tryShort && position - begin >= 8) {
            const PlainLines shortLines = Classes::convertShortLines(position, end, most - count, values + count);
            position = shortLines.stop;
            count += shortLines.count;
            state.tryShort = false;
            if (count == most || position == end) {
                break;
            }
        }
        if (state.tryPlain) {
            const PlainLines plain = convertPlain(position, end, most - count, values + count);
            position = plain.stop;
            count += plain.count;
            lastRun = plain.count;
            if (count == most || position == end) {
                break;
            }
        }
        if (lastRun >= kLongConverterRun) {
            Line line;
            position += cutLine(position, static_cast<std::size_t>(end - position), line);
            values[count++] = valueOfLine(line);
            state = WindowState{};
            lastRun = 0;
            continue;
        }
        if (end - position >= 64) {
            WindowKinds kinds;
            if (state.mixed) {
                Classes::findLineKinds(position, kinds);
            } else {
                Classes::findNewlinesAndDigits(position, kinds);
            }
            std::uint64_t newlines = kinds.newlines;
            if (most - count < 64) {
                newlines = bits::firstSetBits(newlines, most - count);
            }
            if (newlines != 0) {
                const int lines = Classes::countSetBits(newlines);
                const bool afterNewline = position - begin >= 8 && position[-1] == '\n';
                position = convertWindow<Classes>(position, kinds, newlines, lines, values + count, wide, afterNewline,
                                                  state);
                count += static_cast<std::size_t>(lines);
                continue;
            }
        }
        // A plain line here is one the converter left near the end: the
        // general way reads it the same.
        state = WindowState{};
        Line line;
        position += cutLine(position, static_cast<std::size_t>(end - position), line);
        values[count++] = valueOfLine(line);
    }
    converted = count;
    return position;
}

#if LOADKVF_X86_64_PATHS
// The window loop with the AVX2 byte classes, compiled for AVX2 as a whole:
// its bit counts are POPCNT's and its bit scans BMI's.
LOADKVF_AVX2 const char* convertValueLinesWithAvx2(const char* begin, const char* position, const char* end,
                                                   std::size_t most, std::size_t& converted, float* values,
                                                   PlainLinesConverter convertPlain, bool wide, std::size_t firstRun) {
    return convertValueLinesWith<Avx2Classes>(begin, position, end, most, converted, values, convertPlain, wide,
                                              firstRun);
}
#endif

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

// Most runs are plain lines to their end, which the converter's first try
// takes whole.
const char* convertValueLines(const char* position, const char* end, std::size_t most, std::size_t& converted,
                              float* values, const InstructionSetRoutines& routines) {
    const PlainLinesConverter convertPlain = routines.convertPlain;
    const PlainLines plain =
        most > 0 && position != end ? convertPlain(position, end, most, values) : PlainLines{position, 0};
    if (plain.count == most || plain.stop == end) {
        converted = plain.count;
        return plain.stop;
    }
    std::size_t rest = 0;
    const char* stop = nullptr;
    const bool wide = routines.takesWideLines;
#if LOADKVF_X86_64_PATHS
    if (routines.windowClasses == WindowByteClasses::Avx2) {
        stop = convertValueLinesWithAvx2(position, plain.stop, end, most - plain.count, rest, values + plain.count,
                                         convertPlain, wide, plain.count);
    }
#endif
    if (stop == nullptr) {
        stop = convertValueLinesWith<BuildByteClasses>(position, plain.stop, end, most - plain.count, rest,
                                                       values + plain.count, convertPlain, wide, plain.count);
    }
    converted = plain.count + rest;
    return stop;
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
