// Which instruction sets a build carries, and the target each vector
// function carries. Each vector file compiles with the normal flags: its
// functions name their own set (GCC, Clang; MSVC takes the intrinsics as they
// are, so the marks are empty there), and run only where bestInstructionSet()
// reports it.
#ifndef LOADKVF_READER_INSTRUCTION_SET_TARGETS_H
#define LOADKVF_READER_INSTRUCTION_SET_TARGETS_H

// The x86-64 converters (SSE2, AVX2, AVX-512) are compiled unless the build
// asks for the scalar code alone (LOADKVF_NO_VECTOR_CODE, as on ARM or with MSVC
// without SSE2).
#if (defined(__x86_64__) || (defined(_M_X64) && !defined(_M_ARM64EC))) && !defined(LOADKVF_NO_VECTOR_CODE)
#define LOADKVF_X86_64_PATHS 1
#else
#define LOADKVF_X86_64_PATHS 0
#endif

// The NEON converter is compiled for 64-bit ARM (GCC, Clang and MSVC give
// AArch64 NEON without a flag), unless the build asks for the scalar code alone.
#if (defined(__aarch64__) || defined(_M_ARM64)) && !defined(LOADKVF_NO_VECTOR_CODE)
#define LOADKVF_NEON_PATHS 1
#else
#define LOADKVF_NEON_PATHS 0
#endif

// The build's own flags give SSE2, so every machine it runs on has it: the
// byte classes and the common whole-rows layout use it without a check.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LOADKVF_NO_VECTOR_CODE)
#define LOADKVF_BASELINE_SSE2 1
#else
#define LOADKVF_BASELINE_SSE2 0
#endif

// The same for NEON on 64-bit ARM: the byte classes use it without a check.
#define LOADKVF_BASELINE_NEON LOADKVF_NEON_PATHS

#if defined(__GNUC__) || defined(__clang__)

// InstructionSet::Avx2 and InstructionSet::Avx512 as function targets.
#define LOADKVF_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))
#define LOADKVF_AVX2_INLINE inline __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt"), always_inline))
// A build may give the AVX-512 functions a target of its own: the tests'
// emulated AVX-512 (tests/emulated_avx512) compiles them for AVX2.
#ifndef LOADKVF_AVX512
#define LOADKVF_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")))
#endif

// A small vector function inlined where the compiler would call it and
// load its constants again on each call.
#define LOADKVF_VECTOR_INLINE inline __attribute__((always_inline))

// Defines, in a vector file, inRegister for its vector type and set: the
// value, hidden from the optimizer, so that it is kept in a register rather
// than made again on every turn of a loop. One definition for every set; a
// macro, since each set's function must carry that set's target (a 32-byte
// vector is passed in a register only where AVX is enabled).
#ifndef LOADKVF_DEFINE_IN_REGISTER
#define LOADKVF_DEFINE_IN_REGISTER(kTarget, Vector) \
    kTarget Vector inRegister(Vector value) {       \
        __asm__("" : "+v"(value));                  \
        return value;                               \
    }
#endif

#else

#define LOADKVF_AVX2
#define LOADKVF_AVX2_INLINE __forceinline
#define LOADKVF_AVX512
#define LOADKVF_VECTOR_INLINE __forceinline

#define LOADKVF_DEFINE_IN_REGISTER(kTarget, Vector) \
    inline Vector inRegister(Vector value) { return value; }

#endif

#endif  // LOADKVF_READER_INSTRUCTION_SET_TARGETS_H
