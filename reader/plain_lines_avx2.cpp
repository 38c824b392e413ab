// Plain value lines with AVX2: a 64-byte window's bytes are sorted by kind
// into bit masks, which tell its plain lines. The 8 bytes before each line's
// text end are loaded into one 64-bit lane, four lines to a register; in each
// lane the bytes after the last LF are the line's digits (a "-" counts as 0),
// combined by multiply-adds eight lines at a time. Signs are set after.
//
// Compiled with the normal flags: the functions carry their own target (GCC,
// Clang), and run only where bestInstructionSet() reports AVX2.
#include "reader/plain_lines.h"

#if LOADKVF_X86_64_PATHS

#include <immintrin.h>

#include "reader/plain_lines_words.h"

#if defined(__GNUC__) || defined(__clang__)
#define LOADKVF_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))
#else
#define LOADKVF_AVX2
#endif

namespace {

using plain_lines::WindowMasks;

// Bit i for byte i of the 64 bytes in `low` and `high`.
LOADKVF_AVX2 std::uint64_t maskOf(__m256i lowMatches, __m256i highMatches) {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(lowMatches));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(highMatches));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

LOADKVF_AVX2 std::uint64_t matchesOf(__m256i low, __m256i high, char c) {
    const __m256i byte = _mm256_set1_epi8(c);
    return maskOf(_mm256_cmpeq_epi8(low, byte), _mm256_cmpeq_epi8(high, byte));
}

// Adding 0x50 takes the digits 0x30..0x39 to 0x80..0x89, the lowest signed
// bytes, and every other byte above them.
LOADKVF_AVX2 __m256i digitsOf(__m256i bytes) {
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(-118), _mm256_add_epi8(bytes, _mm256_set1_epi8(0x50)));
}

// The LFs of the plain lines the window starts with. The CRs and minuses are
// looked for only when the digits and LFs alone do not make every line plain.
LOADKVF_AVX2 std::uint64_t windowPlainLineNewlines(const char* window, WindowMasks& masks) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
    masks.newlines = matchesOf(low, high, '\n');
    masks.digits = maskOf(digitsOf(low), digitsOf(high));
    const std::uint64_t newlines = plain_lines::plainLineNewlinesWithoutSigns(masks.newlines, masks.digits);
    if (newlines == masks.newlines) {
        return newlines;
    }
    masks.returns = matchesOf(low, high, '\r');
    masks.minuses = matchesOf(low, high, '-');
    return plain_lines::plainLineNewlines(masks);
}

// Which of the lines end in CR LF: none, all, or some.
enum class Returns { None, All, Some };

// Where the 8 bytes before the text end of the line at the lowest LF of
// `newlines` start, and that LF taken off. Past the last line (no LF left)
// it gives the window's last 8 bytes, converted and not stored.
template <Returns kReturns>
LOADKVF_AVX2 const char* nextLineLoad(const char* window, std::uint64_t& newlines, std::uint64_t newlinesAfterReturn) {
    const std::uint64_t newline = _tzcnt_u64(newlines);  // 64 when none is left
    newlines = _blsr_u64(newlines);
    if (kReturns == Returns::All) {
        return window + newline - 9;
    }
    if (kReturns == Returns::Some) {
        return window + (newline - 8 - ((newlinesAfterReturn >> (newline & 63)) & 1));
    }
    return window + newline - 8;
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
LOADKVF_AVX2 __m256i valuesOfHalves(__m256i lanes) {
    // Each lane reversed: its first byte the line's last digit.
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m256i reversed = _mm256_shuffle_epi8(lanes, reverse);
    // The bytes before the lane's first LF are the line's own: its digits and
    // maybe its "-", which less '0' saturates to 0. All 8 are when none is an LF.
    const __m256i newlines = _mm256_cmpeq_epi8(reversed, _mm256_set1_epi8('\n'));
    const __m256i own = _mm256_andnot_si256(newlines, _mm256_sub_epi64(newlines, _mm256_set1_epi64x(1)));
    const __m256i digits = _mm256_and_si256(_mm256_subs_epu8(reversed, _mm256_set1_epi8('0')), own);
    const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x0A01));  // 1 and 10
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00640001));                 // 1 and 100
}

// The halves of lines 0, 1, 4, 5 (in `first`) and 2, 3, 6, 7 (in `second`)
// joined: the eight values in order.
LOADKVF_AVX2 __m256 joinHalves(__m256i first, __m256i second) {
    const __m256i packed = _mm256_packs_epi32(first, second);
    return _mm256_cvtepi32_ps(_mm256_madd_epi16(packed, _mm256_set1_epi32(0x27100001)));  // 1 and 10000
}

LOADKVF_AVX2 void storeFirst(float* values, __m256 lanes, int count) {
    if (count >= 8) {
        _mm256_storeu_ps(values, lanes);
    } else {
        const __m256i kept = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_maskstore_ps(values, kept, lanes);
    }
}

LOADKVF_AVX2 void storeFirst(float* values, __m128 lanes, int count) {
    const __m128i kept = _mm_cmpgt_epi32(_mm_set1_epi32(count), _mm_setr_epi32(0, 1, 2, 3));
    _mm_maskstore_ps(values, kept, lanes);
}

// Converts the `count` plain lines that end at the LFs of `newlines`, eight
// at a time, the last four or fewer four at a time. (Each lane is named, so
// that the compilers keep the addresses in registers.)
template <Returns kReturns>
LOADKVF_AVX2 void convertWindowLines(const char* window, std::uint64_t newlines, std::uint64_t newlinesAfterReturn,
                                     int count, float* values) {
    int line = 0;
    for (; count - line > 4; line += 8) {
        const char* const lane0 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const char* const lane1 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const char* const lane2 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const char* const lane3 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const char* const lane4 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const char* const lane5 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const char* const lane6 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const char* const lane7 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const __m256i first = joinPairs(loadPair(lane0, lane1), loadPair(lane4, lane5));
        const __m256i second = joinPairs(loadPair(lane2, lane3), loadPair(lane6, lane7));
        storeFirst(values + line, joinHalves(valuesOfHalves(first), valuesOfHalves(second)), count - line);
    }
    if (line < count) {
        const char* const lane0 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const char* const lane1 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const char* const lane2 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const char* const lane3 = nextLineLoad<kReturns>(window, newlines, newlinesAfterReturn);
        const __m256i halves = valuesOfHalves(joinPairs(loadPair(lane0, lane1), loadPair(lane2, lane3)));
        const __m256i joined = _mm256_madd_epi16(_mm256_packs_epi32(halves, halves), _mm256_set1_epi32(0x27100001));
        const __m256i inOrder = _mm256_permute4x64_epi64(joined, 0x08);  // lines 0, 1 from the low half, 2, 3 from the high
        storeFirst(values + line, _mm_cvtepi32_ps(_mm256_castsi256_si128(inOrder)), count - line);
    }
}

// Negates the values of the lines that start with "-". 0 - v keeps "-0" at +0.
LOADKVF_AVX2 void setSigns(std::uint64_t minuses, std::uint64_t newlines, float* values) {
    for (; minuses != 0; minuses = _blsr_u64(minuses)) {
        const auto line = _mm_popcnt_u64(_bzhi_u64(newlines, static_cast<unsigned>(_tzcnt_u64(minuses))));
        values[line] = 0.0f - values[line];
    }
}

// Converts the lines that end at the LFs of `newlines` (not 0), `count` of them.
LOADKVF_AVX2 void convertWindow(const char* window, const WindowMasks& masks, std::uint64_t newlines, int count,
                                float* values) {
    const std::uint64_t newlinesAfterReturn = (masks.returns << 1) & newlines;
    if (newlinesAfterReturn == 0) {
        convertWindowLines<Returns::None>(window, newlines, newlinesAfterReturn, count, values);
    } else if (newlinesAfterReturn == newlines) {
        convertWindowLines<Returns::All>(window, newlines, newlinesAfterReturn, count, values);
    } else {
        convertWindowLines<Returns::Some>(window, newlines, newlinesAfterReturn, count, values);
    }
    if (masks.minuses != 0) {
        const std::uint64_t minuses = masks.minuses & plain_lines::bitsThroughHighest(newlines);
        if (minuses != 0) {
            setSigns(minuses, newlines, values);
        }
    }
}

LOADKVF_AVX2 PlainLines convertPlainLinesAvx2(const char* position, const char* end, std::size_t most,
                                              float* values) {
    const char* const start = position;
    std::size_t count = 0;
    // The first lines one at a time, until the 8 bytes before a line's text
    // end lie in the range.
    while (position - start < 7) {
        if (count == most || end - position < plain_lines::kLongestPlainLine ||
            !plain_lines::convertOnePlainLine(position, values[count])) {
            return PlainLines{position, count};
        }
        ++count;
    }
    while (count < most && end - position >= 64) {
        WindowMasks masks;
        std::uint64_t newlines = windowPlainLineNewlines(position, masks);
        if (most - count < 64) {
            newlines = plain_lines::firstSetBits(newlines, most - count);
        }
        if (newlines == 0) {
            break;
        }
        const auto lines = static_cast<int>(_mm_popcnt_u64(newlines));
        convertWindow(position, masks, newlines, lines, values + count);
        count += static_cast<std::size_t>(lines);
        position += plain_lines::highestSetBit(newlines) + 1;
    }
    return PlainLines{position, count};
}

}  // namespace

template <>
PlainLines convertPlainLines<InstructionSet::Avx2>(const char* position, const char* end, std::size_t most,
                                                   float* values) {
    return convertPlainLinesAvx2(position, end, most, values);
}

#endif  // LOADKVF_X86_64_PATHS
