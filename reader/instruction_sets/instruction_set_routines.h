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
// The AVX-512 row's converter takes plain lines with AVX-512 and wide ones
// (signs of both kinds, 9 and 10 digits) with AVX2 (convertPlainThenWideLines).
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
    bool takesWideLines;  // convertPlain takes wide lines too
    WindowByteClasses windowClasses;
    WholeRowsLayout layRows;
};

// A converter of plain lines alone (kPlain) that hands each run of wide lines
// it stops at to one that takes them (kWide), and takes the run back where
// that one stops: plain runs as fast as kPlain reads them, wide ones as fast
// as kWide does, rather than line by line in the window step. It keeps the
// contract of plain_lines.h for the lines kWide takes, with kWide's reach near
// `end`; plain lines there are left only where kPlain would leave them.
template <PlainLinesConverter kPlain, PlainLinesConverter kWide>
PlainLines convertPlainThenWideLines(const char* position, const char* end, std::size_t most, float* values) {
    PlainLines done{position, 0};
    for (;;) {
        const PlainLines plain = kPlain(done.stop, end, most - done.count, values + done.count);
        done = {plain.stop, done.count + plain.count};
        if (done.count == most || done.stop == end) {
            return done;
        }
        const PlainLines wide = kWide(done.stop, end, most - done.count, values + done.count);
        done = {wide.stop, done.count + wide.count};
        if (wide.count == 0 || done.count == most || done.stop == end) {
            return done;
        }
    }
}

// The row of the lower of `most` and bestInstructionSet(): never a set the
// machine cannot run.
const InstructionSetRoutines& routinesFor(InstructionSet most);

#endif  // LOADKVF_READER_INSTRUCTION_SET_ROUTINES_H
