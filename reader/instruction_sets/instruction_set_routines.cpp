/*
 * Picks the converter, byte classes and row layout a read runs with: the lower of the machine's
 * best set and the caller's cap selects one constant row.
 */
#include "reader/instruction_sets/instruction_set_routines.h"

namespace {

using Set = InstructionSet;
using Classes = WindowByteClasses;

constexpr InstructionSetRoutines kScalar{Set::Scalar, &convertPlainLines<Set::Scalar>, false, Classes::Build,
                                         &layWholeRows};

#if LOADKVF_X86_64_PATHS
constexpr InstructionSetRoutines kSse2{Set::Sse2, &convertPlainLines<Set::Sse2>, false, Classes::Build,
                                       &layWholeRows};
constexpr InstructionSetRoutines kAvx2{Set::Avx2, &convertPlainLines<Set::Avx2>, true, Classes::Avx2,
                                       &layWholeRowsWithAvx2};
// Needs AVX2 on the machine as well: wide lines, window classes and layout all run AVX2 code.
constexpr InstructionSetRoutines kAvx512{
    Set::Avx512, &convertPlainThenWideLines<&convertPlainLines<Set::Avx512>, &convertPlainLines<Set::Avx2>>, true,
    Classes::Avx2, &layWholeRowsWithAvx2};
#endif
#if LOADKVF_NEON_PATHS
constexpr InstructionSetRoutines kNeon{Set::Neon, &convertPlainLines<Set::Neon>, true, Classes::Build,
                                       &layWholeRowsWithNeon};
#endif

// The build's row of `set`; scalar for a set it does not carry.
const InstructionSetRoutines& rowOf(InstructionSet set) {
    switch (set) {
#if LOADKVF_X86_64_PATHS
        case Set::Sse2:
            return kSse2;
        case Set::Avx2:
            return kAvx2;
        case Set::Avx512:
            return kAvx512;
#endif
#if LOADKVF_NEON_PATHS
        case Set::Neon:
            return kNeon;
#endif
        // Scalar lands here, and so does Avx2 under LOADKVF_NO_VECTOR_CODE, where its case is
        // compiled out.
        default:
            return kScalar;
    }
}

}  // namespace

const InstructionSetRoutines& routinesFor(InstructionSet most) {
    // With a best of Avx2 and a cap of Sse2 this gives kSse2; a cap above the best changes
    // nothing.
    return rowOf(lowerInstructionSet(bestInstructionSet(), most));
}
