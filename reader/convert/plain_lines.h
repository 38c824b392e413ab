// Value lines of a simple form converted many at a time, one converter for
// each instruction set.
//
// A plain value line is an optional "-", then 1 to 8 ASCII digits, then LF or
// CR LF. Its value is that integer as the nearest float (ties to even), as
// the general reading gives it. A wide value line is an optional "+" or "-",
// then 1 to 10 digits, then LF or CR LF (wide_lines_words.h), its value as
// atoi gives it, saturated at the 32-bit limits, as the nearest float.
//
// The lines a converter takes are the plain lines, and for the AVX2 and NEON
// ones the wide lines too (the routine table's takesWideLines; the AVX-512 row
// hands wide lines to the AVX2 converter); every other line is left to the
// general reading, which keeps every rule (white space, saturation, the zero
// byte, 1023-character pieces).
#ifndef LOADKVF_READER_PLAIN_LINES_H
#define LOADKVF_READER_PLAIN_LINES_H

#include <cstddef>
#include <cstdint>

#include "reader/cpu_features.h"

struct PlainLines {
    const char* stop = nullptr;  // just after the last line converted (`position` when none was)
    std::size_t count = 0;       // lines converted
};

// Converts, from `position` (which starts a line), the longest run of lines
// the converter takes that lie whole in [position, end), at most `most` of
// them, into values[0], values[1], ...; it stops before the first line it
// does not take or that does not end before `end`, and writes no other
// value. It reads no byte outside [position, end).
//
// Near `end` a converter may stop early, leaving the rest of the run to the
// general reading; every line of the run that starts 64 bytes or more before
// `end` is converted (the AVX-512 one converts the whole run). Checking a
// first line it does not take costs one 64-byte window at most.
template <InstructionSet kSet>
PlainLines convertPlainLines(const char* position, const char* end, std::size_t most, float* values);

template <>
PlainLines convertPlainLines<InstructionSet::Scalar>(const char* position, const char* end, std::size_t most,
                                                     float* values);
#if LOADKVF_X86_64_PATHS
template <>
PlainLines convertPlainLines<InstructionSet::Sse2>(const char* position, const char* end, std::size_t most,
                                                   float* values);
template <>
PlainLines convertPlainLines<InstructionSet::Avx2>(const char* position, const char* end, std::size_t most,
                                                   float* values);
template <>
PlainLines convertPlainLines<InstructionSet::Avx512>(const char* position, const char* end, std::size_t most,
                                                     float* values);

// The values of `count` runs of at most 8 digits (a run may be empty) that
// end at the bits of `runEnds` in the 64 bytes at `window`, into values[0],
// values[1], ...; signs are left to the caller. Each run is read from the 8
// bytes before its end: those before the run must be below '0' (white space,
// a sign) back to an LF, or the LF itself, and the 8 bytes before `window`
// must be readable. Only where the processor has AVX2.
void convertDigitRunsWithAvx2(const char* window, std::uint64_t runEnds, int count, float* values);

// Converts, from `position`, the run of short lines that lie whole in
// 64-byte windows before `end`, at most `most` of them, as convertPlainLines
// does. A short line is any line whose digits after its white space and
// optional sign are at most 8 (a "-" and at most 7), whatever follows them:
// its value is theirs as atoi reads it (0 when there are none). `position`
// starts a line just after an LF, and the 8 bytes before it are readable.
// It stops at the first window that holds a longer run of digits, a line
// that does not end in it, or lines of digits alone with LF or CR LF (none
// empty), which the plain line converter takes. Only where the processor has
// AVX2.
PlainLines convertShortLinesWithAvx2(const char* position, const char* end, std::size_t most, float* values);
#endif
#if LOADKVF_NEON_PATHS
template <>
PlainLines convertPlainLines<InstructionSet::Neon>(const char* position, const char* end, std::size_t most,
                                                   float* values);
#endif

using PlainLinesConverter = PlainLines (*)(const char* position, const char* end, std::size_t most, float* values);

#endif  // LOADKVF_READER_PLAIN_LINES_H
