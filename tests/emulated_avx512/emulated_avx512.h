// The AVX-512 intrinsics the AVX-512 converter uses, as plain code, so that
// its tests run on a machine without AVX-512 (most of the machines the tests
// run on). Included before the converter's file (-include): the converter's
// functions then take the AVX2 target, and each intrinsic's name stands for
// its emulation below, written from the instructions' documented operation
// (Intel's intrinsics guide). The BMI intrinsics are the machine's own.
//
// What this checks is the converter's logic, lane by lane, as the processor
// would run it; not the compiler's code for AVX-512.
#ifndef LOADKVF_TESTS_EMULATED_AVX512_H
#define LOADKVF_TESTS_EMULATED_AVX512_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define LOADKVF_AVX512 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))

namespace emulated_avx512 {

// A register's bytes and lanes (__m512i and __m512 are GCC vector types
// whatever the target; only the instructions need AVX-512).
union Register {
    std::uint8_t u8[64];
    std::int8_t i8[64];
    std::int16_t i16[32];
    std::int32_t i32[16];
    std::int64_t i64[8];
    float f32[16];
};

inline Register bitsOf(__m512i value) {
    Register r;
    std::memcpy(&r, &value, sizeof r);
    return r;
}

// A register of lanes of type Lane, lane i being lane(i).
template <typename Lane, typename Vector = __m512i, typename LaneOf>
Vector lanesOf(LaneOf lane) {
    Lane lanes[64 / sizeof(Lane)];
    for (int i = 0; i < static_cast<int>(64 / sizeof(Lane)); ++i) {
        lanes[i] = static_cast<Lane>(lane(i));
    }
    Vector value;
    std::memcpy(&value, lanes, sizeof value);
    return value;
}

// A mask of `count` bits, bit i being test(i).
template <typename Mask, typename Test>
Mask maskOf(int count, Test test) {
    Mask mask = 0;
    for (int i = 0; i < count; ++i) {
        mask |= static_cast<Mask>(static_cast<Mask>(test(i) ? 1 : 0) << i);
    }
    return mask;
}

inline bool bit(std::uint64_t mask, int i) { return (mask >> i) & 1; }

inline std::int16_t saturated16(std::int32_t value) {
    return static_cast<std::int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

inline __m512i setzero() {
    return lanesOf<std::uint8_t>([](int) { return 0; });
}
inline __m512i set1Bytes(char value) {
    return lanesOf<char>([=](int) { return value; });
}
inline __m512i set1Words(short value) {
    return lanesOf<std::int16_t>([=](int) { return value; });
}
inline __m512i set1Doublewords(int value) {
    return lanesOf<std::int32_t>([=](int) { return value; });
}
inline __m512i set1Quadwords(long long value) {
    return lanesOf<std::int64_t>([=](int) { return value; });
}

// _mm512_setr_epi64: the first argument in the lowest lane.
inline __m512i setrQuadwords(long long e0, long long e1, long long e2, long long e3, long long e4, long long e5,
                             long long e6, long long e7) {
    const long long lanes[8] = {e0, e1, e2, e3, e4, e5, e6, e7};
    return lanesOf<std::int64_t>([&](int i) { return lanes[i]; });
}

inline __m512i addBytes(__m512i a, __m512i b) {
    const Register x = bitsOf(a), y = bitsOf(b);
    return lanesOf<std::uint8_t>([&](int i) { return x.u8[i] + y.u8[i]; });
}

inline __m512i subBytes(__m512i a, __m512i b) {
    const Register x = bitsOf(a), y = bitsOf(b);
    return lanesOf<std::uint8_t>([&](int i) { return x.u8[i] - y.u8[i]; });
}

inline __mmask64 equalBytes(__m512i a, __m512i b) {
    const Register x = bitsOf(a), y = bitsOf(b);
    return maskOf<__mmask64>(64, [&](int i) { return x.u8[i] == y.u8[i]; });
}

inline __mmask64 unsignedBytesAtMost(__m512i a, __m512i b) {
    const Register x = bitsOf(a), y = bitsOf(b);
    return maskOf<__mmask64>(64, [&](int i) { return x.u8[i] <= y.u8[i]; });
}

inline __mmask64 signedBytesAtLeast(__m512i a, __m512i b) {
    const Register x = bitsOf(a), y = bitsOf(b);
    return maskOf<__mmask64>(64, [&](int i) { return x.i8[i] >= y.i8[i]; });
}

// vpermb under a zero mask: byte i is a's byte at index's low six bits.
inline __m512i permuteBytes(__mmask64 k, __m512i index, __m512i a) {
    const Register indices = bitsOf(index), source = bitsOf(a);
    return lanesOf<std::uint8_t>([&](int i) { return bit(k, i) ? source.u8[indices.u8[i] & 63] : 0; });
}

// vpcompressb under a zero mask: the chosen bytes in order from the lowest, then zeros.
inline __m512i compressBytes(__mmask64 k, __m512i a) {
    const Register source = bitsOf(a);
    std::uint8_t chosen[64] = {};
    int count = 0;
    for (int i = 0; i < 64; ++i) {
        if (bit(k, i)) {
            chosen[count++] = source.u8[i];
        }
    }
    return lanesOf<std::uint8_t>([&](int i) { return chosen[i]; });
}

inline __m512i moveBytes(__mmask64 k, __m512i a) {
    const Register source = bitsOf(a);
    return lanesOf<std::uint8_t>([&](int i) { return bit(k, i) ? source.u8[i] : 0; });
}

// vpmaddubsw: unsigned bytes of a times signed bytes of b, pairs added, saturated.
inline __m512i multiplyAddBytes(__m512i a, __m512i b) {
    const Register x = bitsOf(a), y = bitsOf(b);
    return lanesOf<std::int16_t>(
        [&](int j) { return saturated16(x.u8[2 * j] * y.i8[2 * j] + x.u8[2 * j + 1] * y.i8[2 * j + 1]); });
}

// vpmaddwd: signed words multiplied, pairs added into doublewords (wrapping).
inline __m512i multiplyAddWords(__m512i a, __m512i b) {
    const Register x = bitsOf(a), y = bitsOf(b);
    return lanesOf<std::uint32_t>([&](int j) {
        return static_cast<std::uint32_t>(std::int64_t{x.i16[2 * j]} * y.i16[2 * j] +
                                          std::int64_t{x.i16[2 * j + 1]} * y.i16[2 * j + 1]);
    });
}

// vpackssdw: in each 128-bit lane, a's four doublewords then b's, saturated to words.
inline __m512i packDoublewords(__m512i a, __m512i b) {
    const Register x = bitsOf(a), y = bitsOf(b);
    return lanesOf<std::int16_t>([&](int j) {
        const int lane = j / 8, k = j % 8;
        return saturated16(k < 4 ? x.i32[4 * lane + k] : y.i32[4 * lane + k - 4]);
    });
}

inline __m512i maskSubDoublewords(__m512i source, __mmask16 k, __m512i a, __m512i b) {
    const Register s = bitsOf(source), x = bitsOf(a), y = bitsOf(b);
    return lanesOf<std::uint32_t>([&](int j) {
        return bit(k, j) ? static_cast<std::uint32_t>(x.i32[j]) - static_cast<std::uint32_t>(y.i32[j])
                         : static_cast<std::uint32_t>(s.i32[j]);
    });
}

// vcvtdq2ps in the default rounding (to nearest, ties to even), as a cast rounds.
inline __m512 convertToFloats(__mmask16 k, __m512i a) {
    const Register x = bitsOf(a);
    return lanesOf<float, __m512>([&](int j) { return bit(k, j) ? static_cast<float>(x.i32[j]) : 0.0f; });
}

// Only the chosen elements are read or written: a masked-out one may lie on
// a page that cannot be touched.
inline void maskStoreFloats(void* to, __mmask16 k, __m512 a) {
    float lanes[16];
    std::memcpy(lanes, &a, sizeof lanes);
    for (int j = 0; j < 16; ++j) {
        if (bit(k, j)) {
            std::memcpy(static_cast<char*>(to) + 4 * j, &lanes[j], 4);
        }
    }
}

inline __m512i maskLoadBytes(__mmask64 k, const void* from) {
    const auto* bytes = static_cast<const std::uint8_t*>(from);
    return lanesOf<std::uint8_t>([&](int i) { return bit(k, i) ? bytes[i] : 0; });
}

inline __m512i loadBytes(const void* from) {
    const auto* bytes = static_cast<const std::uint8_t*>(from);
    return lanesOf<std::uint8_t>([&](int i) { return bytes[i]; });
}

}  // namespace emulated_avx512

// inRegister's asm names a vector register, which holds no 64-byte value on
// AVX2: the value as it is.
#define LOADKVF_DEFINE_IN_REGISTER(kTarget, Vector) \
    inline Vector inRegister(Vector value) { return value; }

#undef _mm512_setzero_si512
#define _mm512_setzero_si512 emulated_avx512::setzero
#undef _mm512_set1_epi8
#define _mm512_set1_epi8 emulated_avx512::set1Bytes
#undef _mm512_set1_epi16
#define _mm512_set1_epi16 emulated_avx512::set1Words
#undef _mm512_set1_epi32
#define _mm512_set1_epi32 emulated_avx512::set1Doublewords
#undef _mm512_set1_epi64
#define _mm512_set1_epi64 emulated_avx512::set1Quadwords
#undef _mm512_setr_epi64
#define _mm512_setr_epi64 emulated_avx512::setrQuadwords
#undef _mm512_add_epi8
#define _mm512_add_epi8 emulated_avx512::addBytes
#undef _mm512_sub_epi8
#define _mm512_sub_epi8 emulated_avx512::subBytes
#undef _mm512_cmpeq_epi8_mask
#define _mm512_cmpeq_epi8_mask emulated_avx512::equalBytes
#undef _mm512_cmple_epu8_mask
#define _mm512_cmple_epu8_mask emulated_avx512::unsignedBytesAtMost
#undef _mm512_cmpge_epi8_mask
#define _mm512_cmpge_epi8_mask emulated_avx512::signedBytesAtLeast
#undef _mm512_maskz_permutexvar_epi8
#define _mm512_maskz_permutexvar_epi8 emulated_avx512::permuteBytes
#undef _mm512_maskz_compress_epi8
#define _mm512_maskz_compress_epi8 emulated_avx512::compressBytes
#undef _mm512_maskz_mov_epi8
#define _mm512_maskz_mov_epi8 emulated_avx512::moveBytes
#undef _mm512_maddubs_epi16
#define _mm512_maddubs_epi16 emulated_avx512::multiplyAddBytes
#undef _mm512_madd_epi16
#define _mm512_madd_epi16 emulated_avx512::multiplyAddWords
#undef _mm512_packs_epi32
#define _mm512_packs_epi32 emulated_avx512::packDoublewords
#undef _mm512_mask_sub_epi32
#define _mm512_mask_sub_epi32 emulated_avx512::maskSubDoublewords
#undef _mm512_maskz_cvtepi32_ps
#define _mm512_maskz_cvtepi32_ps emulated_avx512::convertToFloats
#undef _mm512_mask_storeu_ps
#define _mm512_mask_storeu_ps emulated_avx512::maskStoreFloats
#undef _mm512_maskz_loadu_epi8
#define _mm512_maskz_loadu_epi8 emulated_avx512::maskLoadBytes
#undef _mm512_loadu_si512
#define _mm512_loadu_si512 emulated_avx512::loadBytes

#endif  // LOADKVF_TESTS_EMULATED_AVX512_H
