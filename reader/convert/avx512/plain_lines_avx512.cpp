// Plain value lines with AVX-512 (F, BW, VBMI, VBMI2): a 64-byte window's
// bytes are compared into masks, which tell its plain lines; the positions of
// their text ends (LF, or the CR of CR LF) are compressed into one register;
// each line's digits are permuted into its own 64-bit lane, sixteen lines at
// a time, and combined by multiply-adds. The last bytes of the range are
// loaded under a mask, so nothing past `end` is read.
//
// Compiled with the normal flags: the functions carry their own target (GCC,
// Clang), and run only where bestInstructionSet() reports AVX-512.
#include "reader/convert/plain_lines.h"

#include "reader/instruction_set_targets.h"

#if LOADKVF_X86_64_PATHS

#include <immintrin.h>

#include "reader/convert/plain_lines_words.h"

namespace {

using bits::kEachByte;

// Every lane. (The unmasked forms of some intrinsics pass an undefined
// source that GCC 12 warns of.)
constexpr __mmask64 kAll = ~__mmask64{0};

LOADKVF_DEFINE_IN_REGISTER(LOADKVF_AVX512, __m512i)

// The vectors the conversion uses, made once.
struct Constants {
    __m512i afterOffsets;  // 1, 2, .. 64: what a text end at byte i is compressed as
    __m512i laneBytes;     // -9 .. -2 in each lane: from there, the 8 bytes before a text end
    __m512i firstLines;    // in each lane of the first register, its line: 0, 1, 4, 5, 8, 9, 12, 13
    __m512i secondLines;   // of the second: 2, 3, 6, 7, 10, 11, 14, 15
    __m512i newline, carriageReturn, minus, zero, nine, one, sixteen, zeros;
    __m512i tensAndOnes, hundredsAndOnes, tenThousandsAndOnes;
};

LOADKVF_AVX512 Constants makeConstants() {
    Constants c;
    c.afterOffsets = _mm512_setr_epi64(0x0807060504030201ll, 0x100F0E0D0C0B0A09ll, 0x1817161514131211ll,
                                       0x201F1E1D1C1B1A19ll, 0x2827262524232221ll, 0x302F2E2D2C2B2A29ll,
                                       0x3837363534333231ll, 0x403F3E3D3C3B3A39ll);
    c.laneBytes = _mm512_set1_epi64(static_cast<long long>(0xFEFDFCFBFAF9F8F7ull));
    c.firstLines = _mm512_setr_epi64(0 * kEachByte, 1 * kEachByte, 4 * kEachByte, 5 * kEachByte, 8 * kEachByte,
                                     9 * kEachByte, 12 * kEachByte, 13 * kEachByte);
    c.secondLines = _mm512_add_epi8(c.firstLines, _mm512_set1_epi8(2));
    c.newline = inRegister(_mm512_set1_epi8('\n'));
    c.carriageReturn = inRegister(_mm512_set1_epi8('\r'));
    c.minus = inRegister(_mm512_set1_epi8('-'));
    c.zero = inRegister(_mm512_set1_epi8('0'));
    c.nine = inRegister(_mm512_set1_epi8(9));
    c.one = _mm512_set1_epi8(1);
    c.sixteen = _mm512_set1_epi8(16);
    c.zeros = inRegister(_mm512_setzero_si512());
    c.tensAndOnes = _mm512_set1_epi16(0x010A);              // 10 and 1
    c.hundredsAndOnes = _mm512_set1_epi32(0x00010064);      // 100 and 1
    c.tenThousandsAndOnes = _mm512_set1_epi32(0x00012710);  // 10000 and 1
    return c;
}

// The lines named in `lines` (one a lane) as 8-byte lanes of their digits,
// right-aligned, 0 before them. `textEnds` holds, line by line, one past
// each line's text end, then zeros; `digitValues` each digit's value and 0
// for every other byte.
LOADKVF_AVX512 __m512i lineDigits(const Constants& c, __m512i textEnds, __m512i digitValues, __m512i lines) {
    const __m512i ends = _mm512_maskz_permutexvar_epi8(kAll, lines, textEnds);
    const __m512i sources = _mm512_add_epi8(ends, c.laneBytes);  // the 8 bytes before the text end
    // A lane keeps only the bytes after the text end of the line before. The
    // first line's "line before" (-1, so 63) is one of the zeros: it keeps all
    // from the window's first byte.
    const __m512i after = _mm512_maskz_permutexvar_epi8(kAll, _mm512_sub_epi8(lines, c.one), textEnds);
    const __mmask64 own = _mm512_cmpge_epi8_mask(sources, after);
    return _mm512_maskz_permutexvar_epi8(own, sources, digitValues);
}

// Two 32-bit numbers a lane: its first four digits and its last four.
LOADKVF_AVX512 __m512i valuesOfHalves(const Constants& c, __m512i digits) {
    return _mm512_madd_epi16(_mm512_maddubs_epi16(digits, c.tensAndOnes), c.hundredsAndOnes);
}

// Converts the 16 lines from `first` (0 or 16) on and stores the first
// `count` of them; bit i of `negatives` tells line first + i starts with "-".
// The first register holds lines 0, 1, 4, 5, .. and the second 2, 3, 6, 7, ..,
// so that packing the two after the first multiply-adds leaves them in order.
LOADKVF_AVX512 void convertSixteenLines(const Constants& c, __m512i textEnds, __m512i digitValues, int first,
                                        std::uint64_t negatives, int count, float* values) {
    const __m512i firstLines = first == 0 ? c.firstLines : _mm512_add_epi8(c.firstLines, c.sixteen);
    const __m512i secondLines = first == 0 ? c.secondLines : _mm512_add_epi8(c.secondLines, c.sixteen);
    const __m512i firstHalves = valuesOfHalves(c, lineDigits(c, textEnds, digitValues, firstLines));
    const __m512i secondHalves = valuesOfHalves(c, lineDigits(c, textEnds, digitValues, secondLines));
    __m512i lineValues = _mm512_madd_epi16(_mm512_packs_epi32(firstHalves, secondHalves), c.tenThousandsAndOnes);
    lineValues = _mm512_mask_sub_epi32(lineValues, static_cast<__mmask16>(negatives >> first), c.zeros, lineValues);
    const auto stored = static_cast<__mmask16>(_bzhi_u32(0xFFFF, static_cast<unsigned>(count)));
    _mm512_mask_storeu_ps(values, stored, _mm512_maskz_cvtepi32_ps(0xFFFF, lineValues));
}

// The window's plain lines: the LFs that end them, where their text ends (LF,
// or the CR of CR LF), and which start with "-" (bit i: line i).
struct WindowLines {
    std::uint64_t newlines = 0;
    std::uint64_t textEnds = 0;
    std::uint64_t negatives = 0;
};

// The common windows take the shorter tests: LF lines without signs, CRLF
// lines without signs; any other window the full one.
LOADKVF_AVX512 WindowLines plainLinesOf(std::uint64_t newlines, std::uint64_t digits, std::uint64_t returns,
                                        std::uint64_t minuses, std::size_t most) {
    WindowLines lines;
    if ((returns | minuses) == 0) {
        lines.newlines = plain_lines::plainLineNewlinesWithoutSigns(newlines, digits);
        if (most < 64) {
            lines.newlines = _pdep_u64(_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(most)), lines.newlines);
        }
        lines.textEnds = lines.newlines;
        return lines;
    }
    if (minuses == 0 && (returns << 1) == newlines) {
        lines.newlines = plain_lines::plainLineNewlinesAfterReturns(newlines, digits, returns);
        if (most < 64) {
            lines.newlines = _pdep_u64(_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(most)), lines.newlines);
        }
        lines.textEnds = lines.newlines >> 1;
        return lines;
    }
    WindowKinds masks;
    masks.newlines = newlines;
    masks.digits = digits;
    masks.returns = returns;
    masks.minuses = minuses;
    lines.newlines = plain_lines::plainLineNewlines(masks);
    if (most < 64) {
        lines.newlines = _pdep_u64(_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(most)), lines.newlines);
    }
    const std::uint64_t newlinesAfterReturn = (returns << 1) & lines.newlines;
    lines.textEnds = (lines.newlines ^ newlinesAfterReturn) | (newlinesAfterReturn >> 1);
    lines.negatives = _pext_u64(minuses, (lines.newlines << 1) | 1);
    return lines;
}

// Converts the plain lines, at most `most`, that the window's bytes start
// with; returns how many and the bytes they take (0 and 0 when none).
struct Converted {
    std::size_t lines = 0;
    std::size_t bytes = 0;
};

LOADKVF_AVX512 Converted convertWindow(const Constants& c, __m512i bytes, std::size_t most, float* values) {
    const __m512i digitOffsets = _mm512_sub_epi8(bytes, c.zero);
    const __mmask64 digits = _mm512_cmple_epu8_mask(digitOffsets, c.nine);
    const WindowLines lines = plainLinesOf(_mm512_cmpeq_epi8_mask(bytes, c.newline), digits,
                                           _mm512_cmpeq_epi8_mask(bytes, c.carriageReturn),
                                           _mm512_cmpeq_epi8_mask(bytes, c.minus), most);
    if (lines.newlines == 0) {
        return Converted{};
    }
    const __m512i textEnds = _mm512_maskz_compress_epi8(lines.textEnds, c.afterOffsets);
    const __m512i digitValues = _mm512_maskz_mov_epi8(digits, digitOffsets);
    const auto count = static_cast<int>(_mm_popcnt_u64(lines.newlines));
    convertSixteenLines(c, textEnds, digitValues, 0, lines.negatives, count, values);
    if (count > 16) {
        convertSixteenLines(c, textEnds, digitValues, 16, lines.negatives, count - 16, values + 16);
    }
    return Converted{static_cast<std::size_t>(count), 64 - _lzcnt_u64(lines.newlines)};
}

LOADKVF_AVX512 PlainLines convertPlainLinesAvx512(const char* position, const char* end, std::size_t most,
                                                  float* values) {
    const Constants c = makeConstants();
    std::size_t count = 0;
    for (std::ptrdiff_t left = end - position; left > 0; left = end - position) {
        // The last bytes are loaded under a mask: bytes past `end` read as 0,
        // which ends no line.
        const __m512i bytes =
            left >= 64 ? _mm512_loadu_si512(position)
                       : _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left)), position);
        const Converted converted = convertWindow(c, bytes, most - count, values + count);
        count += converted.lines;
        position += converted.bytes;
        if (converted.lines == 0 || left < 64) {
            break;  // a line that is not plain, `most` reached, or every whole line left was in this window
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
