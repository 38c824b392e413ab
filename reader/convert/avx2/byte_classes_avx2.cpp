// The byte classes of byte_classes.h with AVX2: each 64-byte window in two
// 32-byte halves. Compiled with the normal flags: each function carries its
// own target (GCC, Clang), and runs only where bestInstructionSet() reports
// AVX2 or more.
#include "reader/convert/byte_classes.h"

#include "reader/instruction_set_targets.h"

#if LOADKVF_X86_64_PATHS

#include <immintrin.h>

namespace {

LOADKVF_AVX2 std::uint64_t maskOf(__m256i matches) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(matches)));
}

LOADKVF_AVX2 std::uint64_t halvesOf(__m256i low, __m256i high) { return maskOf(low) | (maskOf(high) << 32); }

LOADKVF_AVX2 __m256i loadHalf(const char* window, int half) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32 * half));
}

LOADKVF_AVX2 __m256i bytesOf(__m256i bytes, char c) { return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c)); }

// A digit less '0' is 0..9 as an unsigned byte; every other byte is above 9.
LOADKVF_AVX2 __m256i digitsOf(__m256i bytes) {
    const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(9)), offset);
}

// White space as isspace sees it: a blank, or a byte from TAB to CR (less
// TAB, 0..4 as an unsigned byte; every other byte is above 4).
LOADKVF_AVX2 __m256i spacesOf(__m256i bytes) {
    const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8('\t'));
    const __m256i controls = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8('\r' - '\t')), offset);
    return _mm256_or_si256(controls, bytesOf(bytes, ' '));
}

LOADKVF_AVX2 __m256i signsOf(__m256i bytes) { return _mm256_or_si256(bytesOf(bytes, '-'), bytesOf(bytes, '+')); }

}  // namespace

LOADKVF_AVX2 void findNewlinesAndDigitsWithAvx2(const char* window, WindowKinds& kinds) {
    const __m256i low = loadHalf(window, 0);
    const __m256i high = loadHalf(window, 1);
    const std::uint64_t newlines = halvesOf(bytesOf(low, '\n'), bytesOf(high, '\n'));
    const std::uint64_t digits = halvesOf(digitsOf(low), digitsOf(high));
    kinds.newlines |= newlines;
    kinds.digits |= digits;
}

LOADKVF_AVX2 void findReturnsAndMinusesWithAvx2(const char* window, WindowKinds& kinds) {
    const __m256i low = loadHalf(window, 0);
    const __m256i high = loadHalf(window, 1);
    const std::uint64_t returns = halvesOf(bytesOf(low, '\r'), bytesOf(high, '\r'));
    const std::uint64_t minuses = halvesOf(bytesOf(low, '-'), bytesOf(high, '-'));
    kinds.returns |= returns;
    kinds.minuses |= minuses;
}

LOADKVF_AVX2 void findLineKindsWithAvx2(const char* window, WindowKinds& kinds) {
    const __m256i low = loadHalf(window, 0);
    const __m256i high = loadHalf(window, 1);
    const std::uint64_t newlines = halvesOf(bytesOf(low, '\n'), bytesOf(high, '\n'));
    const std::uint64_t digits = halvesOf(digitsOf(low), digitsOf(high));
    const std::uint64_t signs = halvesOf(signsOf(low), signsOf(high));
    const std::uint64_t spaces = halvesOf(spacesOf(low), spacesOf(high));
    kinds.newlines |= newlines;
    kinds.digits |= digits;
    kinds.signs |= signs;
    kinds.spaces |= spaces;
}

#endif  // LOADKVF_X86_64_PATHS
