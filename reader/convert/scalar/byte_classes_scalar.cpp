#include "reader/convert/byte_classes.h"

#include "reader/instruction_set_targets.h"

#if !LOADKVF_BASELINE_SSE2 && !LOADKVF_BASELINE_NEON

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

void findSignsAndSpaces(const char* window, WindowKinds& kinds) {
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        kinds.returns |= window[i] == '\r' ? bit : 0;
        kinds.minuses |= window[i] == '-' ? bit : 0;
        kinds.signs |= window[i] == '-' || window[i] == '+' ? bit : 0;
        kinds.spaces |= isCSpace(window[i]) ? bit : 0;
    }
}

void findLineKinds(const char* window, WindowKinds& kinds) {
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        kinds.newlines |= window[i] == '\n' ? bit : 0;
        kinds.digits |= isDigit(window[i]) ? bit : 0;
        kinds.signs |= window[i] == '-' || window[i] == '+' ? bit : 0;
        kinds.spaces |= isCSpace(window[i]) ? bit : 0;
    }
}

std::size_t countNewlines(const char* bytes, std::size_t length) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        count += bytes[i] == '\n' ? 1 : 0;
    }
    return count;
}

#endif  // !LOADKVF_BASELINE_SSE2 && !LOADKVF_BASELINE_NEON
