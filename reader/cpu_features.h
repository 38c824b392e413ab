// The instruction sets the value line converters are built for, and the best
// of them this machine runs.
#ifndef LOADKVF_READER_CPU_FEATURES_H
#define LOADKVF_READER_CPU_FEATURES_H

// The x86-64 converters are compiled unless the build asks for the scalar
// code alone (LOADKVF_SCALAR_ONLY, as on ARM or with MSVC without SSE2).
#if (defined(__x86_64__) || (defined(_M_X64) && !defined(_M_ARM64EC))) && !defined(LOADKVF_SCALAR_ONLY)
#define LOADKVF_X86_64_PATHS 1
#else
#define LOADKVF_X86_64_PATHS 0
#endif

// In rising order: each set's code may use everything the ones before it use.
enum class InstructionSet {
    Scalar,  // word arithmetic only
    Sse2,    // SSE2
    Avx2,    // AVX2 with BMI1, BMI2, LZCNT and POPCNT
    Avx512,  // AVX-512 F, BW, VBMI and VBMI2, with BMI1, BMI2, LZCNT and POPCNT
};

// The best set this build carries that the processor has and the operating
// system has enabled (the vector and mask registers it saves). Asks the
// processor each time (cpuid, xgetbv); call it once per file read.
InstructionSet bestInstructionSet();

// The lower of the two.
inline InstructionSet lowerInstructionSet(InstructionSet a, InstructionSet b) {
    return static_cast<int>(a) < static_cast<int>(b) ? a : b;
}

// "scalar", "SSE2", "AVX2", "AVX-512".
const char* instructionSetName(InstructionSet set);

#endif  // LOADKVF_READER_CPU_FEATURES_H
