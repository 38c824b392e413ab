// This program's processor has AVX-512 wherever it has AVX2: its AVX-512
// converter is the emulated one, which needs AVX2 alone. The linker sends
// every call of bestInstructionSet from the other files here (--wrap).
#include "reader/cpu_features.h"

extern "C" InstructionSet __real__Z18bestInstructionSetv();

extern "C" InstructionSet __wrap__Z18bestInstructionSetv() {
    const InstructionSet best = __real__Z18bestInstructionSetv();
    return best == InstructionSet::Avx2 ? InstructionSet::Avx512 : best;
}
