// What the reader runs for each instruction set, in one table: the plain
// line converter and the layout of whole rows. The byte classes are not in
// it: they are the build's own (SSE2 wherever the build's flags give it,
// NEON on 64-bit ARM; byte_classes.h), the same for every set a build can
// choose, but for the AVX2 ones that value_lines takes along with a
// converter of AVX2 or more.
#ifndef LOADKVF_READER_INSTRUCTION_SET_ROUTINES_H
#define LOADKVF_READER_INSTRUCTION_SET_ROUTINES_H

#include "reader/cpu_features.h"
#include "reader/layout/matrix_layout.h"
#include "reader/convert/plain_lines.h"

struct InstructionSetRoutines {
    InstructionSet set;  // the set they were chosen for
    PlainLinesConverter convertPlain;
    WholeRowsLayout layRows;
};

// The routines of the lower of `most` and bestInstructionSet(): never a set
// the machine cannot run. Asks the processor; call it once per file read.
InstructionSetRoutines routinesFor(InstructionSet most);

#endif  // LOADKVF_READER_INSTRUCTION_SET_ROUTINES_H
