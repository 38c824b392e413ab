// The instruction sets the reader's routines are built for (the table:
// instruction_set_routines.h), and the best of them this machine runs.
#ifndef LOADKVF_READER_CPU_FEATURES_H
#define LOADKVF_READER_CPU_FEATURES_H

#include "reader/instruction_set_targets.h"

// The x86-64 sets in rising order: each set's code may use everything the
// ones before it use. NEON, 64-bit ARM's, ranks with SSE2 (instructionSetRank):
// each is the vector set of every processor of its architecture.
enum class InstructionSet {
    Scalar,  // word arithmetic only
    Sse2,    // SSE2
    Avx2,    // AVX2 with BMI1, BMI2, LZCNT and POPCNT
    Avx512,  // AVX-512 F, BW, VBMI and VBMI2, with BMI1, BMI2, LZCNT and POPCNT
    Neon,    // AArch64's Advanced SIMD
};

// The best set this build carries that the processor has and the operating
// system has enabled (the vector and mask registers it saves). Asks the
// processor (cpuid, xgetbv) on the first call, and keeps the answer.
InstructionSet bestInstructionSet();

// Scalar 0; SSE2 and NEON 1; AVX2 2; AVX-512 3.
constexpr int instructionSetRank(InstructionSet set) {
    return set == InstructionSet::Neon ? 1 : static_cast<int>(set);
}

// The set of a machine whose best is `best`, capped at the rank of `most`:
// `best` where `most` ranks as high, else the set of `best`'s architecture
// of `most`'s rank (a cap of NEON on x86-64 is SSE2, one of SSE2 on ARM is
// NEON).
constexpr InstructionSet lowerInstructionSet(InstructionSet best, InstructionSet most) {
    if (instructionSetRank(most) >= instructionSetRank(best)) {
        return best;
    }
    return most == InstructionSet::Neon ? InstructionSet::Sse2 : most;
}

// "scalar", "SSE2", "AVX2", "AVX-512", "NEON".
const char* instructionSetName(InstructionSet set);

// The set instructionSetName calls `name`, into `set`; false when none is.
bool instructionSetOfName(const char* name, InstructionSet& set);

#endif  // LOADKVF_READER_CPU_FEATURES_H
