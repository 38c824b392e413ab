// A 64-byte window in four NEON registers, and its bytes' matches as a bit
// mask (bits.h: bit i for byte i), for the NEON byte classes and the NEON
// plain line converter. Inline, AArch64 only.
#ifndef LOADKVF_READER_NEON_WINDOW_H
#define LOADKVF_READER_NEON_WINDOW_H

#include "reader/instruction_set_targets.h"

#if LOADKVF_NEON_PATHS

#include <arm_neon.h>

#include <cstdint>

namespace neon_window {

// The 64 bytes of a window, or a match (0xFF or 0) for each, in four
// registers. (Named, not an array: GCC keeps a loop over an array in memory.)
struct Parts {
    uint8x16_t q0, q1, q2, q3;
};

LOADKVF_VECTOR_INLINE Parts load(const char* window) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(window);
    return Parts{vld1q_u8(bytes), vld1q_u8(bytes + 16), vld1q_u8(bytes + 32), vld1q_u8(bytes + 48)};
}

LOADKVF_VECTOR_INLINE Parts equalTo(const Parts& w, uint8x16_t byte) {
    return Parts{vceqq_u8(w.q0, byte), vceqq_u8(w.q1, byte), vceqq_u8(w.q2, byte), vceqq_u8(w.q3, byte)};
}

LOADKVF_VECTOR_INLINE Parts either(const Parts& x, const Parts& y) {
    return Parts{vorrq_u8(x.q0, y.q0), vorrq_u8(x.q1, y.q1), vorrq_u8(x.q2, y.q2), vorrq_u8(x.q3, y.q3)};
}

// The bytes from `low` to `low + span`: less `low`, they are 0..span as
// unsigned bytes, every other byte above.
LOADKVF_VECTOR_INLINE uint8x16_t inRange(uint8x16_t bytes, std::uint8_t low, std::uint8_t span) {
    return vcleq_u8(vsubq_u8(bytes, vdupq_n_u8(low)), vdupq_n_u8(span));
}

LOADKVF_VECTOR_INLINE Parts inRange(const Parts& w, std::uint8_t low, std::uint8_t span) {
    return Parts{inRange(w.q0, low, span), inRange(w.q1, low, span), inRange(w.q2, low, span),
                 inRange(w.q3, low, span)};
}

LOADKVF_VECTOR_INLINE Parts digitsOf(const Parts& w) { return inRange(w, '0', 9); }

// White space as isspace sees it in the C locale: a blank, or TAB to CR.
LOADKVF_VECTOR_INLINE Parts spacesOf(const Parts& w) {
    return either(inRange(w, '\t', '\r' - '\t'), equalTo(w, vdupq_n_u8(' ')));
}

constexpr std::uint8_t kBitOfByte[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

// Byte i's bit of 8, for maskOf.
LOADKVF_VECTOR_INLINE uint8x16_t bitOfByte() { return vld1q_u8(kBitOfByte); }

// Bit i for byte i of the 64 bytes whose matches are `m`: each byte keeps
// its own bit of 8 (`bitOfByte`), and pairwise sums gather each 8 bytes'
// bits into one byte.
LOADKVF_VECTOR_INLINE std::uint64_t maskOf(const Parts& m, uint8x16_t bitOfByte) {
    const uint8x16_t low = vpaddq_u8(vandq_u8(m.q0, bitOfByte), vandq_u8(m.q1, bitOfByte));
    const uint8x16_t high = vpaddq_u8(vandq_u8(m.q2, bitOfByte), vandq_u8(m.q3, bitOfByte));
    const uint8x16_t quarters = vpaddq_u8(low, high);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarters, quarters)), 0);
}

}  // namespace neon_window

#endif  // LOADKVF_NEON_PATHS

#endif  // LOADKVF_READER_NEON_WINDOW_H
