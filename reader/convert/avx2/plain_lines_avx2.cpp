// Plain value lines with AVX2: a 64-byte window's bytes are sorted by kind
// into bit masks, which tell its plain lines. The 8 bytes before each line's
// text end are loaded into one 64-bit lane, four lines to a register; in each
// lane the bytes after the last LF are the line's digits (a "-" counts as 0),
// combined by multiply-adds eight lines at a time. Signs are set after.
//
// A window whose first line is not plain but wide (a "+", 9 or 10 digits)
// starts a run of wide lines, read window by window out of the plain lines'
// loop until a window of plain lines alone: the 16 bytes before each line's
// text end, two lines to a register, give three partial numbers a line (its
// last four digits, the four before them, the two before those), which are
// scaled, summed, saturated and signed in the vector.
//
// Compiled with the normal flags: the functions carry their own target (GCC,
// Clang), and run only where bestInstructionSet() reports AVX2.
#include "reader/convert/plain_lines.h"

#include "reader/instruction_set_targets.h"

#if LOADKVF_X86_64_PATHS

#include <immintrin.h>

#include "reader/convert/plain_lines_words.h"
#include "reader/convert/wide_lines_words.h"

namespace {

LOADKVF_DEFINE_IN_REGISTER(LOADKVF_AVX2, __m256i)

// Kept out of the loop of plain lines, whose registers it would crowd.
#if defined(__GNUC__) || defined(__clang__)
#define LOADKVF_OUT_OF_LINE __attribute__((noinline))
#else
#define LOADKVF_OUT_OF_LINE __declspec(noinline)
#endif

// The vectors the conversion uses, made once.
struct Constants {
    __m256i newline, carriageReturn, minus, digitShift, digitLimit, zero, one, allOnes;
    __m256i reverse;  // each 8-byte lane reversed
    __m256i onesAndTens, onesAndHundreds, onesAndTenThousands;
};

LOADKVF_AVX2 Constants makeConstants() {
    Constants c;
    c.newline = inRegister(_mm256_set1_epi8('\n'));
    c.carriageReturn = _mm256_set1_epi8('\r');
    c.minus = _mm256_set1_epi8('-');
    c.digitShift = inRegister(_mm256_set1_epi8(0x50));
    c.digitLimit = inRegister(_mm256_set1_epi8(-118));
    c.zero = inRegister(_mm256_set1_epi8('0'));
    c.one = _mm256_set1_epi64x(1);
    c.allOnes = inRegister(_mm256_set1_epi8(-1));
    c.reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14,
                                 13, 12, 11, 10, 9, 8);
    c.onesAndTens = _mm256_set1_epi16(0x0A01);
    c.onesAndHundreds = _mm256_set1_epi32(0x00640001);
    c.onesAndTenThousands = _mm256_set1_epi32(0x27100001);
    return c;
}

// Lanes 0 to `count` - 1 of 8 set: from 8 - count on in this table.
constexpr std::int32_t kFirstLanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// Bit i for byte i of the 64 bytes in `low` and `high`.
LOADKVF_AVX2 std::uint64_t maskOf(__m256i lowMatches, __m256i highMatches) {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(lowMatches));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(highMatches));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

LOADKVF_AVX2 std::uint64_t matchesOf(__m256i low, __m256i high, __m256i byte) {
    return maskOf(_mm256_cmpeq_epi8(low, byte), _mm256_cmpeq_epi8(high, byte));
}

// Adding 0x50 takes the digits 0x30..0x39 to 0x80..0x89, the lowest signed
// bytes, and every other byte above them.
LOADKVF_AVX2 __m256i digitsOf(const Constants& c, __m256i bytes) {
    return _mm256_cmpgt_epi8(c.digitLimit, _mm256_add_epi8(bytes, c.digitShift));
}

// How the plain lines of a window end.
enum class LineEnds { Lf, CrLf, Mixed };

// The LFs of the plain lines the window starts with, and how they end, for
// a window that holds more than digits and LFs. The windows of CRLF lines
// without signs take the shorter test; the minuses are looked for only when
// that does not make every line plain.
LOADKVF_AVX2 std::uint64_t otherWindowPlainLineNewlines(const Constants& c, __m256i low, __m256i high,
                                                        WindowKinds& masks, LineEnds& ends) {
    masks.digits = maskOf(digitsOf(c, low), digitsOf(c, high));
    masks.returns = matchesOf(low, high, c.carriageReturn);
    if ((masks.returns << 1) == masks.newlines) {
        ends = LineEnds::CrLf;
        const std::uint64_t newlines =
            plain_lines::plainLineNewlinesAfterReturns(masks.newlines, masks.digits, masks.returns);
        if (newlines == masks.newlines) {
            return newlines;  // every line plain: no minus before the last LF
        }
    }
    ends = LineEnds::Mixed;
    masks.minuses = matchesOf(low, high, c.minus);
    return plain_lines::plainLineNewlines(masks);
}

#if defined(__GNUC__) || defined(__clang__)

// TZCNT as it is: the compilers clear the destination before each one (a
// false dependency of some older processors), an instruction a line here.
LOADKVF_AVX2 std::uint64_t trailingZeros(std::uint64_t word) {
    std::uint64_t count = 0;
    __asm__("tzcnt %1, %0" : "=r"(count) : "r"(word) : "cc");
    return count;
}

#else

inline std::uint64_t trailingZeros(std::uint64_t word) { return _tzcnt_u64(word); }

#endif

// Where the 8 bytes before the text end of the line at the lowest LF of
// `newlines` start, and that LF taken off: `base` (8, or 9 when the lines
// end in CR LF, bytes before the window) plus the LF's place. Past the last
// line (no LF left) it gives the window's last 8 bytes, converted and not
// stored.
LOADKVF_AVX2 const char* nextLineLoad(const char* base, std::uint64_t& newlines) {
    const std::uint64_t newline = trailingZeros(newlines);  // 64 when none is left
    newlines = _blsr_u64(newlines);
    return base + newline;
}

// Two lines' 8 bytes in one register.
LOADKVF_AVX2 __m128i loadPair(const char* first, const char* second) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(second)));
}

LOADKVF_AVX2 __m256i joinPairs(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Four lines, each as the 8 bytes before its text end, to two 32-bit numbers
// a line: its last four digits and the four before them.
LOADKVF_AVX2 __m256i valuesOfHalves(const Constants& c, __m256i lanes) {
    // Each lane reversed: its first byte the line's last digit.
    const __m256i reversed = _mm256_shuffle_epi8(lanes, c.reverse);
    // The bytes before the lane's first LF are the line's own: its digits and
    // maybe its "-", which less '0' saturates to 0. All 8 are when none is an LF.
    const __m256i newlines = _mm256_cmpeq_epi8(reversed, c.newline);
    const __m256i own = _mm256_andnot_si256(newlines, _mm256_sub_epi64(newlines, c.one));
    const __m256i digits = _mm256_and_si256(_mm256_subs_epu8(reversed, c.zero), own);
    return _mm256_madd_epi16(_mm256_maddubs_epi16(digits, c.onesAndTens), c.onesAndHundreds);
}

// Four lines from those at the LFs of `newlines` (taken off), stored up to
// `count` of them. (Each lane named: the order of a call's arguments is not
// the order of their evaluation.)
LOADKVF_AVX2_INLINE void convertFourLines(const Constants& c, const char* base, std::uint64_t& newlines, int count,
                                   float* values) {
    const char* const lane0 = nextLineLoad(base, newlines);
    const char* const lane1 = nextLineLoad(base, newlines);
    const __m128i lines01 = loadPair(lane0, lane1);
    const char* const lane2 = nextLineLoad(base, newlines);
    const char* const lane3 = nextLineLoad(base, newlines);
    const __m128i lines23 = loadPair(lane2, lane3);
    const __m256i halves = valuesOfHalves(c, joinPairs(lines01, lines23));
    const __m256i joined = _mm256_madd_epi16(_mm256_packs_epi32(halves, halves), c.onesAndTenThousands);
    // Lines 0 and 1 from the low half, 2 and 3 from the high one.
    const __m128 lineValues = _mm_cvtepi32_ps(_mm256_castsi256_si128(_mm256_permute4x64_epi64(joined, 0x08)));
    const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstLanes + 8 - count));
    _mm_maskstore_ps(values, kept, lineValues);
}

// The values of eight lines the same way. The first register holds lines
// 0, 1, 4, 5 and the second 2, 3, 6, 7, so that packing the two after the
// first multiply-adds leaves them in order.
LOADKVF_AVX2_INLINE __m256 eightLineValues(const Constants& c, const char* base, std::uint64_t& newlines) {
    const char* const lane0 = nextLineLoad(base, newlines);
    const char* const lane1 = nextLineLoad(base, newlines);
    const __m128i lines01 = loadPair(lane0, lane1);
    const char* const lane2 = nextLineLoad(base, newlines);
    const char* const lane3 = nextLineLoad(base, newlines);
    const __m128i lines23 = loadPair(lane2, lane3);
    const char* const lane4 = nextLineLoad(base, newlines);
    const char* const lane5 = nextLineLoad(base, newlines);
    const __m128i lines45 = loadPair(lane4, lane5);
    const char* const lane6 = nextLineLoad(base, newlines);
    const char* const lane7 = nextLineLoad(base, newlines);
    const __m128i lines67 = loadPair(lane6, lane7);
    const __m256i first = valuesOfHalves(c, joinPairs(lines01, lines45));
    const __m256i second = valuesOfHalves(c, joinPairs(lines23, lines67));
    return _mm256_cvtepi32_ps(_mm256_madd_epi16(_mm256_packs_epi32(first, second), c.onesAndTenThousands));
}

// Converts the `count` plain lines that end at the LFs of `newlines`: eight
// at a time, the last four or fewer four at a time. Inline in each caller,
// so that the plain lines' loop keeps its vectors in registers.
LOADKVF_AVX2_INLINE void convertWindowLines(const Constants& c, const char* base, std::uint64_t newlines, int count,
                                     float* values) {
    for (int groups = count / 8; groups > 0; --groups, values += 8) {
        _mm256_storeu_ps(values, eightLineValues(c, base, newlines));
    }
    const int rest = count % 8;
    if (rest > 4) {
        const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstLanes + 8 - rest));
        _mm256_maskstore_ps(values, kept, eightLineValues(c, base, newlines));
    } else if (rest > 0) {
        convertFourLines(c, base, newlines, rest, values);
    }
}

// Negates the values of the lines that start with "-". 0 - v keeps "-0" at +0.
LOADKVF_AVX2 void setSigns(std::uint64_t minuses, std::uint64_t newlines, float* values) {
    for (; minuses != 0; minuses = _blsr_u64(minuses)) {
        const auto line = _mm_popcnt_u64(_bzhi_u64(newlines, static_cast<unsigned>(_tzcnt_u64(minuses))));
        values[line] = 0.0f - values[line];
    }
}

// Converts the lines that end at the LFs of `newlines` (not 0), `count` of
// them; with `afterReturns` all end in CR LF. A window whose lines end both
// ways gives each line's text end (its CR, or its LF) in place of its LF.
LOADKVF_AVX2 void convertWindow(const Constants& c, const char* window, const WindowKinds& masks,
                                std::uint64_t newlines, bool afterReturns, int count, float* values) {
    convertWindowLines(c, afterReturns ? window - 9 : window - 8, newlines, count, values);
    if (masks.minuses != 0) {
        const std::uint64_t minuses = masks.minuses & plain_lines::bitsThroughHighest(newlines);
        if (minuses != 0) {
            setSigns(minuses, newlines, values);
        }
    }
}

// The vectors of the wide lines' conversion, as tables read where they are
// used (most as an instruction's memory operand), so that they take none of
// the registers the lines need.
alignas(32) constexpr std::uint32_t kNewlineBytes[8] = {0x0A0A0A0A, 0x0A0A0A0A, 0x0A0A0A0A, 0x0A0A0A0A,
                                                        0x0A0A0A0A, 0x0A0A0A0A, 0x0A0A0A0A, 0x0A0A0A0A};
alignas(32) constexpr std::uint32_t kMinusBytes[8] = {0x2D2D2D2D, 0x2D2D2D2D, 0x2D2D2D2D, 0x2D2D2D2D,
                                                      0x2D2D2D2D, 0x2D2D2D2D, 0x2D2D2D2D, 0x2D2D2D2D};
alignas(32) constexpr std::uint32_t kZeroDigitBytes[8] = {0x30303030, 0x30303030, 0x30303030, 0x30303030,
                                                          0x30303030, 0x30303030, 0x30303030, 0x30303030};
alignas(32) constexpr std::uint32_t kOnesAndTens[8] = {0x0A010A01, 0x0A010A01, 0x0A010A01, 0x0A010A01,
                                                       0x0A010A01, 0x0A010A01, 0x0A010A01, 0x0A010A01};
alignas(32) constexpr std::uint32_t kOnesAndHundreds[8] = {0x00640001, 0x00640001, 0x00640001, 0x00640001,
                                                           0x00640001, 0x00640001, 0x00640001, 0x00640001};
// Each 16-byte lane reversed (bytes 15 to 0).
alignas(32) constexpr std::uint32_t kReverseLanes[8] = {0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203,
                                                        0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203};
// The two leading digits are taken as at most 22: 22 * 10^8 + 99999999
// still fits 32 bits unsigned, and is above every limit.
alignas(32) constexpr std::uint32_t kPartLimits[8] = {0xFFFFFFFF, 0xFFFFFFFF, 22, 0, 0xFFFFFFFF, 0xFFFFFFFF, 22, 0};
alignas(32) constexpr std::uint32_t kPartScales[8] = {1, 10000, 100000000, 0, 1, 10000, 100000000, 0};
alignas(32) constexpr std::uint32_t kMostPositive[8] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF,
                                                        0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
// The lines 0 to 7 from the order sumsOfLanes leaves them in.
alignas(32) constexpr std::uint32_t kLinesInOrder[8] = {0, 4, 1, 5, 2, 6, 3, 7};

LOADKVF_AVX2_INLINE __m256i vectorOf(const std::uint32_t (&table)[8]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
}

// Two wide lines, each as the 16 bytes before its text end, one to a 128-bit
// lane, to three partial numbers a line, each scaled ([last four digits,
// the four before them times 10^4, the two before those times 10^8, 0]);
// `minusBytes` gets its sign's byte where it is a "-".
template <bool kWithMinuses>
LOADKVF_AVX2_INLINE __m256i scaledPartsOfWideLines(__m256i lanes, __m256i& minusBytes) {
    // Each lane reversed: its first byte the line's last digit.
    const __m256i reversed = _mm256_shuffle_epi8(lanes, vectorOf(kReverseLanes));
    // In each 8-byte half, the bytes before its first LF (all 8 without one);
    // the far half counts only where the near one holds no LF.
    const __m256i allOnes = _mm256_set1_epi8(-1);
    const __m256i newlines = _mm256_cmpeq_epi8(reversed, vectorOf(kNewlineBytes));
    const __m256i beforeNewline = _mm256_andnot_si256(newlines, _mm256_add_epi64(newlines, allOnes));
    const __m256i nearHalfOwn = _mm256_cmpeq_epi64(beforeNewline, allOnes);
    const __m256i own = _mm256_and_si256(beforeNewline, _mm256_unpacklo_epi64(allOnes, nearHalfOwn));
    const __m256i text = _mm256_and_si256(reversed, own);
    if (kWithMinuses) {
        minusBytes = _mm256_cmpeq_epi8(text, vectorOf(kMinusBytes));
    }
    // A sign less '0' saturates to 0, as the bytes outside the line are.
    const __m256i digits = _mm256_subs_epu8(text, vectorOf(kZeroDigitBytes));
    const __m256i parts =
        _mm256_madd_epi16(_mm256_maddubs_epi16(digits, vectorOf(kOnesAndTens)), vectorOf(kOnesAndHundreds));
    return _mm256_mullo_epi32(_mm256_min_epu32(parts, vectorOf(kPartLimits)), vectorOf(kPartScales));
}

// The 16 bytes at `low` and at `high`, one to each 128-bit lane.
LOADKVF_AVX2_INLINE __m256i loadLinePair(const char* low, const char* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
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
LOADKVF_AVX2_INLINE __m256 wideLineValues(__m256i magnitudes, const __m256i* minusBytes) {
    if (!kWithMinuses) {
        return _mm256_cvtepi32_ps(_mm256_min_epu32(magnitudes, vectorOf(kMostPositive)));
    }
    // A line's minus bytes summed (255 for its "-").
    const __m256i zero = _mm256_setzero_si256();
    const __m256i minuses =
        sumsOfLanes(_mm256_sad_epu8(minusBytes[0], zero), _mm256_sad_epu8(minusBytes[1], zero),
                    _mm256_sad_epu8(minusBytes[2], zero), _mm256_sad_epu8(minusBytes[3], zero));
    const __m256i negative = _mm256_cmpgt_epi32(minuses, zero);  // -1 for a negative line
    const __m256i clamped = _mm256_min_epu32(magnitudes, _mm256_sub_epi32(vectorOf(kMostPositive), negative));
    return _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_xor_si256(clamped, negative), negative));
}

// Converts the `count` wide lines whose text ends are the bits of
// `textEnds` in the window at `window`: eight at a time, two to a register;
// of the last group, only the registers that hold a line are worked, and its
// values are stored under a mask. Past the last line the loads take the
// window's last 16 bytes, converted and not stored.
template <bool kWithMinuses>
LOADKVF_AVX2_INLINE void convertWideLines(const char* window, std::uint64_t textEnds, int count, float* values) {
    const char* const base = window - 16;
    for (; count > 0; count -= 8, values += 8) {
        __m256i minusBytes[4] = {};
        const char* const line0 = nextLineLoad(base, textEnds);
        const char* const line1 = nextLineLoad(base, textEnds);
        const __m256i parts0 = scaledPartsOfWideLines<kWithMinuses>(loadLinePair(line0, line1), minusBytes[0]);
        const char* const line2 = nextLineLoad(base, textEnds);
        const char* const line3 = nextLineLoad(base, textEnds);
        const __m256i parts1 = scaledPartsOfWideLines<kWithMinuses>(loadLinePair(line2, line3), minusBytes[1]);
        const char* const line4 = nextLineLoad(base, textEnds);
        const char* const line5 = nextLineLoad(base, textEnds);
        const __m256i parts2 = scaledPartsOfWideLines<kWithMinuses>(loadLinePair(line4, line5), minusBytes[2]);
        __m256i parts3 = _mm256_setzero_si256();
        if (count > 6) {
            const char* const line6 = nextLineLoad(base, textEnds);
            const char* const line7 = nextLineLoad(base, textEnds);
            parts3 = scaledPartsOfWideLines<kWithMinuses>(loadLinePair(line6, line7), minusBytes[3]);
        }
        const __m256 interleaved =
            wideLineValues<kWithMinuses>(sumsOfLanes(parts0, parts1, parts2, parts3), minusBytes);
        const __m256 lineValues = _mm256_permutevar8x32_ps(interleaved, vectorOf(kLinesInOrder));
        if (count >= 8) {
            _mm256_storeu_ps(values, lineValues);
        } else {
            const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstLanes + 8 - count));
            _mm256_maskstore_ps(values, kept, lineValues);
        }
    }
}

// Where the text of each line that ends at an LF of `newlines` ends: at its
// CR when it ends in CR LF, else at its LF. Loading 8 bytes before each text
// end then suits lines of either end, which may be mixed in a window.
LOADKVF_AVX2 std::uint64_t textEndsOfLines(std::uint64_t newlines, std::uint64_t returns) {
    const std::uint64_t newlinesAfterReturn = (returns << 1) & newlines;
    return (newlines ^ newlinesAfterReturn) | (newlinesAfterReturn >> 1);
}

// Whether the window holds no wide line that is not plain: no "+" and no
// ninth digit in a row.
LOADKVF_AVX2_INLINE bool holdsPlainLinesAlone(const WindowKinds& masks) {
    return (plain_lines::ninthDigits(masks.digits) | (masks.signs & ~masks.minuses)) == 0;
}

// A run of windows of wide lines.
struct WideRun {
    const char* stop;
    std::size_t count;
};

// Converts the wide lines from the window at `position` on, up to `most`
// lines in all, until a window that does not start with a wide line or
// holds plain lines alone (left to the plain lines' loop); none when the
// first window starts with a line that is not wide. Out of line, with masks
// and vectors of its own, so that the plain lines' loop keeps its own in
// registers.
LOADKVF_AVX2 LOADKVF_OUT_OF_LINE WideRun convertWideRun(const char* position, const char* end, std::size_t most,
                                                       float* values) {
    const Constants c = makeConstants();
    std::size_t count = 0;
    for (;;) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + 32));
        WindowKinds masks;
        masks.newlines = matchesOf(low, high, c.newline);
        masks.digits = maskOf(digitsOf(c, low), digitsOf(c, high));
        std::uint64_t newlines = 0;
        int lines = 0;
        if ((masks.digits | masks.newlines) == ~std::uint64_t{0}) {
            // Digits and LFs alone: no sign, no CR.
            const std::uint64_t eightDigits = wide_lines::eightDigitRuns(masks.digits);
            if ((eightDigits & (masks.digits << 8)) == 0) {
                break;  // no ninth digit: plain lines alone
            }
            const std::uint64_t emptyLines = masks.newlines & ((masks.newlines << 1) | 1);
            newlines = plain_lines::newlinesBefore(masks.newlines, emptyLines | (eightDigits & (eightDigits << 3)));
            if (most - count < 64) {
                newlines = bits::firstSetBits(newlines, most - count);
            }
            if (newlines == 0) {
                break;
            }
            lines = static_cast<int>(_mm_popcnt_u64(newlines));
            convertWideLines<false>(position, newlines, lines, values + count);
        } else {
            masks.returns = matchesOf(low, high, c.carriageReturn);
            masks.minuses = matchesOf(low, high, c.minus);
            masks.signs = masks.minuses | matchesOf(low, high, _mm256_set1_epi8('+'));
            if (holdsPlainLinesAlone(masks)) {
                break;
            }
            newlines = wide_lines::wideLineNewlines(masks);
            if (most - count < 64) {
                newlines = bits::firstSetBits(newlines, most - count);
            }
            if (newlines == 0) {
                break;
            }
            lines = static_cast<int>(_mm_popcnt_u64(newlines));
            const std::uint64_t textEnds = textEndsOfLines(newlines, masks.returns);
            if ((masks.minuses & plain_lines::bitsThroughHighest(newlines)) != 0) {
                convertWideLines<true>(position, textEnds, lines, values + count);
            } else {
                convertWideLines<false>(position, textEnds, lines, values + count);
            }
        }
        count += static_cast<std::size_t>(lines);
        position += 64 - _lzcnt_u64(newlines);
        if (count == most || end - position < 64) {
            break;
        }
    }
    return WideRun{position, count};
}

// The plain lines' loop: converts the windows' plain lines from `position`
// on, moving it, `out` and `left`, until the lines wanted are done or fewer
// than 64 bytes are left (false), or a window does not start with a plain
// line (true, `position` at it). Inline, and without a call, so that its
// vectors stay in registers.
LOADKVF_AVX2_INLINE bool convertPlainWindows(const Constants& c, const char*& position, const char* end,
                                             std::size_t& left, float*& out) {
    while (left > 0 && end - position >= 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + 32));
        const __m256i lowNewlines = _mm256_cmpeq_epi8(low, c.newline);
        const __m256i highNewlines = _mm256_cmpeq_epi8(high, c.newline);
        WindowKinds masks;
        masks.newlines = maskOf(lowNewlines, highNewlines);
        // The common window first: digits and LFs alone, so no signs and no CRs.
        const __m256i known = _mm256_and_si256(_mm256_or_si256(digitsOf(c, low), lowNewlines),
                                               _mm256_or_si256(digitsOf(c, high), highNewlines));
        LineEnds ends = LineEnds::Lf;
        std::uint64_t newlines = _mm256_testc_si256(known, c.allOnes)
                                     ? plain_lines::plainLineNewlinesOfDigits(masks.newlines)
                                     : otherWindowPlainLineNewlines(c, low, high, masks, ends);
        if (left < 64) {
            newlines = bits::firstSetBits(newlines, left);
        }
        if (newlines == 0) {
            return true;
        }
        // Lines of both ends are converted from their text ends: one in each
        // line, so the lines and their order are the same as the LFs'.
        const std::uint64_t textEnds = ends == LineEnds::Mixed && masks.returns != 0
                                           ? textEndsOfLines(newlines, masks.returns)
                                           : newlines;
        auto lines = static_cast<int>(_mm_popcnt_u64(textEnds));
        convertWindow(c, position, masks, textEnds, ends == LineEnds::CrLf, lines, out);
        out += lines;
        left -= static_cast<std::size_t>(lines);
        position += 64 - _lzcnt_u64(newlines);
    }
    return false;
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
    // Runs of plain lines and runs of wide ones in turn, each taken on in
    // the window where the other stopped.
    while (convertPlainWindows(c, position, end, left, out)) {
        const WideRun run = convertWideRun(position, end, left, out);
        if (run.count == 0) {
            break;  // the first line is neither
        }
        out += run.count;
        left -= run.count;
        position = run.stop;
    }
    return PlainLines{position, static_cast<std::size_t>(out - values)};
}

LOADKVF_AVX2 void convertDigitRunsAvx2(const char* window, std::uint64_t runEnds, int count, float* values) {
    const Constants c = makeConstants();
    convertWindowLines(c, window - 8, runEnds, count, values);
}

}  // namespace

void convertDigitRunsWithAvx2(const char* window, std::uint64_t runEnds, int count, float* values) {
    convertDigitRunsAvx2(window, runEnds, count, values);
}

template <>
PlainLines convertPlainLines<InstructionSet::Avx2>(const char* position, const char* end, std::size_t most,
                                                   float* values) {
    return convertPlainLinesAvx2(position, end, most, values);
}

#endif  // LOADKVF_X86_64_PATHS
