// Value lines that are not plain ("-", 1-8 digits, LF or CRLF) are read from
// each 64-byte window's masks: white space, signs, up to ten digits with
// atoi's saturation, mixed line ends. Each form must read as atoi reads it in
// long runs, alone among plain lines, and at a window's edge, with every
// instruction set's plain line converter in front of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reader/cpu_features.h"
#include "reader/read_tuning.h"
#include "tests/support/differential_check.h"
#include "tests/support/kvf_model.h"
#include "tests/support/test_files.h"

namespace {

struct FormCase {
    std::string text;       // the line without its line end
    std::int32_t expected;  // atoi's value, before the float is taken
};

// The edges of each way a window's line is converted.
const std::vector<FormCase>& formCases() {
    static const std::vector<FormCase> cases = {
        // Nine and ten digits, around the 32-bit limits, with signs.
        {"123456789", 123456789},
        {"-123456789", -123456789},
        {"+123456789", 123456789},
        {"999999999", 999999999},
        {"1000000000", 1000000000},
        {"1234567890", 1234567890},
        {"2147483583", 2147483583},  // the float below 2^31 is nearer
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"+2147483648", 2147483647},
        {"4294967295", 2147483647},
        {"4294967296", 2147483647},  // 2^32: no wrap to 0
        {"4294967297", 2147483647},
        {"9999999999", 2147483647},
        {"-2147483583", -2147483583},
        {"-2147483647", -2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"-4294967296", -2147483647 - 1},
        {"-9999999999", -2147483647 - 1},
        {"0000000009", 9},
        {"-000000009", -9},
        {"00000000123", 123},  // eleven digits, the leading zeros before the value
        {"00000000002147483648", 2147483647},
        {"12345678901", 2147483647},
        // Signs alone and with zero.
        {"+0", 0},
        {"-0", 0},
        {"+00", 0},
        {"+7", 7},
        {"+12345678", 12345678},
        {"+", 0},
        {"-", 0},
        {"+-5", 0},
        {"-+5", 0},
        {"- 5", 0},
        {"5-3", 5},
        // White space of every C kind, before and after.
        {" 5", 5},
        {"\t5", 5},
        {"\v5", 5},
        {"\f5", 5},
        {"\r5", 5},
        {"5 ", 5},
        {"5\t", 5},
        {"5\v", 5},
        {"5\f", 5},
        {"5\r", 5},  // a CR before the line's CR LF, or CR CR LF
        {" \t\v\f\r-6", -6},
        {"  +7  ", 7},
        {"   -2147483649 ", -2147483647 - 1},
        {"\t1234567890\t", 1234567890},
        {" ", 0},
        {"\t\t", 0},
        {"", 0},
        // Runs of white space and digits as long as a window's lines take.
        {std::string(40, ' ') + "5", 5},
        {"5" + std::string(50, ' '), 5},
        {std::string(30, '\t') + "-77" + std::string(25, '\v'), -77},
        {std::string(61, ' '), 0},
        {"  00000000000123", 123},
        {" -00000000000042 ", -42},
        {"\t+000000000002147483648", 2147483647},
        {"  12345678901", 2147483647},
        {"  -12345678901", -2147483647 - 1},
        // Text after the digits: atoi stops at the first byte that is no digit.
        {"5\r\r", 5},
        {"5\r \r", 5},
        {"42x\r", 42},
        {"7-", 7},
        {"7+", 7},
        {"2147483648x", 2147483647},
        {"-2147483649\t", -2147483647 - 1},
        {"0000000000", 0},
        {"12345678 ", 12345678},
        // Signs and white space at an 8-byte lane's reach.
        {"-1234567", -1234567},
        {"-12345678", -12345678},
        {" -1234567\t", -1234567},
        {"        12345678", 12345678},
        {"--5", 0},
        {"5 123456789", 5},
        // Other text.
        {"12a", 12},
        {"a12", 0},
        {"3.9", 3},
        {"12 34", 12},
        {std::string("5\0" "7", 3), 5},
        {std::string("\0" "7", 2), 0},
        {std::string(" \0" "7", 3), 0},
    };
    return cases;
}

std::vector<InstructionSet> everySet() {
    return {InstructionSet::Scalar, InstructionSet::Sse2, InstructionSet::Avx2, InstructionSet::Avx512,
            InstructionSet::Neon};
}

std::string fileOf(const std::string& valueLines) {
    return "P2\n#f\n1 " + std::to_string(kvfmodel::linesOf(valueLines).size()) + "\n" + valueLines;
}

// The file at `path` read on one thread with the routines of `set` at most
// (capped at the machine's best).
ReaderRun readOnOneThread(const std::string& path, InstructionSet set) {
    ReadTuning tuning;
    tuning.threads = 1;
    tuning.mostInstructionSet = set;
    return runReader(path, tuning);
}

// Reads `bytes` with each set's converter and compares every value with
// `expected`; returns what differs first.
std::string differenceOnEverySet(const std::string& bytes, const std::string& path,
                                 const std::vector<float>& expected) {
    TestFiles files;
    const std::string written = files.write("forms.kvf", bytes);
    for (const InstructionSet set : everySet()) {
        const ReaderRun run = readOnOneThread(written, set);
        if (!run.error.empty()) {
            return "set " + std::to_string(static_cast<int>(set)) + ": " + run.error;
        }
        if (run.image.size() != expected.size()) {
            return "set " + std::to_string(static_cast<int>(set)) + ": " + std::to_string(run.image.size()) +
                   " values, not " + std::to_string(expected.size());
        }
        for (std::size_t k = 0; k < expected.size(); ++k) {
            if (run.image[k] != expected[k]) {
                return "set " + std::to_string(static_cast<int>(set)) + ", value " + std::to_string(k) + ": " +
                       std::to_string(run.image[k]) + ", not " + std::to_string(expected[k]);
            }
        }
    }
    return differenceFromModel(bytes, path);
}

float nearest(std::int32_t value) { return static_cast<float>(value); }

// Plain lines of exactly `bytes` bytes ("7\n" pairs, "17\n" first for an odd count).
std::string plainFiller(std::size_t bytes) {
    std::string text = bytes % 2 == 1 ? "17\n" : "";
    while (text.size() < bytes) {
        text += "7\n";
    }
    return text;
}

std::vector<float> valuesOfPlainLines(const std::string& lines) {
    std::vector<float> values;
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t newline = lines.find('\n', start);
        values.push_back(nearest(std::stoi(lines.substr(start, newline - start))));
        start = newline + 1;
    }
    return values;
}

TEST(ValueForms, LongRunsOfEachFormReadAsAtoiReadsThem) {
    TestFiles files;
    const std::string path = files.pathOf("model.kvf");
    for (const FormCase& form : formCases()) {
        for (const char* lineEnd : {"\n", "\r\n"}) {
            std::string lines;
            for (int k = 0; k < 300; ++k) {
                lines += form.text + lineEnd;
            }
            const std::vector<float> expected(300, nearest(form.expected));
            EXPECT_EQ(differenceOnEverySet(fileOf(lines), path, expected), "")
                << "a run of \"" << escapedBytes(form.text, 40) << "\" with " << (lineEnd[1] ? "CRLF" : "LF");
        }
    }
}

TEST(ValueForms, RunsOfFormsAndPlainLinesInTurnReadAsAtoiReadsThem) {
    TestFiles files;
    const std::string path = files.pathOf("model.kvf");
    for (const FormCase& form : formCases()) {
        // The form and plain lines in turn, with LF and CRLF in turn.
        std::string lines;
        std::vector<float> expected;
        for (int k = 0; k < 200; ++k) {
            lines += form.text + (k % 2 == 0 ? "\n" : "\r\n");
            lines += k % 3 == 0 ? "-42\n" : "42\r\n";
            expected.push_back(nearest(form.expected));
            expected.push_back(k % 3 == 0 ? -42.0f : 42.0f);
        }
        EXPECT_EQ(differenceOnEverySet(fileOf(lines), path, expected), "")
            << "\"" << escapedBytes(form.text, 40) << "\" and plain lines in turn";
    }
}

// Lines of several forms in a cycle: each cycle's lines in turn, over and
// over, so that windows of one way of reading them meet windows of another
// at every offset.
struct FormMix {
    const char* name;
    std::vector<FormCase> cycle;
};

const std::vector<FormMix>& formMixes() {
    static const std::vector<FormMix> mixes = {
        {"trailing blank, leading blank", {{"123 ", 123}, {" 456", 456}}},
        {"trailing text, sign", {{"9x", 9}, {"-8", -8}, {"+7", 7}}},
        {"leading tab, empty", {{"\t5", 5}, {"", 0}}},
        {"white space alone, digits", {{" \t ", 0}, {"31", 31}}},
        {"CR CR, CR", {{"5\r\r", 5}, {"6\r", 6}, {"7", 7}}},
        {"lone sign, ten digits", {{"-", 0}, {"4294967295", 2147483647}, {"+", 0}, {"-2147483648", -2147483647 - 1}}},
        {"eleven digits, blanks", {{"00000000017", 17}, {"  3  ", 3}}},
        {"nine digits, trailing blank", {{"123456789", 123456789}, {"987654321 ", 987654321}}},
        {"signs, blank before a sign", {{"-1", -1}, {" -2", -2}, {"+3", 3}, {"\t+4", 4}}},
    };
    return mixes;
}

TEST(ValueForms, CyclesOfFormsReadAsAtoiReadsThem) {
    TestFiles files;
    const std::string path = files.pathOf("model.kvf");
    for (const FormMix& mix : formMixes()) {
        for (const char* lineEnd : {"\n", "\r\n"}) {
            std::string lines;
            std::vector<float> expected;
            for (int k = 0; k < 150; ++k) {
                for (const FormCase& form : mix.cycle) {
                    lines += form.text + lineEnd;
                    expected.push_back(nearest(form.expected));
                }
            }
            EXPECT_EQ(differenceOnEverySet(fileOf(lines), path, expected), "")
                << mix.name << " with " << (lineEnd[1] ? "CRLF" : "LF");
        }
    }
}

// Runs of the lines a converter takes (plain, or ten digits and signs, which
// only some converters take) between single lines of another form, so that
// each run starts at each place of a window.
TEST(ValueForms, RunsOfConvertersLinesBetweenOddLinesReadAsAtoiReadsThem) {
    TestFiles files;
    const std::string path = files.pathOf("model.kvf");
    const std::vector<FormCase> runLines = {{"1234567890", 1234567890}, {"-4294967296", -2147483647 - 1},
                                            {"+42", 42}, {"-7", -7}, {"123", 123}};
    const std::vector<FormCase> oddLines = {{" 5", 5}, {"5 ", 5}, {"", 0}, {"00000000000009", 9}};
    for (const FormCase& odd : oddLines) {
        for (const std::size_t run : {1, 2, 5, 7, 8, 9, 15, 63, 64, 65}) {
            std::string lines;
            std::vector<float> expected;
            for (std::size_t k = 0; k < 1200; ++k) {
                const FormCase& form = k % (run + 1) == run ? odd : runLines[(k * 7) % runLines.size()];
                lines += form.text + "\n";
                expected.push_back(nearest(form.expected));
            }
            EXPECT_EQ(differenceOnEverySet(fileOf(lines), path, expected), "")
                << "runs of " << run << " between \"" << escapedBytes(odd.text, 40) << "\"";
        }
    }
}

TEST(ValueForms, LinesOfMixedEndsReadAsAtoiReadsThem) {
    TestFiles files;
    const std::string path = files.pathOf("model.kvf");
    // LF and CRLF in turn, in runs of one, two and three.
    for (int run = 1; run <= 3; ++run) {
        std::string lines;
        std::vector<float> expected;
        for (int k = 0; k < 400; ++k) {
            const std::int32_t value = (k * 7919) % 100000 - (k % 5 == 0 ? 50000 : 0);
            lines += std::to_string(value) + ((k / run) % 2 == 0 ? "\n" : "\r\n");
            expected.push_back(nearest(value));
        }
        EXPECT_EQ(differenceOnEverySet(fileOf(lines), path, expected), "") << "line ends in runs of " << run;
    }
}

// Random lines of the pieces atoi reads (white space of each kind, signs,
// runs of digits of every length, text after them, empty lines), many to a
// window, so that windows of short lines meet every other kind of line.
TEST(ValueForms, RandomLinesOfEveryPieceReadAsAtoiReadsThem) {
    TestFiles files;
    const std::string path = files.pathOf("model.kvf");
    const std::vector<std::string> blanks = {"", "", " ", "\t", "  ", "\v", "\f", "\r", " \t "};
    const std::vector<std::string> signs = {"", "", "", "-", "+", "--", "-+"};
    const std::vector<std::string> trailers = {"", "", "", " ", "\t", "\r", "x", "-", " 7", "  "};
    std::uint32_t state = 2024;
    const auto next = [&state](std::size_t bound) {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::size_t>(state >> 8) % bound;
    };
    for (int file = 0; file < 60; ++file) {
        std::string lines;
        std::vector<float> expected;
        for (int k = 0; k < 300; ++k) {
            // Mostly short digit runs, some of 8 to 12 digits.
            const std::size_t digits = next(8) == 0 ? 8 + next(5) : next(7);
            std::string text = blanks[next(blanks.size())] + signs[next(signs.size())];
            for (std::size_t d = 0; d < digits; ++d) {
                text += static_cast<char>('0' + next(10));
            }
            text += trailers[next(trailers.size())];
            lines += text + (next(4) == 0 ? "\r\n" : "\n");
            expected.push_back(nearest(kvfmodel::valueOfLine(text)));
        }
        EXPECT_EQ(differenceOnEverySet(fileOf(lines), path, expected), "") << "file " << file;
    }
}

// A block of lines with white space ends at each place of a window; the
// lines after it (the second block's header and values) are no values of it.
TEST(ValueForms, ABlockOfPaddedLinesEndsAtItsCount) {
    TestFiles files;
    const std::string path = files.pathOf("model.kvf");
    for (std::size_t count = 60; count <= 90; ++count) {
        std::string bytes = "P2\n#f\n1 " + std::to_string(count) + "\n";
        for (std::size_t k = 0; k < count; ++k) {
            bytes += " " + std::to_string(k % 10) + (k % 3 == 0 ? " \n" : "\n");
        }
        bytes += "P2\n2 40\n";
        for (std::size_t k = 0; k < 80; ++k) {
            bytes += " -" + std::to_string(k) + "\n";
        }
        const std::string written = files.write("blocks.kvf", bytes);
        for (const InstructionSet set : everySet()) {
            const ReaderRun run = readOnOneThread(written, set);
            ASSERT_EQ(run.error, "") << count;
            ASSERT_EQ(run.image.size(), count);
            ASSERT_EQ(run.raw.size(), 80u);
            for (std::size_t k = 0; k < count; ++k) {
                EXPECT_EQ(run.image[k], static_cast<float>(k % 10)) << count << " lines, value " << k;
            }
            for (std::size_t k = 0; k < 80; ++k) {
                EXPECT_EQ(run.raw[k], -static_cast<float>(k)) << count << " lines, raw value " << k;
            }
        }
        EXPECT_EQ(differenceFromModel(bytes, path), "") << count << " lines";
    }
}

TEST(ValueForms, FormAtAWindowsEdgeReadsAsAtoiReadsIt) {
    TestFiles files;
    const std::string path = files.pathOf("model.kvf");
    for (const FormCase& form : formCases()) {
        // The form's line starting, and ending, about where 64 bytes end.
        for (std::size_t before = 56; before <= 66; ++before) {
            const std::string line = form.text + "\n";
            for (const std::size_t filler : {before, before >= line.size() ? before - line.size() : 0}) {
                std::vector<float> expected = valuesOfPlainLines(plainFiller(filler));
                expected.push_back(nearest(form.expected));
                const std::vector<float> tail = valuesOfPlainLines(plainFiller(140));
                expected.insert(expected.end(), tail.begin(), tail.end());
                const std::string lines = plainFiller(filler) + line + plainFiller(140);
                EXPECT_EQ(differenceOnEverySet(fileOf(lines), path, expected), "")
                    << "\"" << escapedBytes(form.text, 40) << "\" after " << filler << " bytes";
            }
        }
    }
}

}  // namespace
