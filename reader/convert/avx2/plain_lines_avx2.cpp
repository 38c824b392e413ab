// Plain and wide value lines with AVX2: a 64-byte window's bytes are sorted
// by kind into bit masks, which tell its lines, and each line is converted
// from the bytes before its text end (its CR or LF), in three loops, each
// taken on in the window where the last stopped:
// - lines of digits, with LF, CR LF or both ends: the 8 bytes before each
//   text end in one 64-bit lane, four lines to a register; in each lane the
//   bytes after the last LF are the line's digits, combined by multiply-adds
//   eight lines at a time;
// - signed lines of up to 8 digits, the same way: a sign counts as 0, and a
//   "-" among a lane's own bytes negates its value in the vector; eight lines
//   a window, the rest left to the next window (a part of a group of eight
//   costs nearly as much as a whole one, and more than testing a window);
// - wide lines (9 or 10 digits, or a sign before 8, out of an 8-byte lane's
//   reach): the 16 bytes before each text end, two lines to a register, give
//   three partial numbers a line (its last four digits, the four before them,
//   the two before those), which are scaled, summed, saturated and signed in
//   the vector.
// Each loop hands its common windows (far from the last line wanted, every
// line of one form and one line end) to a loop of their own with the fewest
// tests, its windows 64 bytes apart (convertCommonWindows).
//
// Compiled with the normal flags: the functions carry their own target (GCC,
// Clang), and run only where bestInstructionSet() reports AVX2.
#include "reader/convert/plain_lines.h"

#include "reader/instruction_set_targets.h"

#if LOADKVF_X86_64_PATHS

#include <immintrin.h>

#include "reader/convert/avx2/line_lanes_avx2.h"
#include "reader/convert/plain_lines_words.h"
#include "reader/convert/wide_lines_words.h"

namespace {

// The conversion of wide lines, 16 bytes a line, two lines to a register.
// The vectors of the wide lines' conversion, made once and read from memory
// where they are used (most as an instruction's memory operand), so that
// they take none of the registers the windows' masks need, and are not made
// again in each window.
struct WideConstants {
    __m256i reverseLanes, newline, minus, zero, onesAndTens, onesAndHundreds, partLimits, partScales, mostPositive;
    __m256i linesInOrder, allOnes;
};

LOADKVF_AVX2 WideConstants makeWideConstants() {
    WideConstants w;
    // Each 16-byte lane reversed.
    w.reverseLanes = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                      7, 6, 5, 4, 3, 2, 1, 0);
    w.newline = _mm256_set1_epi8('\n');
    w.minus = _mm256_set1_epi8('-');
    w.zero = _mm256_set1_epi8('0');
    w.onesAndTens = _mm256_set1_epi16(0x0A01);
    w.onesAndHundreds = _mm256_set1_epi32(0x00640001);
    // The two leading digits are taken as at most 22: 22 * 10^8 + 99999999
    // still fits 32 bits unsigned, and is above every limit.
    w.partLimits = _mm256_setr_epi32(-1, -1, 22, 0, -1, -1, 22, 0);
    w.partScales = _mm256_setr_epi32(1, 10000, 100000000, 0, 1, 10000, 100000000, 0);
    w.mostPositive = _mm256_set1_epi32(0x7FFFFFFF);
    // The lines 0 to 7 from the order sumsOfLanes leaves them in.
    w.linesInOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    w.allOnes = _mm256_set1_epi8(-1);
    return w;
}

// The 16 bytes at `low` and at `high`, one to each 128-bit lane.
LOADKVF_AVX2_INLINE __m256i loadSixteenBytePair(const char* low, const char* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Two wide lines, each as the 16 bytes before its text end, one to a 128-bit
// lane, to three partial numbers a line, each scaled ([last four digits,
// the four before them times 10^4, the two before those times 10^8, 0]);
// `minusBytes` gets its sign's byte where it is a "-".
template <bool kWithMinuses>
LOADKVF_AVX2_INLINE __m256i scaledPartsOfWideLines(const WideConstants& w, __m256i lanes, __m256i& minusBytes) {
    // Each lane reversed: its first byte the line's last digit.
    const __m256i reversed = _mm256_shuffle_epi8(lanes, w.reverseLanes);
    // In each 8-byte half, the bytes before its first LF (all 8 without one);
    // the far half counts only where the near one holds no LF.
    const __m256i newlines = _mm256_cmpeq_epi8(reversed, w.newline);
    const __m256i beforeNewline = _mm256_andnot_si256(newlines, _mm256_add_epi64(newlines, w.allOnes));
    const __m256i nearHalfOwn = _mm256_cmpeq_epi64(beforeNewline, w.allOnes);
    const __m256i own = _mm256_and_si256(beforeNewline, _mm256_unpacklo_epi64(w.allOnes, nearHalfOwn));
    const __m256i text = _mm256_and_si256(reversed, own);
    if (kWithMinuses) {
        minusBytes = _mm256_cmpeq_epi8(text, w.minus);
    }
    // A sign less '0' saturates to 0, as the bytes outside the line are.
    const __m256i digits = _mm256_subs_epu8(text, w.zero);
    const __m256i parts = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, w.onesAndTens), w.onesAndHundreds);
    return _mm256_mullo_epi32(_mm256_min_epu32(parts, w.partLimits), w.partScales);
}

// The scaled parts of the next two lines of `textEnds` (taken off).
template <bool kWithMinuses>
LOADKVF_AVX2_INLINE __m256i scaledPartsOfNextPair(const WideConstants& w, const char* base, std::uint64_t& textEnds,
                                                  __m256i& minusBytes) {
    const char* const first = nextLineLoad(base, textEnds);
    const char* const second = nextLineLoad(base, textEnds);
    return scaledPartsOfWideLines<kWithMinuses>(w, loadSixteenBytePair(first, second), minusBytes);
}

// Each 32-bit element the sum of the four of its line's lane, for the lines
// (0, 1), (2, 3), (4, 5), (6, 7) of `first` to `fourth`: lines 0, 2, 4, 6 in
// the low half, 1, 3, 5, 7 in the high one.
LOADKVF_AVX2_INLINE __m256i sumsOfLanes(__m256i first, __m256i second, __m256i third, __m256i fourth) {
    return _mm256_hadd_epi32(_mm256_hadd_epi32(first, second), _mm256_hadd_epi32(third, fourth));
}

// The values of up to eight wide lines, in the order sumsOfLanes leaves
// them, from their sums and minus bytes. A magnitude saturates at
// 2147483647, or 2147483648 with a "-" (whose negation is then the lowest
// int); "-0" gives +0.
template <bool kWithMinuses>
LOADKVF_AVX2_INLINE __m256 wideLineValues(const WideConstants& w, __m256i magnitudes, const __m256i* minusBytes) {
    if (!kWithMinuses) {
        return _mm256_cvtepi32_ps(_mm256_min_epu32(magnitudes, w.mostPositive));
    }
    // A line's minus bytes summed (255 for its "-").
    const __m256i zero = _mm256_setzero_si256();
    const __m256i minuses =
        sumsOfLanes(_mm256_sad_epu8(minusBytes[0], zero), _mm256_sad_epu8(minusBytes[1], zero),
                    _mm256_sad_epu8(minusBytes[2], zero), _mm256_sad_epu8(minusBytes[3], zero));
    const __m256i negative = _mm256_cmpgt_epi32(minuses, zero);  // -1 for a negative line
    const __m256i clamped = _mm256_min_epu32(magnitudes, _mm256_sub_epi32(w.mostPositive, negative));
    return _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_xor_si256(clamped, negative), negative));
}

// Converts the `count` wide lines whose text ends are the bits of
// `textEnds` in the window at `window`: eight at a time, two to a register;
// of the last group, only the registers that hold a line are worked, and its
// values are stored under a mask. Past the last line the loads take the
// window's last 16 bytes, converted and not stored.
template <bool kWithMinuses>
LOADKVF_AVX2_INLINE void convertWideLines(const WideConstants& w, const char* window, std::uint64_t textEnds,
                                          int count, float* values) {
    const char* const base = window - 16;
    for (; count > 0; count -= 8, values += 8) {
        __m256i minusBytes[4] = {};
        const __m256i parts0 = scaledPartsOfNextPair<kWithMinuses>(w, base, textEnds, minusBytes[0]);
        const __m256i parts1 = scaledPartsOfNextPair<kWithMinuses>(w, base, textEnds, minusBytes[1]);
        const __m256i parts2 = scaledPartsOfNextPair<kWithMinuses>(w, base, textEnds, minusBytes[2]);
        const __m256i parts3 = count > 6 ? scaledPartsOfNextPair<kWithMinuses>(w, base, textEnds, minusBytes[3])
                                         : _mm256_setzero_si256();
        const __m256 interleaved =
            wideLineValues<kWithMinuses>(w, sumsOfLanes(parts0, parts1, parts2, parts3), minusBytes);
        const __m256 lineValues = _mm256_permutevar8x32_ps(interleaved, w.linesInOrder);
        if (count >= 8) {
            _mm256_storeu_ps(values, lineValues);
        } else {
            const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstLanes + 8 - count));
            _mm256_maskstore_ps(values, kept, lineValues);
        }
    }
}

// Converts the first lines of the `count` that end at the bits of `ends`, at
// most 8; returns their bits. A window's lines past the eighth are left to
// the next window, which then takes eight again: a group of eight costs
// less than a window's test of its bytes, and a part of a group nearly as
// much as a whole one.
template <bool kSigned>
LOADKVF_AVX2_INLINE std::uint64_t convertFirstLines(const Constants& c, const char* base, std::uint64_t ends,
                                                    int count, float* values) {
    if (count >= 8) {
        std::uint64_t rest = ends;
        _mm256_storeu_ps(values, eightLineValues<kSigned>(c, base, rest));
        return ends ^ rest;
    }
    convertLines<kSigned>(c, base, ends, count, values);
    return ends;
}

// Where the text of each line that ends at an LF of `newlines` ends: at its
// CR when it ends in CR LF, else at its LF. Loading 8 bytes before each text
// end then suits lines of either end, which may be mixed in a window.
LOADKVF_AVX2 std::uint64_t textEndsOfLines(std::uint64_t newlines, std::uint64_t returns) {
    const std::uint64_t newlinesAfterReturn = (returns << 1) & newlines;
    return (newlines ^ newlinesAfterReturn) | (newlinesAfterReturn >> 1);
}

// What the lines of a window hold, and so the work they need.
enum class Form {
    Digits,      // digits alone (a CR LF after each when the bits are the LFs of CR LF lines)
    Signed,      // a sign before some of them
    Wide,        // 9 or 10 digits in some, or a sign before 8 digits
};

// The lines of a window read so far: the bits they are converted from (their
// LFs, or their text ends), and their form.
struct WindowLines {
    std::uint64_t newlines = 0;  // the LFs of the lines taken
    std::uint64_t ends = 0;      // where each line's lanes end
    std::uint64_t returns = 0;   // the window's CRs, where it was looked for them
    std::ptrdiff_t base = 8;     // bytes before the window the lanes of a bit of `ends` start
    Form form = Form::Digits;
};

// The lines of a window of digits and LFs alone: up to an empty line, or a
// line of 9 digits when fewer lines stop there than at 11.
LOADKVF_AVX2_INLINE WindowLines linesOfDigits(std::uint64_t newlines) {
    const std::uint64_t ninth = plain_lines::ninthDigits(~newlines);
    const std::uint64_t emptyLines = newlines & ((newlines << 1) | 1);
    WindowLines lines;
    lines.newlines = plain_lines::newlinesBefore(newlines, emptyLines | ninth);
    if (ninth != 0) {
        const std::uint64_t wide = plain_lines::newlinesBefore(newlines, emptyLines | (ninth & (ninth << 2)));
        if (wide != lines.newlines) {
            lines.newlines = wide;
            lines.form = Form::Wide;
        }
    }
    lines.ends = lines.newlines;
    return lines;
}

// Whether the lines in `lineBytes`, whose text ends are `textEnds`, need the
// wide lines' conversion: 9 or 10 digits, or a sign before 8 digits, which
// the 8 bytes before the text end do not reach.
LOADKVF_AVX2_INLINE bool holdsWideLines(const WindowKinds& masks, std::uint64_t textEnds, std::uint64_t lineBytes) {
    const std::uint64_t signsBeforeEightDigits = (masks.signs << 9) & textEnds;
    return ((plain_lines::ninthDigits(masks.digits) | signsBeforeEightDigits) & lineBytes) != 0;
}

// The lines of a window that holds more than digits and LFs. The windows of
// CR LF lines of at most 8 digits without signs take the shorter test; the
// signs are looked for only when that does not make every line plain.
LOADKVF_AVX2_INLINE WindowLines linesOfOtherWindow(const Constants& c, __m256i low, __m256i high, std::uint64_t newlines,
                                                   std::uint64_t digits) {
    WindowKinds masks;
    masks.newlines = newlines;
    masks.digits = digits;
    masks.returns = matchesOf(low, high, c.carriageReturn);
    WindowLines lines;
    lines.returns = masks.returns;
    if ((masks.returns << 1) == masks.newlines) {
        lines.newlines = plain_lines::plainLineNewlinesAfterReturns(masks.newlines, masks.digits, masks.returns);
        if (lines.newlines == masks.newlines) {
            lines.ends = lines.newlines;
            lines.base = 9;
            return lines;
        }
    }
    masks.signs = maskOf(signsOf(c, low), signsOf(c, high));
    lines.newlines = wide_lines::wideLineNewlines(masks);
    const std::uint64_t lineBytes = plain_lines::bitsThroughHighest(lines.newlines | 1);
    lines.ends = textEndsOfLines(lines.newlines, masks.returns);
    const bool wide = holdsWideLines(masks, lines.ends, lineBytes);
    const bool withSigns = (masks.signs & lineBytes) != 0;
    lines.form = wide ? Form::Wide : withSigns ? Form::Signed : Form::Digits;
    return lines;
}

// How a loop of windows stopped: the lines wanted are done, fewer than 64
// bytes are left or a window does not start with a line taken (Done), or the
// next window is for the loop of its form, or may be a common window of LF
// or of CR LF lines.
enum class LoopStop { Done, Digits, Signed, Wide, CommonNewlines, CommonReturns };

LOADKVF_AVX2_INLINE LoopStop loopOf(Form form) {
    return form == Form::Digits ? LoopStop::Digits : form == Form::Signed ? LoopStop::Signed : LoopStop::Wide;
}

// The 64 bytes of a window and its LFs.
struct Window {
    __m256i low, high, lowNewlines, highNewlines;
    std::uint64_t newlines;
};

LOADKVF_AVX2_INLINE Window loadWindow(const Constants& c, const char* position) {
    Window window;
    window.low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position));
    window.high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + 32));
    window.lowNewlines = _mm256_cmpeq_epi8(window.low, c.newline);
    window.highNewlines = _mm256_cmpeq_epi8(window.high, c.newline);
    window.newlines = maskOf(window.lowNewlines, window.highNewlines);
    return window;
}

// Whether the window holds digits and LFs alone, the common window: no
// signs and no CRs.
LOADKVF_AVX2_INLINE bool holdsDigitsAndNewlinesAlone(const Constants& c, const Window& window) {
    const __m256i known = _mm256_and_si256(_mm256_or_si256(digitsOf(c, window.low), window.lowNewlines),
                                           _mm256_or_si256(digitsOf(c, window.high), window.highNewlines));
    return _mm256_testc_si256(known, c.allOnes) != 0;
}

// Keeps the first `left` of the lines, where fewer than 64 are wanted.
LOADKVF_AVX2_INLINE void keepFirstLines(WindowLines& lines, std::size_t left) {
    if (left < 64) {
        lines.newlines = bits::firstSetBits(lines.newlines, left);
        lines.ends = lines.base == 9 ? lines.newlines : textEndsOfLines(lines.newlines, lines.returns);
    }
}

// The lines a loop of common windows takes: lines of digits that all end
// in LF or all in CR LF, lines of up to 8 digits after an optional sign that
// all end in LF, or lines of up to 10 digits that all end in LF (wide
// lines, with the conversion of wide lines), or such lines that all end in
// CR LF.
enum class CommonLines { Newline, Return, SignedNewline, WideNewline, WideReturn, SignedWideNewline };

constexpr bool endsInReturns(CommonLines lines) {
    return lines == CommonLines::Return || lines == CommonLines::WideReturn;
}

constexpr bool isWide(CommonLines lines) {
    return lines == CommonLines::WideNewline || lines == CommonLines::WideReturn ||
           lines == CommonLines::SignedWideNewline;
}

constexpr bool takesSigns(CommonLines lines) {
    return lines == CommonLines::SignedNewline || lines == CommonLines::SignedWideNewline;
}

// What a window of common lines needs to know of the window before it
// (none before the first, which starts a line).
struct WindowBefore {
    std::uint64_t afterLastNewline = 0;  // its bytes after its last LF
    std::uint64_t trailingDigits = 0;    // the digits in a row that end it
    std::uint64_t newline = 1;           // 1 when a line starts the window: the last byte is an LF
    std::uint64_t lineEnd = 0;           // 1 when the last byte is a CR (CR LF lines)
    std::uint64_t signs = 0;             // its signs (signed lines)
    std::uint64_t minuses = 0;           // its minuses (signed wide lines)
};

// The window's bytes sorted for the test of its lines: LFs, CRs and signs
// where the lines have them, the digits, and whether every byte is one of
// these.
struct CommonWindowKinds {
    std::uint64_t newlines = 0, returns = 0, signs = 0, minuses = 0, digits = 0;
    bool known = false;
};

template <CommonLines kLines>
LOADKVF_AVX2_INLINE CommonWindowKinds kindsOfCommonWindow(const Constants& c, const Window& bytes) {
    CommonWindowKinds kinds;
    kinds.newlines = bytes.newlines;
    if (kLines == CommonLines::Newline || kLines == CommonLines::WideNewline) {
        kinds.known = holdsDigitsAndNewlinesAlone(c, bytes);
        kinds.digits = ~kinds.newlines;
        return kinds;
    }
    const __m256i lowOthers = endsInReturns(kLines) ? _mm256_cmpeq_epi8(bytes.low, c.carriageReturn)
                                                    : signsOf(c, bytes.low);
    const __m256i highOthers = endsInReturns(kLines) ? _mm256_cmpeq_epi8(bytes.high, c.carriageReturn)
                                                     : signsOf(c, bytes.high);
    const __m256i lowKnown = _mm256_or_si256(digitsOf(c, bytes.low), _mm256_or_si256(bytes.lowNewlines, lowOthers));
    const __m256i highKnown =
        _mm256_or_si256(digitsOf(c, bytes.high), _mm256_or_si256(bytes.highNewlines, highOthers));
    kinds.known = _mm256_testc_si256(_mm256_and_si256(lowKnown, highKnown), c.allOnes) != 0;
    const std::uint64_t others = maskOf(lowOthers, highOthers);
    (endsInReturns(kLines) ? kinds.returns : kinds.signs) = others;
    kinds.digits = ~(kinds.newlines | others);
    if (kLines == CommonLines::SignedWideNewline) {
        kinds.minuses = matchesOf(bytes.low, bytes.high, c.minus);
    }
    return kinds;
}

// Whether the window holds common lines alone, its bytes sorted in `kinds`:
// no line empty, no digit in a row past the lines' most (8, or 10 for wide
// lines; in the window or across its first byte; a window without a line
// end has one); for CR LF lines each CR just before an LF and each LF just
// after one; for signed lines each sign at a line's start before a digit,
// and for signed lines of up to 8 digits none before 8 digits (the 8 bytes
// before the LF would leave it out); for wide lines a wide line among them.
template <CommonLines kLines>
LOADKVF_AVX2_INLINE bool holdsCommonLinesAlone(const CommonWindowKinds& kinds, const WindowBefore& before) {
    const std::uint64_t newlines = kinds.newlines;
    const std::uint64_t lineStarts = (newlines << 1) | before.newline;
    const std::uint64_t emptyLines = (endsInReturns(kLines) ? kinds.returns : newlines) & lineStarts;
    constexpr unsigned kMostDigits = isWide(kLines) ? 10 : 8;
    const std::uint64_t pastMost = isWide(kLines) ? wide_lines::eleventhDigits(kinds.digits)
                                                  : plain_lines::ninthDigits(kinds.digits);
    const bool digitPastMost = pastMost != 0 || before.trailingDigits + _tzcnt_u64(~kinds.digits) > kMostDigits;
    bool formKept = true;
    if (endsInReturns(kLines)) {
        formKept = ((kinds.returns << 1) | before.lineEnd) == newlines;
    }
    if (takesSigns(kLines)) {
        // A sign in the last byte has its digit in the next window's first.
        const std::uint64_t digitAfter = (kinds.digits >> 1) | (std::uint64_t{1} << 63);
        const bool digitAfterSignBefore = (before.signs >> 63) == 0 || (kinds.digits & 1) != 0;
        formKept = (kinds.signs & ~(lineStarts & digitAfter)) == 0 && digitAfterSignBefore;
    }
    if (kLines == CommonLines::SignedNewline) {
        const std::uint64_t signsBeforeEightDigits = ((kinds.signs << 9) | (before.signs >> 55)) & newlines;
        formKept = formKept && signsBeforeEightDigits == 0;
    }
    if (isWide(kLines)) {
        // A window without a wide line (9 or 10 digits, or a sign before 8)
        // is left to the loops of plain lines, which convert it for less.
        const std::uint64_t wideLines = plain_lines::ninthDigits(kinds.digits) | ((kinds.signs << 9) & newlines);
        formKept = formKept && wideLines != 0;
    }
    return kinds.known && formKept && emptyLines == 0 && !digitPastMost;
}

// The loop of the common windows: common lines, and more lines wanted than
// a window holds, so that every LF of a window ends a line taken with no
// test of a line's place or of the count. The windows follow each other 64
// bytes apart, so that the next one's place waits on no byte of this one: a
// line is the window's whose LF it holds, and is converted from the 8 bytes
// before its LF (or its CR), which may lie in the window before. Returns at
// the first window that is not one, `position` at the start of the first
// line not converted.
template <CommonLines kLines>
LOADKVF_AVX2_INLINE void convertCommonWindows(const Constants& c, const WideConstants* w, const char*& position,
                                              const char* end, std::size_t& left, float*& out) {
    if (end - position < 64) {
        return;
    }
    const char* const lastWindow = end - 64;
    const char* window = position;
    WindowBefore before;
    while (left >= 64 && window <= lastWindow) {
        const CommonWindowKinds kinds = kindsOfCommonWindow<kLines>(c, loadWindow(c, window));
        if (!holdsCommonLinesAlone<kLines>(kinds, before)) {
            break;
        }
        const auto count = static_cast<int>(_mm_popcnt_u64(kinds.newlines));
        constexpr std::ptrdiff_t kBase = kLines == CommonLines::Return ? 9 : 8;
        if (kLines == CommonLines::SignedWideNewline && (kinds.minuses | before.minuses) != 0) {
            // The line of the window's first LF may have its "-" in the
            // window before.
            convertWideLines<true>(*w, window, kinds.newlines, count, out);
        } else if (isWide(kLines)) {
            // The 16 bytes before each LF, or before its CR.
            convertWideLines<false>(*w, window - (kLines == CommonLines::WideReturn ? 1 : 0), kinds.newlines, count,
                                    out);
        } else {
            constexpr bool kPairs = kLines == CommonLines::Return || kLines == CommonLines::SignedNewline;
            convertLines<kLines == CommonLines::SignedNewline, kPairs>(c, window - kBase, kinds.newlines, count, out);
        }
        out += count;
        left -= static_cast<std::size_t>(count);
        before.afterLastNewline = _lzcnt_u64(kinds.newlines);
        before.trailingDigits = _lzcnt_u64(~kinds.digits);
        before.newline = kinds.newlines >> 63;
        before.lineEnd = kinds.returns >> 63;
        before.signs = kinds.signs;
        before.minuses = kinds.minuses;
        window += 64;
    }
    position = window - before.afterLastNewline;
}

// Where a loop of windows left off.
struct LoopEnd {
    const char* position;
    std::size_t left;
    float* out;
    LoopStop stop;
};

// Kept out of the loop of lines of digits, whose registers it would crowd.
#if defined(__GNUC__) || defined(__clang__)
#define LOADKVF_OUT_OF_LINE __attribute__((noinline))
#else
#define LOADKVF_OUT_OF_LINE __declspec(noinline)
#endif

// The loop of the common windows, out of line with vectors of its own, read
// from memory where they are used (as the instructions' memory operands):
// the optimizer then keeps no vector in a register across a window, and
// makes none again in each. It is taken after a window of LF lines of
// digits or of CR LF lines of digits (LoopStop::CommonNewlines,
// CommonReturns), and by the loop of signed lines at its start.
template <CommonLines kLines>
LOADKVF_AVX2 LOADKVF_OUT_OF_LINE LoopEnd convertCommonWindowsOutOfLine(const char* position, const char* end,
                                                                      std::size_t left, float* out) {
    const Constants constants = makeConstants();
    convertCommonWindows<kLines>(*inMemory(&constants), nullptr, position, end, left, out);
    return LoopEnd{position, left, out, LoopStop::Digits};
}

// The same for wide lines of digits, with the vectors of their conversion.
template <CommonLines kLines>
LOADKVF_AVX2 LOADKVF_OUT_OF_LINE LoopEnd convertCommonWideWindowsOf(const char* position, const char* end,
                                                                   std::size_t left, float* out) {
    const Constants constants = makeConstants();
    const WideConstants wideConstants = makeWideConstants();
    convertCommonWindows<kLines>(*inMemory(&constants), inMemory(&wideConstants), position, end, left, out);
    return LoopEnd{position, left, out, LoopStop::Digits};
}

// LF lines, and where the first window holds none, CR LF lines, then signed
// LF lines.
LOADKVF_AVX2 LoopEnd convertCommonWideWindows(const char* position, const char* end, std::size_t left, float* out) {
    const LoopEnd newlines = convertCommonWideWindowsOf<CommonLines::WideNewline>(position, end, left, out);
    if (newlines.position != position) {
        return newlines;
    }
    const LoopEnd returns = convertCommonWideWindowsOf<CommonLines::WideReturn>(position, end, left, out);
    if (returns.position != position) {
        return returns;
    }
    return convertCommonWideWindowsOf<CommonLines::SignedWideNewline>(position, end, left, out);
}

// The loop of lines of digits: converts their windows from `position` on,
// moving it, `out` and `left`, until the lines wanted are done, fewer than
// 64 bytes are left, a window does not start with a line taken (Done), or a
// window is for the loop of another form, or after a window of lines of
// digits with LF alone or with CR LF alone, when more than a window's lines
// are wanted, for the loop of common windows (not before its first window,
// which is often one of other lines: the converter is asked again after each
// odd line). Inline, without a call, so that its vectors stay in registers.
LOADKVF_AVX2_INLINE LoopStop convertDigitWindows(const Constants& c, const char*& position, const char* end,
                                                 std::size_t& left, float*& out) {
    while (left > 0 && end - position >= 64) {
        const Window window = loadWindow(c, position);
        const bool digitsAlone = holdsDigitsAndNewlinesAlone(c, window);
        WindowLines lines = digitsAlone ? linesOfDigits(window.newlines)
                                        : linesOfOtherWindow(c, window.low, window.high, window.newlines,
                                                             maskOf(digitsOf(c, window.low), digitsOf(c, window.high)));
        if (lines.form != Form::Digits) {
            return loopOf(lines.form);
        }
        if (lines.newlines == 0) {
            return LoopStop::Done;
        }
        keepFirstLines(lines, left);
        const auto count = static_cast<int>(_mm_popcnt_u64(lines.newlines));
        convertLines<false>(c, position - lines.base, lines.ends, count, out);
        out += count;
        left -= static_cast<std::size_t>(count);
        position += 64 - _lzcnt_u64(lines.newlines);
        if (left >= 64 && (digitsAlone || lines.base == 9)) {
            return digitsAlone ? LoopStop::CommonNewlines : LoopStop::CommonReturns;
        }
    }
    return LoopStop::Done;
}

// The loop of signed lines, and of lines of digits with mixed ends, the
// same way, until a window of digits and LFs alone (left to the loop of
// lines of digits) or of wide lines. Each window gives at most 8 lines
// (convertFirstLines).
LOADKVF_AVX2_INLINE LoopStop convertSignedWindowsInLine(const Constants& c, const char*& position, const char* end,
                                                        std::size_t& left, float*& out) {
    while (left > 0 && end - position >= 64) {
        const Window window = loadWindow(c, position);
        const std::uint64_t digits = maskOf(digitsOf(c, window.low), digitsOf(c, window.high));
        if ((digits | window.newlines) == ~std::uint64_t{0}) {
            return LoopStop::Digits;  // digits and LFs alone
        }
        WindowLines lines = linesOfOtherWindow(c, window.low, window.high, window.newlines, digits);
        if (lines.form == Form::Wide) {
            return LoopStop::Wide;
        }
        if (lines.newlines == 0) {
            return LoopStop::Done;
        }
        keepFirstLines(lines, left);
        const auto count = static_cast<int>(_mm_popcnt_u64(lines.newlines));
        const std::uint64_t converted = lines.form == Form::Signed
                                            ? convertFirstLines<true>(c, position - lines.base, lines.ends, count, out)
                                            : convertFirstLines<false>(c, position - lines.base, lines.ends, count, out);
        const auto taken = count < 8 ? count : 8;
        out += taken;
        left -= static_cast<std::size_t>(taken);
        // Past the LF of the last line converted: its bit is at its LF, or at
        // the CR before it.
        const auto lastEnd = static_cast<unsigned>(63 - _lzcnt_u64(converted));
        position += lastEnd + 1 + ((lines.returns >> lastEnd) & 1);
    }
    return LoopStop::Done;
}

// The loop of signed lines, out of line with vectors of its own.
LOADKVF_AVX2 LOADKVF_OUT_OF_LINE LoopEnd convertSignedWindows(const char* position, const char* end, std::size_t left,
                                                             float* out) {
    const LoopEnd common = convertCommonWindowsOutOfLine<CommonLines::SignedNewline>(position, end, left, out);
    position = common.position;
    left = common.left;
    out = common.out;
    const Constants c = makeConstants();
    const LoopStop stop = convertSignedWindowsInLine(c, position, end, left, out);
    return LoopEnd{position, left, out, stop};
}

// The loop of wide lines: converts the wide lines of the window at
// `position` (the caller's: whatever else it holds), and of the windows
// after it until one whose lines are not wide but for signs (left to the
// loop of lines of digits) or that does not start with a wide line. Out of
// line, with masks and vectors of its own.
LOADKVF_AVX2 LOADKVF_OUT_OF_LINE LoopEnd convertWideWindows(const char* position, const char* end, std::size_t left,
                                                           float* out) {
    const LoopEnd common = convertCommonWideWindows(position, end, left, out);
    position = common.position;
    left = common.left;
    out = common.out;
    if (left == 0 || end - position < 64) {
        return LoopEnd{position, left, out, LoopStop::Done};
    }
    const Constants c = makeConstants();
    const WideConstants constants = makeWideConstants();
    const WideConstants& w = *inMemory(&constants);
    for (bool first = true;; first = false) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + 32));
        WindowKinds masks;
        masks.newlines = matchesOf(low, high, c.newline);
        masks.digits = maskOf(digitsOf(c, low), digitsOf(c, high));
        std::uint64_t newlines = 0;
        std::uint64_t textEnds = 0;
        bool withMinuses = false;
        if ((masks.digits | masks.newlines) == ~std::uint64_t{0}) {
            // Digits and LFs alone: no sign, no CR.
            const std::uint64_t eightDigits = wide_lines::eightDigitRuns(masks.digits);
            if (!first && (eightDigits & (masks.digits << 8)) == 0) {
                return LoopEnd{position, left, out, LoopStop::Digits};  // no ninth digit
            }
            const std::uint64_t emptyLines = masks.newlines & ((masks.newlines << 1) | 1);
            newlines = plain_lines::newlinesBefore(masks.newlines, emptyLines | (eightDigits & (eightDigits << 3)));
            if (left < 64) {
                newlines = bits::firstSetBits(newlines, left);
            }
            textEnds = newlines;
        } else {
            masks.returns = matchesOf(low, high, c.carriageReturn);
            masks.minuses = matchesOf(low, high, c.minus);
            masks.signs = masks.minuses | matchesOf(low, high, c.plus);
            newlines = wide_lines::wideLineNewlines(masks);
            if (left < 64) {
                newlines = bits::firstSetBits(newlines, left);
            }
            textEnds = textEndsOfLines(newlines, masks.returns);
            const std::uint64_t lineBytes = plain_lines::bitsThroughHighest(newlines | 1);
            if (!first && !holdsWideLines(masks, textEnds, lineBytes)) {
                return LoopEnd{position, left, out, LoopStop::Digits};
            }
            withMinuses = (masks.minuses & lineBytes) != 0;
        }
        if (newlines == 0) {
            return LoopEnd{position, left, out, LoopStop::Done};
        }
        const auto lines = static_cast<int>(_mm_popcnt_u64(newlines));
        if (withMinuses) {
            convertWideLines<true>(w, position, textEnds, lines, out);
        } else {
            convertWideLines<false>(w, position, textEnds, lines, out);
        }
        out += lines;
        left -= static_cast<std::size_t>(lines);
        position += 64 - _lzcnt_u64(newlines);
        if (left == 0 || end - position < 64) {
            return LoopEnd{position, left, out, LoopStop::Done};
        }
    }
}

LOADKVF_AVX2 PlainLines convertPlainLinesAvx2(const char* position, const char* end, std::size_t most,
                                              float* values) {
    const char* const start = position;
    std::size_t count = 0;
    // The first lines one at a time, until the 16 bytes before a line's text
    // end lie in the range. (A copy of `position` is moved, so that the
    // loop's own stays in a register.)
    while (position - start < 16) {
        const char* next = position;
        if (count == most || end - position < wide_lines::kLongestWideLine ||
            !wide_lines::convertOneWideLine(next, values[count])) {
            return PlainLines{position, count};
        }
        position = next;
        ++count;
    }
    const Constants c = makeConstants();
    std::size_t left = most - count;  // lines still wanted
    float* out = values + count;
    // Runs of windows of each form, each taken on in the window where the
    // last stopped.
    for (LoopStop next = LoopStop::Digits; next != LoopStop::Done;) {
        if (next == LoopStop::Digits) {
            next = convertDigitWindows(c, position, end, left, out);
            continue;
        }
        const LoopEnd run =
            next == LoopStop::Signed           ? convertSignedWindows(position, end, left, out)
            : next == LoopStop::Wide           ? convertWideWindows(position, end, left, out)
            : next == LoopStop::CommonNewlines ? convertCommonWindowsOutOfLine<CommonLines::Newline>(position, end, left, out)
                                               : convertCommonWindowsOutOfLine<CommonLines::Return>(position, end, left, out);
        position = run.position;
        left = run.left;
        out = run.out;
        next = run.stop;
    }
    return PlainLines{position, static_cast<std::size_t>(out - values)};
}

}  // namespace

template <>
PlainLines convertPlainLines<InstructionSet::Avx2>(const char* position, const char* end, std::size_t most,
                                                   float* values) {
    return convertPlainLinesAvx2(position, end, most, values);
}

#endif  // LOADKVF_X86_64_PATHS
