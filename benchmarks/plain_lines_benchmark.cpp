// The plain value line converters alone, on text in memory: for each
// instruction set the machine has, ns and instructions a value beside the
// scalar converter measured in the same run (the two take turns, so that a
// change in the machine's speed reaches both). Instructions are this
// thread's user-mode instructions, counted with perf_event_open.
//
//   plain_lines_benchmark [lines [rounds]]      (default 16777216 = 4096*4096, 7)
//   plain_lines_benchmark repeat SET LF|CRLF lines rounds
//
// The second converts one text `rounds` times with one set's converter
// (scalar, SSE2, AVX2, AVX-512, NEON) and checks it once: run under a
// counter of a whole program's instructions with two round counts, the
// difference is the converter's alone (benchmarks/qemu/instructions_a_value.sh).
//
// Lines: values 0..65535, one text with LF and one with CRLF line ends.
// Every converter's values are checked against a plain reading.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reader/cpu_features.h"
#include "reader/instruction_sets/instruction_set_routines.h"
#include "reader/convert/plain_lines.h"
#include "benchmarks/instruction_counter.h"

namespace {

std::string plainText(std::size_t lines, const char* lineEnd) {
    std::string text;
    text.reserve(lines * 8);
    std::uint32_t state = 12345;
    for (std::size_t k = 0; k < lines; ++k) {
        state = state * 1664525u + 1013904223u;
        text += std::to_string(state >> 16);
        text += lineEnd;
    }
    return text;
}

// The values read one character at a time.
std::vector<float> plainReading(const std::string& text) {
    std::vector<float> values;
    std::int32_t value = 0;
    for (const char c : text) {
        if (c == '\n') {
            values.push_back(static_cast<float>(value));
            value = 0;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
        }
    }
    return values;
}

struct Measure {
    double seconds = 1e300;            // the best round
    std::uint64_t instructions = ~0ull;  // the fewest
};

// Converts the whole text: the converter as far as it goes, the few lines it
// leaves at the end one by one. Returns false when a value differs.
bool convertAll(PlainLinesConverter convert, const std::string& text, const std::vector<float>& expected,
                std::vector<float>& values, InstructionCounter& counter, Measure& measure) {
    const char* position = text.data();
    const char* const end = position + text.size();
    std::size_t count = 0;
    counter.start();
    const auto start = std::chrono::steady_clock::now();
    const PlainLines run = convert(position, end, values.size(), values.data());
    const auto stop = std::chrono::steady_clock::now();
    const std::uint64_t instructions = counter.stop();
    count = run.count;
    for (position = run.stop; position != end; ++position) {
        std::int32_t value = 0;
        for (; *position != '\n'; ++position) {
            value = *position == '\r' ? value : value * 10 + (*position - '0');
        }
        values[count++] = static_cast<float>(value);
    }
    measure.seconds = std::min(measure.seconds, std::chrono::duration<double>(stop - start).count());
    measure.instructions = std::min(measure.instructions, instructions);
    return count == expected.size() && std::memcmp(values.data(), expected.data(), count * sizeof(float)) == 0;
}

void benchmarkText(const char* name, const std::string& text, int rounds, InstructionCounter& counter) {
    const std::vector<float> expected = plainReading(text);
    std::vector<float> values(expected.size());
    const double count = static_cast<double>(expected.size());
    std::printf("\n%s: %zu lines, %.1f MB\n", name, expected.size(), static_cast<double>(text.size()) / 1e6);
    std::printf("  %-8s %12s %12s   %-8s %12s %12s   %10s %10s\n", "path", "ns/value", "instr/value", "baseline",
                "ns/value", "instr/value", "time", "instr");
    const PlainLinesConverter scalar = routinesFor(InstructionSet::Scalar).convertPlain;
    const InstructionSet best = bestInstructionSet();
    for (const InstructionSet set : {InstructionSet::Scalar, InstructionSet::Sse2, InstructionSet::Avx2,
                                     InstructionSet::Avx512, InstructionSet::Neon}) {
        if (routinesFor(set).set != set) {
            std::printf("  %-8s not measured: this machine's best is %s\n", instructionSetName(set),
                        instructionSetName(best));
            continue;
        }
        const PlainLinesConverter convert = routinesFor(set).convertPlain;
        Measure path;
        Measure baseline;
        bool same = true;
        for (int round = 0; round < rounds; ++round) {
            same = convertAll(convert, text, expected, values, counter, path) && same;
            same = convertAll(scalar, text, expected, values, counter, baseline) && same;
        }
        const auto instructionsText = [&counter, count](const Measure& measure) {
            return counter.works() ? std::to_string(static_cast<double>(measure.instructions) / count).substr(0, 6)
                                   : std::string("n/a");
        };
        std::printf("  %-8s %12.2f %12s   %-8s %12.2f %12s   %9.2fx %9sx%s\n", instructionSetName(set),
                    path.seconds * 1e9 / count, instructionsText(path).c_str(), "scalar",
                    baseline.seconds * 1e9 / count, instructionsText(baseline).c_str(),
                    baseline.seconds / path.seconds,
                    counter.works() ? std::to_string(static_cast<double>(baseline.instructions) /
                                                     static_cast<double>(path.instructions))
                                          .substr(0, 5)
                                          .c_str()
                                    : "n/a",
                    same ? "" : "   VALUES DIFFER");
        if (!same) {
            std::exit(1);
        }
    }
}

// The lines of `text` that start before byte `bound`: those a converter
// must take (the rest, in the last 64 bytes, it may leave).
std::size_t linesStartingBefore(const std::string& text, std::size_t bound) {
    std::size_t lines = 0;
    for (std::size_t start = 0; start < bound && start < text.size(); ++lines) {
        const std::size_t newline = text.find('\n', start);
        if (newline == std::string::npos) {
            return lines + 1;
        }
        start = newline + 1;
    }
    return lines;
}

int repeatConversion(const char* setName, const char* ends, std::size_t lines, int rounds) {
    InstructionSet set = InstructionSet::Scalar;
    if (!instructionSetOfName(setName, set) || routinesFor(set).set != set) {
        std::fprintf(stderr, "no %s converter on this machine (its best: %s)\n", setName,
                     instructionSetName(bestInstructionSet()));
        return 2;
    }
    const std::string text = plainText(lines, std::strcmp(ends, "CRLF") == 0 ? "\r\n" : "\n");
    const std::vector<float> expected = plainReading(text);
    std::vector<float> values(expected.size());
    const PlainLinesConverter convert = routinesFor(set).convertPlain;
    PlainLines run;
    for (int round = 0; round < rounds; ++round) {
        run = convert(text.data(), text.data() + text.size(), values.size(), values.data());
    }
    const bool same = std::memcmp(values.data(), expected.data(), run.count * sizeof(float)) == 0;
    std::printf("%s %s: %zu of %zu lines converted in each of %d rounds%s\n", instructionSetName(set), ends,
                run.count, expected.size(), rounds, same ? "" : ", VALUES DIFFER");
    const std::size_t bound = text.size() > 64 ? text.size() - 64 : 0;
    return same && run.count >= linesStartingBefore(text, bound) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "repeat") == 0) {
        return repeatConversion(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10), std::atoi(argv[5]));
    }
    const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::size_t{4096} * 4096;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    InstructionCounter counter;
    std::printf("plain value line converters, %zu lines of 0..65535, best of %d rounds, each path beside the\n"
                "scalar one in turns; ratios are scalar / path\n",
                lines, rounds);
    if (!counter.works()) {
        std::printf("instructions not counted: the kernel refused perf_event_open (%s); see "
                    "/proc/sys/kernel/perf_event_paranoid\n",
                    counter.refusal().c_str());
    }
    benchmarkText("LF", plainText(lines, "\n"), rounds, counter);
    benchmarkText("CRLF", plainText(lines, "\r\n"), rounds, counter);
    return 0;
}
