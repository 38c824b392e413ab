// The byte classes of byte_classes.h with NEON, the build's own on 64-bit
// ARM (every AArch64 processor has it): each 64-byte window in four
// registers, its matches gathered into masks (neon_window.h).
#include "reader/convert/byte_classes.h"
#include "reader/instruction_set_targets.h"

#if LOADKVF_BASELINE_NEON

#include <algorithm>

#include "reader/convert/neon/neon_window.h"

using neon_window::equalTo;
using neon_window::maskOf;
using neon_window::Parts;

// Each function gathers its masks in locals and stores them once: the
// window's bytes may alias `kinds` as far as the compiler knows.
void findNewlinesAndDigits(const char* window, WindowKinds& kinds) {
    const Parts w = neon_window::load(window);
    const uint8x16_t bits = neon_window::bitOfByte();
    const std::uint64_t newlines = maskOf(equalTo(w, vdupq_n_u8('\n')), bits);
    const std::uint64_t digits = maskOf(neon_window::digitsOf(w), bits);
    kinds.newlines |= newlines;
    kinds.digits |= digits;
}

void findReturnsAndMinuses(const char* window, WindowKinds& kinds) {
    const Parts w = neon_window::load(window);
    const uint8x16_t bits = neon_window::bitOfByte();
    const std::uint64_t returns = maskOf(equalTo(w, vdupq_n_u8('\r')), bits);
    const std::uint64_t minuses = maskOf(equalTo(w, vdupq_n_u8('-')), bits);
    kinds.returns |= returns;
    kinds.minuses |= minuses;
}

void findSignsAndSpaces(const char* window, WindowKinds& kinds) {
    const Parts w = neon_window::load(window);
    const uint8x16_t bits = neon_window::bitOfByte();
    const Parts minusBytes = equalTo(w, vdupq_n_u8('-'));
    const std::uint64_t returns = maskOf(equalTo(w, vdupq_n_u8('\r')), bits);
    const std::uint64_t minuses = maskOf(minusBytes, bits);
    const std::uint64_t signs = maskOf(neon_window::either(minusBytes, equalTo(w, vdupq_n_u8('+'))), bits);
    const std::uint64_t spaces = maskOf(neon_window::spacesOf(w), bits);
    kinds.returns |= returns;
    kinds.minuses |= minuses;
    kinds.signs |= signs;
    kinds.spaces |= spaces;
}

void findLineKinds(const char* window, WindowKinds& kinds) {
    const Parts w = neon_window::load(window);
    const uint8x16_t bits = neon_window::bitOfByte();
    const std::uint64_t newlines = maskOf(equalTo(w, vdupq_n_u8('\n')), bits);
    const std::uint64_t digits = maskOf(neon_window::digitsOf(w), bits);
    const std::uint64_t signs =
        maskOf(neon_window::either(equalTo(w, vdupq_n_u8('-')), equalTo(w, vdupq_n_u8('+'))), bits);
    const std::uint64_t spaces = maskOf(neon_window::spacesOf(w), bits);
    kinds.newlines |= newlines;
    kinds.digits |= digits;
    kinds.signs |= signs;
    kinds.spaces |= spaces;
}

// Each 16 bytes' LFs are added up bytewise (a match is 0xFF, subtracted:
// 1), 64 bytes a turn and at most 63 turns before the bytes are summed, so
// that no byte overflows.
std::size_t countNewlines(const char* bytes, std::size_t length) {
    const uint8x16_t newline = vdupq_n_u8('\n');
    std::size_t count = 0;
    std::size_t i = 0;
    while (length - i >= 64) {
        const std::size_t runEnd = i + std::min<std::size_t>((length - i) / 64, 63) * 64;
        uint8x16_t sums = vdupq_n_u8(0);
        for (; i < runEnd; i += 64) {
            const Parts matches = equalTo(neon_window::load(bytes + i), newline);
            sums = vsubq_u8(sums, vaddq_u8(vaddq_u8(matches.q0, matches.q1), vaddq_u8(matches.q2, matches.q3)));
        }
        count += vaddlvq_u8(sums);
    }
    for (; i < length; ++i) {
        count += bytes[i] == '\n' ? 1 : 0;
    }
    return count;
}

#endif  // LOADKVF_BASELINE_NEON
