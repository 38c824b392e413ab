// The AVX-512 row reads plain lines with AVX-512's converter, which takes no
// other, and hands wide lines to AVX2's (convertPlainThenWideLines). That
// row's logic is run here on any machine with AVX2, with SSE2's converter,
// which also takes plain lines alone, in AVX-512's place.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reader/blocks/value_lines.h"
#include "reader/instruction_sets/instruction_set_routines.h"
#include "tests/support/kvf_model.h"
#include "tests/support/plain_lines_check.h"

namespace {

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

std::string digitsOf(std::mt19937& random, unsigned count) {
    std::string digits;
    for (unsigned d = 0; d < count; ++d) {
        digits += static_cast<char>('0' + random() % 10);
    }
    return digits;
}

std::string plainLine(std::mt19937& random) {
    return (random() % 4 == 0 ? "-" : "") + digitsOf(random, 1 + random() % 8) + (random() % 3 == 0 ? "\r\n" : "\n");
}

std::string wideLine(std::mt19937& random) {
    static const char* const signs[] = {"", "+", "-"};
    return signs[random() % 3] + digitsOf(random, random() % 2 == 0 ? 1 + random() % 8 : 9 + random() % 2) +
           (random() % 3 == 0 ? "\r\n" : "\n");
}

// A line that neither converter takes: the window step reads it.
std::string oddLine(std::mt19937& random) {
    static const char* const odd[] = {" 5\n", "+7 \n", "\n", "-\n", "12x\n", "\t-3\r\r\n"};
    return odd[random() % 6];
}

struct RunForm {
    const char* name;
    std::function<std::string(std::mt19937&, int line)> line;
};

const std::vector<RunForm>& runForms() {
    static const std::vector<RunForm> forms = {
        {"plain lines", [](std::mt19937& r, int) { return plainLine(r); }},
        {"wide lines", [](std::mt19937& r, int) { return wideLine(r); }},
        {"plain, then wide", [](std::mt19937& r, int k) { return k < 1500 ? plainLine(r) : wideLine(r); }},
        {"runs of 100 of each", [](std::mt19937& r, int k) { return k / 100 % 2 ? wideLine(r) : plainLine(r); }},
        {"one wide line in 8", [](std::mt19937& r, int k) { return k % 8 == 7 ? wideLine(r) : plainLine(r); }},
        {"odd lines now and then",
         [](std::mt19937& r, int k) { return k % 97 == 96 ? oddLine(r) : k / 50 % 2 ? wideLine(r) : plainLine(r); }},
    };
    return forms;
}

std::string linesOfForm(const RunForm& form, int lines) {
    std::mt19937 random(7);
    std::string text;
    for (int k = 0; k < lines; ++k) {
        text += form.line(random, k);
    }
    return text;
}

TEST(PlainThenWideLines, ConvertEachRunAsTheModelReadsIt) {
    const PlainLinesPath path = plainThenWideLinesPath();
    if (path.convert == nullptr) {
        GTEST_SKIP() << "no AVX2 on this machine";
    }
    GuardedBytes memory{std::size_t{1} << 20};
    for (const RunForm& form : runForms()) {
        const std::string text = linesOfForm(form, 3000);
        for (const std::size_t most : {kNoLimit, std::size_t{1}, std::size_t{77}, std::size_t{1501}}) {
            EXPECT_EQ(plainLinesDifference(path, text, most, memory), "") << form.name << ", most " << most;
        }
    }
    // A run that goes from one form to the other is taken whole, not only to
    // its first wide line (all but the lines of the last window or so).
    const std::string mixed = linesOfForm(runForms()[3], 3000);
    std::vector<float> values(3000);
    const PlainLines got = path.convert(mixed.data(), mixed.data() + mixed.size(), kNoLimit, values.data());
    EXPECT_GE(got.count, 3000u - 32u);
}

// The whole row as a read takes it: the converter first, the window step's
// AVX2 byte classes for the lines it leaves, the converter asked again.
TEST(PlainThenWideLines, ReadValueLinesAsTheModelWithTheWindowStep) {
    const PlainLinesPath path = plainThenWideLinesPath();
    if (path.convert == nullptr) {
        GTEST_SKIP() << "no AVX2 on this machine";
    }
    const InstructionSetRoutines row{InstructionSet::Sse2, path.convert, true, WindowByteClasses::Avx2,
                                     routinesFor(InstructionSet::Sse2).layRows};
    for (const RunForm& form : runForms()) {
        const std::string text = linesOfForm(form, 3000);
        std::vector<float> expected;
        for (const std::string& line : kvfmodel::linesOf(text)) {
            expected.push_back(static_cast<float>(kvfmodel::valueOfLine(line)));
        }
        std::string padded = text + std::string(kBufferPadding, '\0');
        std::vector<float> values(expected.size());
        std::size_t converted = 0;
        const char* stop = convertValueLines(padded.data(), padded.data() + text.size(), expected.size(), converted,
                                             values.data(), row);
        EXPECT_EQ(stop, padded.data() + text.size()) << form.name;
        EXPECT_EQ(values, expected) << form.name;
        EXPECT_EQ(converted, expected.size()) << form.name;
    }
}

}  // namespace
