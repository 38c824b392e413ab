// Plain value lines with AVX-512 (F, BW, VBMI, VBMI2): a 64-byte window's
// bytes are compared into masks, which tell its plain lines; the positions of
// their text ends (LF, or the CR of CR LF) are compressed into one register;
// each line's digits are permuted into its own 64-bit lane, sixteen lines at
// a time, and combined by multiply-adds. The last bytes of the range are
// loaded under a mask, so nothing past `end` is read.
//
// Compiled with the normal flags: the functions carry their own target (GCC,
// Clang), and run only where bestInstructionSet() reports AVX-512.
#include "reader/plain_lines.h"

#if LOADKVF_X86_64_PATHS

#include <immintrin.h>

#include "reader/plain_lines_words.h"

#if defined(__GNUC__) || defined(__clang__)
#define LOADKVF_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#else
#define LOADKVF_AVX512
#endif

namespace {

using plain_lines::kEachByte;
using plain_lines::WindowMasks;

// Every lane. (The unmasked forms of some intrinsics pass an undefined
// source that GCC 12 warns of.)
constexpr __mmask64 kAll = ~__mmask64{0};

// The window's bytes: 64 of them, or those left before `end`, the rest 0.
LOADKVF_AVX512 __m512i loadWindow(const char* position, std::ptrdiff_t left) {
    if (left >= 64) {
        return _mm512_loadu_si512(position);
    }
    return _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left)), position);
}

// 16 lines from `first` (0 or 16) on, as 8-byte lanes of their digits
// (right-aligned, 0 before them) in two registers: lines 0, 1, 4, 5, 8, 9,
// 12, 13 in one and 2, 3, 6, 7, 10, 11, 14, 15 in the other, so that packing
// the two after the first multiply-adds leaves the lines in order.
// `textEnds` holds each line's text end, line by line; `digitValues` each
// digit's value and 0 for every other byte.
LOADKVF_AVX512 __m512i lineDigits(__m512i textEnds, __m512i digitValues, __m512i lines, bool startsTheWindow) {
    const __m512i laneBytes = _mm512_set1_epi64(static_cast<long long>(0xFFFEFDFCFBFAF9F8ull));  // -8 .. -1
    const __m512i ends = _mm512_maskz_permutexvar_epi8(kAll, lines, textEnds);
    const __m512i sources = _mm512_add_epi8(ends, laneBytes);  // the 8 bytes before the text end
    // A lane keeps only the bytes after the text end of the line before (-1 for the first).
    const __mmask64 hasLineBefore = startsTheWindow ? ~__mmask64{0xFF} : ~__mmask64{0};
    const __m512i before = _mm512_mask_permutexvar_epi8(_mm512_set1_epi8(-1), hasLineBefore,
                                                        _mm512_sub_epi8(lines, _mm512_set1_epi8(1)), textEnds);
    const __mmask64 own = _mm512_cmpgt_epi8_mask(sources, before);
    return _mm512_maskz_permutexvar_epi8(own, sources, digitValues);
}

// Two 32-bit numbers a lane: its first four digits and its last four.
LOADKVF_AVX512 __m512i valuesOfHalves(__m512i digits) {
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));  // 10 and 1
    return _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));                 // 100 and 1
}

// Converts up to 16 lines from `first` (0 or 16) on and stores the first
// `count` of them; bit i of `negatives` tells line first + i starts with "-".
LOADKVF_AVX512 void convertSixteenLines(__m512i textEnds, __m512i digitValues, int first, std::uint32_t negatives,
                                        int count, float* values) {
    const __m512i inFirst = _mm512_setr_epi64(0 * kEachByte, 1 * kEachByte, 4 * kEachByte, 5 * kEachByte,
                                              8 * kEachByte, 9 * kEachByte, 12 * kEachByte, 13 * kEachByte);
    const __m512i lines = _mm512_add_epi8(inFirst, _mm512_set1_epi8(static_cast<char>(first)));
    const __m512i firstHalves = valuesOfHalves(lineDigits(textEnds, digitValues, lines, first == 0));
    const __m512i secondHalves =
        valuesOfHalves(lineDigits(textEnds, digitValues, _mm512_add_epi8(lines, _mm512_set1_epi8(2)), false));
    const __m512i packed = _mm512_packs_epi32(firstHalves, secondHalves);
    __m512i lineValues = _mm512_madd_epi16(packed, _mm512_set1_epi32(0x00012710));  // 10000 and 1
    lineValues = _mm512_mask_sub_epi32(lineValues, static_cast<__mmask16>(negatives), _mm512_setzero_si512(),
                                       lineValues);
    const auto stored = static_cast<__mmask16>(_bzhi_u32(0xFFFF, static_cast<unsigned>(count)));
    _mm512_mask_storeu_ps(values, stored, _mm512_maskz_cvtepi32_ps(0xFFFF, lineValues));
}

LOADKVF_AVX512 PlainLines convertPlainLinesAvx512(const char* position, const char* end, std::size_t most,
                                                  float* values) {
    const __m512i offsets = _mm512_setr_epi64(0x0706050403020100ll, 0x0F0E0D0C0B0A0908ll, 0x1716151413121110ll,
                                              0x1F1E1D1C1B1A1918ll, 0x2726252423222120ll, 0x2F2E2D2C2B2A2928ll,
                                              0x3736353433323130ll, 0x3F3E3D3C3B3A3938ll);
    std::size_t count = 0;
    while (count < most && position != end) {
        const std::ptrdiff_t left = end - position;
        const __m512i bytes = loadWindow(position, left);
        const __m512i digitOffsets = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
        const __mmask64 digits = _mm512_cmple_epu8_mask(digitOffsets, _mm512_set1_epi8(9));
        WindowMasks masks;
        masks.newlines = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
        masks.digits = digits;
        masks.returns = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
        masks.minuses = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-'));
        std::uint64_t newlines = plain_lines::plainLineNewlines(masks);
        if (most - count < 64) {
            newlines = _pdep_u64(_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(most - count)), newlines);
        }
        if (newlines == 0) {
            break;
        }
        const std::uint64_t newlinesAfterReturn = (masks.returns << 1) & newlines;
        const std::uint64_t textEndMask = (newlines ^ newlinesAfterReturn) | (newlinesAfterReturn >> 1);
        const __m512i textEnds = _mm512_maskz_compress_epi8(textEndMask, offsets);
        const __m512i digitValues = _mm512_maskz_mov_epi8(digits, digitOffsets);
        const std::uint64_t negatives = _pext_u64(masks.minuses, (newlines << 1) | 1);  // bit i: line i
        const int lines = static_cast<int>(_mm_popcnt_u64(newlines));
        for (int first = 0; first < lines; first += 16) {
            convertSixteenLines(textEnds, digitValues, first, static_cast<std::uint32_t>(negatives >> first),
                                lines - first, values + count + first);
        }
        count += static_cast<std::size_t>(lines);
        position += plain_lines::highestSetBit(newlines) + 1;
        if (left < 64) {
            break;  // every whole line left was in this window
        }
    }
    return PlainLines{position, count};
}

}  // namespace

template <>
PlainLines convertPlainLines<InstructionSet::Avx512>(const char* position, const char* end, std::size_t most,
                                                     float* values) {
    return convertPlainLinesAvx512(position, end, most, values);
}

#endif  // LOADKVF_X86_64_PATHS
