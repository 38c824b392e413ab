#include "reader/byte_classes.h"

#if !LOADKVF_BYTE_CLASSES_SSE2

#include "reader/integer_text.h"

void findNewlinesAndDigits(const char* window, WindowKinds& kinds) {
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        kinds.newlines |= window[i] == '\n' ? bit : 0;
        kinds.digits |= isDigit(window[i]) ? bit : 0;
    }
}

void findReturnsAndMinuses(const char* window, WindowKinds& kinds) {
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        kinds.returns |= window[i] == '\r' ? bit : 0;
        kinds.minuses |= window[i] == '-' ? bit : 0;
    }
}

#endif  // !LOADKVF_BYTE_CLASSES_SSE2
