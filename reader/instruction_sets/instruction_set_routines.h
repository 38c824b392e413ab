// What the reader runs for each instruction set, in one table, and the one
// place where a read's set is chosen:
// - the build carries the rows of its architecture (instruction_set_targets.h:
//   scalar everywhere; SSE2, AVX2 and AVX-512 on x86-64; NEON on 64-bit ARM;
//   scalar alone with LOADKVF_NO_VECTOR_CODE). CMake compiles every file; a
//   file holds code only where its row is built;
// - the processor says which of them it runs (bestInstructionSet, asked once
//   in the process);
// - a read's tuning may cap the set (ReadTuning::mostInstructionSet: tests
//   and benchmarks run each lower set with it).
// The byte classes of the window step are the build's own (SSE2 wherever the
// build's flags give it, NEON on 64-bit ARM; byte_classes.h), or the AVX2 ones
// where the row says so.
#ifndef LOADKVF_READER_INSTRUCTION_SET_ROUTINES_H
#define LOADKVF_READER_INSTRUCTION_SET_ROUTINES_H

#include "reader/cpu_features.h"
#include "reader/layout/matrix_layout.h"
#include "reader/convert/plain_lines.h"

// The byte classes the window step sorts odd lines' bytes with.
enum class WindowByteClasses {
    Build,  // the build's own
    Avx2,   // findNewlinesAndDigitsWithAvx2 and its kin, with convertDigitRunsWithAvx2
};

struct InstructionSetRoutines {
    InstructionSet set;  // the row's set
    PlainLinesConverter convertPlain;
    WindowByteClasses windowClasses;
    WholeRowsLayout layRows;
};

// The row of the lower of `most` and bestInstructionSet(): never a set the
// machine cannot run.
const InstructionSetRoutines& routinesFor(InstructionSet most);

#endif  // LOADKVF_READER_INSTRUCTION_SET_ROUTINES_H
