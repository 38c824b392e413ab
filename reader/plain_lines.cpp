#include "reader/plain_lines.h"

namespace {

#if LOADKVF_X86_64_PATHS

PlainLinesConverter converterFor(InstructionSet set) {
    switch (set) {
        case InstructionSet::Avx512:
            return &convertPlainLines<InstructionSet::Avx512>;
        case InstructionSet::Avx2:
            return &convertPlainLines<InstructionSet::Avx2>;
        case InstructionSet::Sse2:
            return &convertPlainLines<InstructionSet::Sse2>;
        case InstructionSet::Scalar:
            break;
    }
    return &convertPlainLines<InstructionSet::Scalar>;
}

#else

PlainLinesConverter converterFor(InstructionSet) { return &convertPlainLines<InstructionSet::Scalar>; }

#endif

}  // namespace

InstructionSet plainLinesInstructionSet(InstructionSet cap) { return lowerInstructionSet(bestInstructionSet(), cap); }

PlainLinesConverter plainLinesConverter(InstructionSet cap) { return converterFor(plainLinesInstructionSet(cap)); }

PlainLinesConverter plainLinesConverterOf(InstructionSet set) { return converterFor(set); }
