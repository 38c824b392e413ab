#include "reader/byte_classes.h"

#if LOADKVF_BYTE_CLASSES_SSE2

#include <emmintrin.h>

namespace {

std::uint64_t maskOf(__m128i matches, int part) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(matches))) << (16 * part);
}

__m128i loadPart(const char* window, int part) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
}

}  // namespace

void findNewlinesAndDigits(const char* window, WindowKinds& kinds) {
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = loadPart(window, part);
        // A digit less '0' is 0..9 as an unsigned byte; every other byte is above 9.
        const __m128i offset = _mm_sub_epi8(bytes, zero);
        kinds.digits |= maskOf(_mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset), part);
        kinds.newlines |= maskOf(_mm_cmpeq_epi8(bytes, newline), part);
    }
}

void findReturnsAndMinuses(const char* window, WindowKinds& kinds) {
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i minus = _mm_set1_epi8('-');
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = loadPart(window, part);
        kinds.returns |= maskOf(_mm_cmpeq_epi8(bytes, carriageReturn), part);
        kinds.minuses |= maskOf(_mm_cmpeq_epi8(bytes, minus), part);
    }
}

#endif  // LOADKVF_BYTE_CLASSES_SSE2
