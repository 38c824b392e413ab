#include "reader/integer_text.h"

#include <algorithm>
#include <limits>

namespace {

// White space found a word at a time, as the digits are in integer_text.h (SWAR).
// The bytes of the word that are not white space, as the high bit of each:
// not ' ', and not 0x09..0x0D (checked on the low 7 bits with the high bit
// set first, so that no subtraction borrows across bytes).
std::uint64_t nonSpaceBytes(std::uint64_t word) {
    constexpr std::uint64_t kHighBits = 0x80 * bits::kEachByte;
    constexpr std::uint64_t kLowBits = 0x7F * bits::kEachByte;
    const std::uint64_t blankBits = word ^ (' ' * bits::kEachByte);
    const std::uint64_t notBlank = ((blankBits & kLowBits) + kLowBits) | blankBits;
    const std::uint64_t raised = word | kHighBits;
    const std::uint64_t fromTab = raised - '\t' * bits::kEachByte;
    const std::uint64_t pastReturn = raised - ('\r' + 1) * bits::kEachByte;
    const std::uint64_t control = fromTab & ~pastReturn & ~word;
    return notBlank & ~control & kHighBits;
}

// Past the white space at `position`; long runs of it (padded lines) are
// skipped 8 bytes at a time.
const char* skipWhiteSpace(const char* position, const char* end) {
    if (position == end || !isCSpace(*position)) {
        return position;
    }
    for (; end - position >= 8; position += 8) {
        const std::uint64_t nonSpace = nonSpaceBytes(bits::loadEightBytes(position));
        if (nonSpace != 0) {
            return position + bits::countTrailingZeros(nonSpace) / 8;
        }
    }
    while (position != end && isCSpace(*position)) {
        ++position;
    }
    return position;
}

}  // namespace

ScannedInteger scanInteger(const char* position, const char* end) {
    constexpr std::int64_t kSaturatedMagnitude = std::int64_t{1} << 32;
    position = skipWhiteSpace(position, end);
    ScannedInteger result;
    result.textBegin = position;
    bool negative = false;
    if (position != end && (*position == '+' || *position == '-')) {
        negative = *position == '-';
        ++position;
    }
    std::int64_t magnitude = 0;
    const char* digitsBegin = position;
    for (; position != end && isDigit(*position); ++position) {
        if (magnitude < kSaturatedMagnitude) {
            magnitude = magnitude * 10 + (*position - '0');
        }
    }
    result.found = position != digitsBegin;
    result.value = negative ? -magnitude : magnitude;
    result.textEnd = position;
    return result;
}

float valueOfLineText(const char* text, std::size_t length) {
    constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
    const ScannedInteger scanned = scanInteger(text, text + length);
    const std::int64_t clamped = std::clamp(scanned.value, kInt32Min, kInt32Max);
    return static_cast<float>(static_cast<std::int32_t>(clamped));
}
