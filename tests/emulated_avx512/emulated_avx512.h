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

// 64-byte vectors passed without AVX-512 go on the stack, which GCC warns
// changes the ABI; every such function here is the converter's own, inside
// this one file.
#pragma GCC diagnostic ignored "-Wpsabi"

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

inline __m512i integerOf(const Register& r) {
    __m512i value;
    std::memcpy(&value, &r, sizeof value);
    return value;
}

inline bool bit(std::uint64_t mask, int i) { return (mask >> i) & 1; }

inline std::int16_t saturated16(std::int32_t value) {
    return static_cast<std::int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

inline __m512i setzero() { return integerOf(Register{}); }

inline __m512i set1Bytes(char value) {
    Register r;
    std::memset(r.u8, static_cast<unsigned char>(value), 64);
    return integerOf(r);
}

inline __m512i set1Words(short value) {
    Register r;
    for (std::int16_t& lane : r.i16) {
        lane = value;
    }
    return integerOf(r);
}

inline __m512i set1Doublewords(int value) {
    Register r;
    for (std::int32_t& lane : r.i32) {
        lane = value;
    }
    return integerOf(r);
}

inline __m512i set1Quadwords(long long value) {
    Register r;
    for (std::int64_t& lane : r.i64) {
        lane = value;
    }
    return integerOf(r);
}

// _mm512_setr_epi64: the first argument in the lowest lane.
inline __m512i setrQuadwords(long long e0, long long e1, long long e2, long long e3, long long e4, long long e5,
                             long long e6, long long e7) {
    Register r;
    const long long lanes[8] = {e0, e1, e2, e3, e4, e5, e6, e7};
    for (int i = 0; i < 8; ++i) {
        r.i64[i] = lanes[i];
    }
    return integerOf(r);
}

inline __m512i addBytes(__m512i a, __m512i b) {
    Register x = bitsOf(a);
    const Register y = bitsOf(b);
    for (int i = 0; i < 64; ++i) {
        x.u8[i] = static_cast<std::uint8_t>(x.u8[i] + y.u8[i]);
    }
    return integerOf(x);
}

inline __m512i subBytes(__m512i a, __m512i b) {
    Register x = bitsOf(a);
    const Register y = bitsOf(b);
    for (int i = 0; i < 64; ++i) {
        x.u8[i] = static_cast<std::uint8_t>(x.u8[i] - y.u8[i]);
    }
    return integerOf(x);
}

inline __mmask64 equalBytes(__m512i a, __m512i b) {
    const Register x = bitsOf(a);
    const Register y = bitsOf(b);
    __mmask64 mask = 0;
    for (int i = 0; i < 64; ++i) {
        mask |= static_cast<__mmask64>(x.u8[i] == y.u8[i]) << i;
    }
    return mask;
}

inline __mmask64 unsignedBytesAtMost(__m512i a, __m512i b) {
    const Register x = bitsOf(a);
    const Register y = bitsOf(b);
    __mmask64 mask = 0;
    for (int i = 0; i < 64; ++i) {
        mask |= static_cast<__mmask64>(x.u8[i] <= y.u8[i]) << i;
    }
    return mask;
}

inline __mmask64 signedBytesAtLeast(__m512i a, __m512i b) {
    const Register x = bitsOf(a);
    const Register y = bitsOf(b);
    __mmask64 mask = 0;
    for (int i = 0; i < 64; ++i) {
        mask |= static_cast<__mmask64>(x.i8[i] >= y.i8[i]) << i;
    }
    return mask;
}

// vpermb under a zero mask: byte i is a's byte at index's low six bits.
inline __m512i permuteBytes(__mmask64 k, __m512i index, __m512i a) {
    const Register indices = bitsOf(index);
    const Register source = bitsOf(a);
    Register r{};
    for (int i = 0; i < 64; ++i) {
        r.u8[i] = bit(k, i) ? source.u8[indices.u8[i] & 63] : 0;
    }
    return integerOf(r);
}

// vpcompressb under a zero mask: the chosen bytes in order from the lowest, then zeros.
inline __m512i compressBytes(__mmask64 k, __m512i a) {
    const Register source = bitsOf(a);
    Register r{};
    int to = 0;
    for (int i = 0; i < 64; ++i) {
        if (bit(k, i)) {
            r.u8[to++] = source.u8[i];
        }
    }
    return integerOf(r);
}

inline __m512i moveBytes(__mmask64 k, __m512i a) {
    const Register source = bitsOf(a);
    Register r{};
    for (int i = 0; i < 64; ++i) {
        r.u8[i] = bit(k, i) ? source.u8[i] : 0;
    }
    return integerOf(r);
}

// vpmaddubsw: unsigned bytes of a times signed bytes of b, pairs added, saturated.
inline __m512i multiplyAddBytes(__m512i a, __m512i b) {
    const Register x = bitsOf(a);
    const Register y = bitsOf(b);
    Register r{};
    for (int j = 0; j < 32; ++j) {
        r.i16[j] = saturated16(x.u8[2 * j] * y.i8[2 * j] + x.u8[2 * j + 1] * y.i8[2 * j + 1]);
    }
    return integerOf(r);
}

// vpmaddwd: signed words multiplied, pairs added into doublewords (wrapping).
inline __m512i multiplyAddWords(__m512i a, __m512i b) {
    const Register x = bitsOf(a);
    const Register y = bitsOf(b);
    Register r{};
    for (int j = 0; j < 16; ++j) {
        const std::int64_t sum = std::int64_t{x.i16[2 * j]} * y.i16[2 * j] + std::int64_t{x.i16[2 * j + 1]} * y.i16[2 * j + 1];
        r.i32[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum));
    }
    return integerOf(r);
}

// vpackssdw: in each 128-bit lane, a's four doublewords then b's, saturated to words.
inline __m512i packDoublewords(__m512i a, __m512i b) {
    const Register x = bitsOf(a);
    const Register y = bitsOf(b);
    Register r{};
    for (int lane = 0; lane < 4; ++lane) {
        for (int k = 0; k < 4; ++k) {
            r.i16[8 * lane + k] = saturated16(x.i32[4 * lane + k]);
            r.i16[8 * lane + 4 + k] = saturated16(y.i32[4 * lane + k]);
        }
    }
    return integerOf(r);
}

inline __m512i maskSubDoublewords(__m512i source, __mmask16 k, __m512i a, __m512i b) {
    Register r = bitsOf(source);
    const Register x = bitsOf(a);
    const Register y = bitsOf(b);
    for (int j = 0; j < 16; ++j) {
        if (bit(k, j)) {
            r.i32[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(x.i32[j]) - static_cast<std::uint32_t>(y.i32[j]));
        }
    }
    return integerOf(r);
}

// vcvtdq2ps in the default rounding (to nearest, ties to even), as a cast rounds.
inline __m512 convertToFloats(__mmask16 k, __m512i a) {
    const Register x = bitsOf(a);
    Register r{};
    for (int j = 0; j < 16; ++j) {
        r.f32[j] = bit(k, j) ? static_cast<float>(x.i32[j]) : 0.0f;
    }
    __m512 value;
    std::memcpy(&value, &r, sizeof value);
    return value;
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
    Register r{};
    for (int i = 0; i < 64; ++i) {
        if (bit(k, i)) {
            r.u8[i] = static_cast<const std::uint8_t*>(from)[i];
        }
    }
    return integerOf(r);
}

inline __m512i loadBytes(const void* from) {
    Register r;
    std::memcpy(&r, from, sizeof r);
    return integerOf(r);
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
