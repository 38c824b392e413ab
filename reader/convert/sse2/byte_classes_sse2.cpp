#include "reader/convert/byte_classes.h"

#include "reader/instruction_set_targets.h"

#if LOADKVF_BASELINE_SSE2

#include <algorithm>

#include <emmintrin.h>

namespace {

std::uint64_t maskOf(__m128i matches, int part) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(matches))) << (16 * part);
}

__m128i loadPart(const char* window, int part) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * part));
}

// A digit less '0' is 0..9 as an unsigned byte; every other byte is above 9.
__m128i digitsOf(__m128i bytes) {
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
}

// White space as isspace sees it: a blank, or a byte from TAB to CR (less
// TAB, 0..4 as an unsigned byte; every other byte is above 4).
__m128i spacesOf(__m128i bytes) {
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8('\r' - '\t')), offset);
    return _mm_or_si128(controls, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
}

}  // namespace

// Each function gathers its masks in locals and stores them once: the
// window's bytes may alias `kinds` as far as the compiler knows, so stores
// into it between the loads would be made and read back each time.
void findNewlinesAndDigits(const char* window, WindowKinds& kinds) {
    const __m128i newline = _mm_set1_epi8('\n');
    std::uint64_t digits = 0;
    std::uint64_t newlines = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = loadPart(window, part);
        digits |= maskOf(digitsOf(bytes), part);
        newlines |= maskOf(_mm_cmpeq_epi8(bytes, newline), part);
    }
    kinds.digits |= digits;
    kinds.newlines |= newlines;
}

void findReturnsAndMinuses(const char* window, WindowKinds& kinds) {
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i minus = _mm_set1_epi8('-');
    std::uint64_t returns = 0;
    std::uint64_t minuses = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = loadPart(window, part);
        returns |= maskOf(_mm_cmpeq_epi8(bytes, carriageReturn), part);
        minuses |= maskOf(_mm_cmpeq_epi8(bytes, minus), part);
    }
    kinds.returns |= returns;
    kinds.minuses |= minuses;
}

void findSignsAndSpaces(const char* window, WindowKinds& kinds) {
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i plus = _mm_set1_epi8('+');
    std::uint64_t returns = 0;
    std::uint64_t minuses = 0;
    std::uint64_t signs = 0;
    std::uint64_t spaces = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = loadPart(window, part);
        const __m128i minusBytes = _mm_cmpeq_epi8(bytes, minus);
        returns |= maskOf(_mm_cmpeq_epi8(bytes, carriageReturn), part);
        minuses |= maskOf(minusBytes, part);
        signs |= maskOf(_mm_or_si128(minusBytes, _mm_cmpeq_epi8(bytes, plus)), part);
        spaces |= maskOf(spacesOf(bytes), part);
    }
    kinds.returns |= returns;
    kinds.minuses |= minuses;
    kinds.signs |= signs;
    kinds.spaces |= spaces;
}

namespace {

// Masks of a window gathered in locals, 16 bytes at a time.
struct KindMasks {
    std::uint64_t newlines = 0;
    std::uint64_t digits = 0;
    std::uint64_t signs = 0;
    std::uint64_t spaces = 0;
};

// Adds the kinds of the window's 16 bytes from 16 * kPart on: one copy of
// it for each part, so that its masks take their place with a constant shift.
template <int kPart>
void addKindsOfPart(const char* window, KindMasks& masks) {
    const __m128i bytes = loadPart(window, kPart);
    const __m128i signs =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
    masks.newlines |= maskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), kPart);
    masks.digits |= maskOf(digitsOf(bytes), kPart);
    masks.signs |= maskOf(signs, kPart);
    masks.spaces |= maskOf(spacesOf(bytes), kPart);
}

}  // namespace

void findLineKinds(const char* window, WindowKinds& kinds) {
    KindMasks masks;
    addKindsOfPart<0>(window, masks);
    addKindsOfPart<1>(window, masks);
    addKindsOfPart<2>(window, masks);
    addKindsOfPart<3>(window, masks);
    kinds.newlines |= masks.newlines;
    kinds.digits |= masks.digits;
    kinds.signs |= masks.signs;
    kinds.spaces |= masks.spaces;
}

// Each 16 bytes' LFs are added up bytewise (a match is -1, subtracted), 64
// bytes a turn and at most 63 turns before the bytes are summed, so that no
// byte overflows.
std::size_t countNewlines(const char* bytes, std::size_t length) {
    const __m128i newline = _mm_set1_epi8('\n');
    const auto matchesAt = [&](std::size_t offset) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset)), newline);
    };
    std::size_t count = 0;
    std::size_t i = 0;
    while (length - i >= 64) {
        const std::size_t runEnd = i + std::min<std::size_t>((length - i) / 64, 63) * 64;
        __m128i sums = _mm_setzero_si128();
        for (; i < runEnd; i += 64) {
            const __m128i pairs = _mm_add_epi8(_mm_add_epi8(matchesAt(i), matchesAt(i + 16)),
                                               _mm_add_epi8(matchesAt(i + 32), matchesAt(i + 48)));
            sums = _mm_sub_epi8(sums, pairs);
        }
        const __m128i halves = _mm_sad_epu8(sums, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
                 static_cast<std::size_t>(_mm_extract_epi16(halves, 4));
    }
    for (; i < length; ++i) {
        count += bytes[i] == '\n' ? 1 : 0;
    }
    return count;
}

#endif  // LOADKVF_BASELINE_SSE2
