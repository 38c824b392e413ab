#include "reader/instruction_sets/instruction_set_routines.h"

namespace {

InstructionSetRoutines routinesOf(InstructionSet set) {
    using Set = InstructionSet;
#if LOADKVF_X86_64_PATHS
    switch (set) {
        case Set::Avx512:
            return {set, &convertPlainLines<Set::Avx512>, &layWholeRowsWithAvx2};
        case Set::Avx2:
            return {set, &convertPlainLines<Set::Avx2>, &layWholeRowsWithAvx2};
        case Set::Sse2:
            return {set, &convertPlainLines<Set::Sse2>, &layWholeRows};
        case Set::Scalar:
        case Set::Neon:
            break;
    }
#elif LOADKVF_NEON_PATHS
    if (set == Set::Neon) {
        return {set, &convertPlainLines<Set::Neon>, &layWholeRowsWithNeon};
    }
#else
    static_cast<void>(set);
#endif
    return {Set::Scalar, &convertPlainLines<Set::Scalar>, &layWholeRows};
}

}  // namespace

InstructionSetRoutines routinesFor(InstructionSet most) {
    return routinesOf(lowerInstructionSet(bestInstructionSet(), most));
}
