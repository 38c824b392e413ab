// What the AVX2 files that convert lines of digits share: the vectors of
// the conversion, the byte masks of a window, and the conversion of lines
// from the 8 bytes before each one's text end, four lines to a register
// (the plain line converter, and the window step's loop of short lines).
// Internal to each file that includes it, which compiles it for AVX2.
#ifndef LOADKVF_READER_CONVERT_AVX2_LINE_LANES_AVX2_H
#define LOADKVF_READER_CONVERT_AVX2_LINE_LANES_AVX2_H

#include "reader/instruction_set_targets.h"

#if LOADKVF_X86_64_PATHS

#include <immintrin.h>

#include <cstdint>

namespace {

LOADKVF_DEFINE_IN_REGISTER(inline LOADKVF_AVX2, __m256i)

// The vectors the conversion of lines of digits uses, made once and kept in
// registers.
struct Constants {
    __m256i newline, carriageReturn, digitShift, digitLimit, zero, one, allOnes;
    __m256i reverse;  // each 8-byte lane reversed
    __m256i onesAndTens, onesAndHundreds, onesAndTenThousands;
    __m256i minus, plus;  // for the signed lines alone
};

inline LOADKVF_AVX2 Constants makeConstants() {
    Constants c;
    c.newline = inRegister(_mm256_set1_epi8('\n'));
    c.carriageReturn = inRegister(_mm256_set1_epi8('\r'));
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
    c.minus = inRegister(_mm256_set1_epi8('-'));
    c.plus = inRegister(_mm256_set1_epi8('+'));
    return c;
}

// Lanes 0 to `count` - 1 of 8 set: from 8 - count on in this table.
constexpr std::int32_t kFirstLanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// Bit i for byte i of the 64 bytes in `low` and `high`.
inline LOADKVF_AVX2 std::uint64_t maskOf(__m256i lowMatches, __m256i highMatches) {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(lowMatches));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(highMatches));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

inline LOADKVF_AVX2 std::uint64_t matchesOf(__m256i low, __m256i high, __m256i byte) {
    return maskOf(_mm256_cmpeq_epi8(low, byte), _mm256_cmpeq_epi8(high, byte));
}

// Adding 0x50 takes the digits 0x30..0x39 to 0x80..0x89, the lowest signed
// bytes, and every other byte above them.
inline LOADKVF_AVX2 __m256i digitsOf(const Constants& c, __m256i bytes) {
    return _mm256_cmpgt_epi8(c.digitLimit, _mm256_add_epi8(bytes, c.digitShift));
}

inline LOADKVF_AVX2 __m256i signsOf(const Constants& c, __m256i bytes) {
    return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, c.minus), _mm256_cmpeq_epi8(bytes, c.plus));
}

#if defined(__GNUC__) || defined(__clang__)

// TZCNT as it is: the compilers clear the destination before each one (a
// false dependency of some older processors), an instruction a line here.
inline LOADKVF_AVX2 std::uint64_t trailingZeros(std::uint64_t word) {
    std::uint64_t count = 0;
    __asm__("tzcnt %1, %0" : "=r"(count) : "r"(word) : "cc");
    return count;
}

// The vectors at `constants`, read from memory where they are used: the
// optimizer neither keeps them in registers nor makes them again.
template <class Vectors>
const Vectors* inMemory(const Vectors* constants) {
    __asm__("" : "+r"(constants) : : "memory");
    return constants;
}

#else

inline std::uint64_t trailingZeros(std::uint64_t word) { return _tzcnt_u64(word); }

template <class Vectors>
const Vectors* inMemory(const Vectors* constants) {
    return constants;
}

#endif

// Where the 8 bytes before the text end of the line at the lowest bit of
// `ends` start, and that bit taken off: `base` (8, or 9 when the bits are
// the LFs of CR LF lines, bytes before the window) plus the bit's place.
// Past the last line (no bit left) it gives the window's last 8 bytes,
// converted and not stored.
inline LOADKVF_AVX2 const char* nextLineLoad(const char* base, std::uint64_t& ends) {
    const std::uint64_t end = trailingZeros(ends);  // 64 when none is left
    ends = _blsr_u64(ends);
    return base + end;
}

// Two lines' 8 bytes in one register.
inline LOADKVF_AVX2 __m128i loadPair(const char* first, const char* second) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(second)));
}

// Four lines' 8 bytes in one register: the first two in the low 128 bits.
LOADKVF_AVX2_INLINE __m256i joinPairs(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The next two lines of `ends` (taken off) in one register. (Each line
// named: the order of a call's arguments is not the order of their
// evaluation.)
LOADKVF_AVX2_INLINE __m128i loadNextPair(const char* base, std::uint64_t& ends) {
    const char* const first = nextLineLoad(base, ends);
    const char* const second = nextLineLoad(base, ends);
    return loadPair(first, second);
}

// Four lines as numbers, one 64-bit lane a line: its last four digits and
// the four before them (two 32-bit numbers), and with kSigned its "-" (the
// sum of its bytes, 255 for a "-").
struct FourLineNumbers {
    __m256i halves, minus;
};

template <bool kSigned>
LOADKVF_AVX2_INLINE FourLineNumbers numbersOfLines(const Constants& c, __m256i lanes) {
    // Each lane reversed: its first byte the line's last digit. The bytes
    // before the lane's first LF are the line's own: its digits and maybe its
    // sign, which less '0' saturates to 0. All 8 are when none is an LF.
    const __m256i reversed = _mm256_shuffle_epi8(lanes, c.reverse);
    const __m256i newlines = _mm256_cmpeq_epi8(reversed, c.newline);
    const __m256i own = _mm256_andnot_si256(newlines, _mm256_sub_epi64(newlines, c.one));
    const __m256i text = _mm256_and_si256(reversed, own);
    FourLineNumbers numbers;
    numbers.halves = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_subs_epu8(text, c.zero), c.onesAndTens),
                                       c.onesAndHundreds);
    numbers.minus = kSigned ? _mm256_sad_epu8(_mm256_cmpeq_epi8(text, c.minus), _mm256_setzero_si256())
                            : _mm256_setzero_si256();
    return numbers;
}

// The values of the lines of `first` (lines 0, 1, 4, 5) and `second` (2, 3,
// 6, 7) as 32-bit integers in order, packing the two after the first
// multiply-adds; with kSigned, those with a "-" negated ("-0" gives +0).
template <bool kSigned>
LOADKVF_AVX2_INLINE __m256i valuesOfLines(const Constants& c, const FourLineNumbers& first,
                                          const FourLineNumbers& second) {
    const __m256i magnitudes =
        _mm256_madd_epi16(_mm256_packs_epi32(first.halves, second.halves), c.onesAndTenThousands);
    if (!kSigned) {
        return magnitudes;
    }
    const __m256i negative =
        _mm256_cmpgt_epi32(_mm256_packs_epi32(first.minus, second.minus), _mm256_setzero_si256());
    return _mm256_sub_epi32(_mm256_xor_si256(magnitudes, negative), negative);
}

// The values of the next eight lines of `ends` (taken off).
template <bool kSigned>
LOADKVF_AVX2_INLINE __m256 eightLineValues(const Constants& c, const char* base, std::uint64_t& ends) {
    const __m128i lines01 = loadNextPair(base, ends);
    const __m128i lines23 = loadNextPair(base, ends);
    const __m128i lines45 = loadNextPair(base, ends);
    const __m128i lines67 = loadNextPair(base, ends);
    const FourLineNumbers first = numbersOfLines<kSigned>(c, joinPairs(lines01, lines45));
    const FourLineNumbers second = numbersOfLines<kSigned>(c, joinPairs(lines23, lines67));
    return _mm256_cvtepi32_ps(valuesOfLines<kSigned>(c, first, second));
}

// The same for the next four lines, in one register.
template <bool kSigned>
LOADKVF_AVX2_INLINE __m128 fourLineValues(const Constants& c, const char* base, std::uint64_t& ends) {
    const __m128i lines01 = loadNextPair(base, ends);
    const __m128i lines23 = loadNextPair(base, ends);
    const FourLineNumbers numbers = numbersOfLines<kSigned>(c, joinPairs(lines01, lines23));
    // Packed with itself: lines 0 and 1 in the low half, 2 and 3 in the high one.
    const __m256i values = valuesOfLines<kSigned>(c, numbers, numbers);
    return _mm_cvtepi32_ps(_mm256_castsi256_si128(_mm256_permute4x64_epi64(values, 0x08)));
}

// The same for the next two lines, in the low half of one register.
template <bool kSigned>
LOADKVF_AVX2_INLINE __m128 twoLineValues(const Constants& c, const char* base, std::uint64_t& ends) {
    const FourLineNumbers numbers = numbersOfLines<kSigned>(c, _mm256_castsi128_si256(loadNextPair(base, ends)));
    return _mm_cvtepi32_ps(_mm256_castsi256_si128(valuesOfLines<kSigned>(c, numbers, numbers)));
}

// Converts the `count` lines that end at the bits of `ends`: eight at a
// time, the last four or fewer four at a time, or with kPairs two at a time
// when they are two or one (lines of 7 bytes or more, CR LF or signed, leave
// one or two past a group of eight in most windows). Inline in each caller,
// so that the lines' loop keeps its vectors in registers.
template <bool kSigned, bool kPairs = false>
LOADKVF_AVX2_INLINE void convertLines(const Constants& c, const char* base, std::uint64_t ends, int count,
                                      float* values) {
    for (int groups = count / 8; groups > 0; --groups, values += 8) {
        _mm256_storeu_ps(values, eightLineValues<kSigned>(c, base, ends));
    }
    const int rest = count % 8;
    if (rest > 4) {
        const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstLanes + 8 - rest));
        _mm256_maskstore_ps(values, kept, eightLineValues<kSigned>(c, base, ends));
    } else if (kPairs && rest > 0 && rest <= 2) {
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstLanes + 8 - rest));
        _mm_maskstore_ps(values, kept, twoLineValues<kSigned>(c, base, ends));
    } else if (rest > 0) {
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstLanes + 8 - rest));
        _mm_maskstore_ps(values, kept, fourLineValues<kSigned>(c, base, ends));
    }
}

}  // namespace

#endif  // LOADKVF_X86_64_PATHS

#endif  // LOADKVF_READER_CONVERT_AVX2_LINE_LANES_AVX2_H
