#include "tests/support/plain_lines_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>

ReferenceLines referencePlainLines(const char* position, const char* end, std::size_t most, LineForm form) {
    const bool wide = form == LineForm::Wide;
    const int mostDigits = wide ? 10 : 8;
    ReferenceLines lines;
    const char* const start = position;
    while (lines.values.size() < most) {
        const char* p = position;
        const bool negative = p != end && *p == '-';
        if (negative || (wide && p != end && *p == '+')) {
            ++p;
        }
        std::int64_t magnitude = 0;
        int digits = 0;
        for (; p != end && *p >= '0' && *p <= '9' && digits <= mostDigits; ++p, ++digits) {
            magnitude = magnitude * 10 + (*p - '0');
        }
        if (digits < 1 || digits > mostDigits) {
            break;
        }
        if (p != end && *p == '\r') {
            ++p;
        }
        if (p == end || *p != '\n') {
            break;
        }
        position = p + 1;
        // atoi's saturation at the 32-bit limits.
        const std::int64_t value = std::clamp<std::int64_t>(negative ? -magnitude : magnitude,
                                                            std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max());
        lines.values.push_back(static_cast<float>(static_cast<std::int32_t>(value)));
        lines.ends.push_back(static_cast<std::size_t>(position - start));
    }
    return lines;
}

GuardedBytes::GuardedBytes(std::size_t capacity) : capacity_(capacity) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t roomBytes = (capacity + page - 1) / page * page;
    mappingBytes_ = roomBytes + 2 * page;
    void* mapping = ::mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();
    }
    mapping_ = static_cast<char*>(mapping);
    room_ = mapping_ + page;
    if (::mprotect(mapping_, page, PROT_NONE) != 0 || ::mprotect(room_ + roomBytes, page, PROT_NONE) != 0) {
        ::munmap(mapping_, mappingBytes_);
        throw std::bad_alloc();
    }
    capacity_ = roomBytes;
}

GuardedBytes::~GuardedBytes() { ::munmap(mapping_, mappingBytes_); }

const char* GuardedBytes::placeAtStart(const std::string& bytes) {
    std::memcpy(room_, bytes.data(), bytes.size());
    return room_;
}

const char* GuardedBytes::placeAtEnd(const std::string& bytes) {
    char* start = room_ + capacity_ - bytes.size();
    std::memcpy(start, bytes.data(), bytes.size());
    return start;
}

std::size_t plainLinesReach(InstructionSet set) {
    switch (set) {
        case InstructionSet::Scalar:
            return 11;  // one line at a time, each read with its longest form's bytes
        case InstructionSet::Sse2:
        case InstructionSet::Avx2:
        case InstructionSet::Neon:
            return 64;  // whole 64-byte windows
        case InstructionSet::Avx512:
            return 64;  // plain lines to the end (the last bytes under a mask), wide ones as AVX2 reads them
    }
    return 64;
}

namespace {

constexpr std::uint32_t kUnwritten = 0x7FC0DEADu;  // a NaN no converter makes

std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string whereOf(const PlainLinesPath& path, const char* placement, std::size_t most) {
    return path.name + " (bytes " + placement + "), most " + std::to_string(most) + ": ";
}

// Compares one run of the converter on the bytes at `begin`; adds what
// differs to `out`.
void compareRun(const PlainLinesPath& path, const char* begin, std::size_t length, std::size_t most, const char* placement,
                std::string& out) {
    const char* const end = begin + length;
    const ReferenceLines expected =
        referencePlainLines(begin, end, most, path.takesWide ? LineForm::Wide : LineForm::Plain);
    // Every plain line takes two bytes at least: room for all the converter may write.
    const std::size_t room = std::min(most, length / 2 + 1);
    std::vector<float> values(room);
    for (float& value : values) {
        std::memcpy(&value, &kUnwritten, sizeof value);
    }
    const InstructionSet set = path.set;
    const PlainLines got = path.convert(begin, end, most, values.data());

    std::size_t bound = 0;  // lines the converter must take
    const std::size_t reach = plainLinesReach(set);
    for (std::size_t line = 0; line < expected.ends.size(); ++line) {
        const std::size_t lineStart = line == 0 ? 0 : expected.ends[line - 1];
        if (length - lineStart >= reach) {
            bound = line + 1;
        }
    }
    if (got.count > expected.values.size() || got.count < bound) {
        out += whereOf(path, placement, most) + "converted " + std::to_string(got.count) + " lines; the run holds " +
               std::to_string(expected.values.size()) + ", of which " + std::to_string(bound) + " it must take; ";
        return;
    }
    const std::size_t stop = got.count == 0 ? 0 : expected.ends[got.count - 1];
    if (got.stop != begin + stop) {
        out += whereOf(path, placement, most) + "stopped at byte " + std::to_string(got.stop - begin) + " after " +
               std::to_string(got.count) + " lines, not at " + std::to_string(stop) + "; ";
        return;
    }
    for (std::size_t i = 0; i < got.count; ++i) {
        if (bitsOf(values[i]) != bitsOf(expected.values[i])) {
            std::ostringstream text;
            text << "value " << i << " is " << values[i] << " (bits 0x" << std::hex << bitsOf(values[i]) << std::dec
                 << "), expected " << expected.values[i] << "; ";
            out += whereOf(path, placement, most) + text.str();
            return;
        }
    }
    for (std::size_t i = got.count; i < room; ++i) {
        if (bitsOf(values[i]) != kUnwritten) {
            out += whereOf(path, placement, most) + "wrote value " + std::to_string(i) + " past the " +
                   std::to_string(got.count) + " it converted; ";
            return;
        }
    }
}

}  // namespace

PlainLinesPath plainLinesPath(InstructionSet set) {
    PlainLinesPath path;
    path.set = set;
    path.name = instructionSetName(set);
    const InstructionSetRoutines& routines = routinesFor(set);
    if (routines.set == set) {
        path.convert = routines.convertPlain;
        path.takesWide = routines.takesWideLines;
    }
    return path;
}

PlainLinesPath plainThenWideLinesPath() {
    PlainLinesPath path;
    path.set = InstructionSet::Sse2;
    path.name = "SSE2 then AVX2";
#if LOADKVF_X86_64_PATHS
    if (routinesFor(InstructionSet::Avx2).set == InstructionSet::Avx2) {
        path.convert = &convertPlainThenWideLines<&convertPlainLines<InstructionSet::Sse2>,
                                                  &convertPlainLines<InstructionSet::Avx2>>;
        path.takesWide = true;
    }
#endif
    return path;
}

std::string plainLinesDifference(const PlainLinesPath& path, const std::string& bytes, std::size_t most,
                                 GuardedBytes& memory) {
    if (path.convert == nullptr) {
        return "the machine has no " + path.name + " converter; ";
    }
    if (bytes.size() > memory.capacity()) {
        return "the input is larger than the guarded memory; ";
    }
    std::string out;
    compareRun(path, memory.placeAtStart(bytes), bytes.size(), most, "after a guard page", out);
    compareRun(path, memory.placeAtEnd(bytes), bytes.size(), most, "before a guard page", out);
    return out;
}

