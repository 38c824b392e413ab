// The bytes of a 64-byte window sorted by kind into bit masks, bit i for
// window[i]: with SSE2 where the build has it (byte_classes_sse2.cpp), with
// NEON on 64-bit ARM (byte_classes_neon.cpp), else one byte at a time
// (byte_classes_scalar.cpp). The build compiles all three files; each holds
// code only for its own case. Some come with AVX2 as well
// (byte_classes_avx2.cpp), for the reader to take where the processor has it.
#ifndef LOADKVF_READER_BYTE_CLASSES_H
#define LOADKVF_READER_BYTE_CLASSES_H

#include <cstddef>
#include <cstdint>

#include "reader/instruction_set_targets.h"

// The CRs and minuses are only looked for in a window whose lines are not
// all digits, the signs and white space only in one whose lines are not plain.
struct WindowKinds {
    std::uint64_t newlines = 0;  // LF
    std::uint64_t digits = 0;    // 0-9
    std::uint64_t returns = 0;   // CR
    std::uint64_t minuses = 0;   // -
    std::uint64_t signs = 0;     // + and -
    std::uint64_t spaces = 0;    // white space as isspace sees it in the C locale (LF and CR among it)
};

// Sets `newlines` and `digits` of the 64 bytes at `window`.
void findNewlinesAndDigits(const char* window, WindowKinds& kinds);

// Sets `returns` and `minuses` of the 64 bytes at `window`.
void findReturnsAndMinuses(const char* window, WindowKinds& kinds);

// Sets `returns`, `minuses`, `signs` and `spaces` of the 64 bytes at `window`.
void findSignsAndSpaces(const char* window, WindowKinds& kinds);

// Sets `newlines`, `digits`, `signs` and `spaces` of the 64 bytes at
// `window`, in one pass over them.
void findLineKinds(const char* window, WindowKinds& kinds);

#if LOADKVF_X86_64_PATHS
// The same with AVX2 (byte_classes_avx2.cpp), for a processor that has it.
void findNewlinesAndDigitsWithAvx2(const char* window, WindowKinds& kinds);
void findReturnsAndMinusesWithAvx2(const char* window, WindowKinds& kinds);
void findLineKindsWithAvx2(const char* window, WindowKinds& kinds);
#endif

// The LFs among the `length` bytes at `bytes`.
std::size_t countNewlines(const char* bytes, std::size_t length);

#endif  // LOADKVF_READER_BYTE_CLASSES_H
