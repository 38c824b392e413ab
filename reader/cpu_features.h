// The instruction sets the reader's routines are built for (the table:
// instruction_set_routines.h), and the best of them this machine runs.
#ifndef LOADKVF_READER_CPU_FEATURES_H
#define LOADKVF_READER_CPU_FEATURES_H

#include "reader/instruction_set_targets.h"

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
