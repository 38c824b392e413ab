// libFuzzer target: any bytes as a range of value lines, converted by the
// plain line converter of every instruction set this machine has and
// compared with a byte-by-byte reading. The first byte picks the most lines
// to take (128 and above: no limit). A difference aborts with the input
// printed; a read past either end of the bytes faults on a guard page, and
// sanitizer reports end the run too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "reader/cpu_features.h"
#include "tests/support/differential_check.h"
#include "tests/support/plain_lines_check.h"

namespace {

constexpr std::size_t kLargestInput = std::size_t{1} << 16;

// The converters of every set the machine has, and memory between guards.
struct Paths {
    Paths() {
        for (const InstructionSet set : {InstructionSet::Scalar, InstructionSet::Sse2, InstructionSet::Avx2,
                                         InstructionSet::Avx512, InstructionSet::Neon}) {
            const PlainLinesPath path = plainLinesPath(set);
            if (path.convert != nullptr) {
                paths.push_back(path);
            } else {
                std::fprintf(stderr, "plain lines fuzzer: this machine has no %s: not fuzzed\n",
                             instructionSetName(set));
            }
        }
        const PlainLinesPath handing = plainThenWideLinesPath();
        if (handing.convert != nullptr) {
            paths.push_back(handing);
        }
    }
    std::vector<PlainLinesPath> paths;
    GuardedBytes memory{kLargestInput};
};

Paths& fuzzedPaths() {
    static Paths paths;
    return paths;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const PlainLinesPath& path : fuzzedPaths().paths) {
        std::fprintf(stderr, "plain lines fuzzer: fuzzing the %s converter\n", path.name.c_str());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kLargestInput + 1) {
        return 0;
    }
    const std::size_t most = data[0] >= 128 ? std::numeric_limits<std::size_t>::max() : data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Paths& paths = fuzzedPaths();
    for (const PlainLinesPath& path : paths.paths) {
        const std::string difference = plainLinesDifference(path, bytes, most, paths.memory);
        if (!difference.empty()) {
            std::fprintf(stderr, "plain lines differ from the reading byte by byte: %s\ninput (%zu bytes, most %zu): \"%s\"\n",
                         difference.c_str(), bytes.size(), most, escapedBytes(bytes).c_str());
            std::abort();
        }
    }
    return 0;
}
