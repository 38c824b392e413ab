// The plain value line converters of every instruction set this machine has,
// against a byte-by-byte reading of the same lines; and the reader on each of
// them against the plain model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reader/cpu_features.h"
#include "reader/instruction_sets/instruction_set_routines.h"
#include "reader/format/kvf_reader.h"
#include "reader/convert/plain_lines.h"
#include "tests/support/differential_check.h"
#include "tests/support/plain_lines_check.h"
#include "tests/support/kvf_model.h"
#include "tests/support/test_files.h"

// How GoogleTest names a set in its output.
void PrintTo(InstructionSet set, std::ostream* out) { *out << instructionSetName(set); }

namespace {

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// A line, whether it is plain and whether it is wide (then its value), one
// for each form. Every plain line is wide.
struct LineCase {
    std::string text;
    bool plain;
    float value;
    bool wide;
};

// The float an int is held as: the nearest, ties to even.
float floatOf(std::int64_t value) { return static_cast<float>(static_cast<std::int32_t>(value)); }

const std::vector<LineCase>& lineCases() {
    static const std::vector<LineCase> cases = {
        {"0\n", true, 0.0f, true},
        {"7\n", true, 7.0f, true},
        {"-7\n", true, -7.0f, true},
        {"-0\n", true, 0.0f, true},  // +0, as the integer gives it
        {"65535\n", true, 65535.0f, true},
        {"12345678\n", true, 12345678.0f, true},
        {"-12345678\n", true, -12345678.0f, true},
        {"99999999\n", true, 99999999.0f, true},  // 1e8 as the nearest float
        {"-99999999\r\n", true, -99999999.0f, true},
        {"16777217\n", true, 16777216.0f, true},  // 2^24 + 1: ties to even
        {"00000000\n", true, 0.0f, true},
        {"00000001\r\n", true, 1.0f, true},
        {"123\r\n", true, 123.0f, true},
        {"-123\r\n", true, -123.0f, true},
        {"4\r\n", true, 4.0f, true},
        {"123456789\n", false, floatOf(123456789), true},  // nine digits
        {"-123456789\n", false, floatOf(-123456789), true},
        {"000000000\r\n", false, 0.0f, true},
        {"\n", false, 0, false},  // empty
        {"\r\n", false, 0, false},
        {"-\n", false, 0, false},  // a lone minus
        {"-\r\n", false, 0, false},
        {"+5\n", false, 5.0f, true},
        {" 5\n", false, 0, false},
        {"\t5\n", false, 0, false},
        {"5 \n", false, 0, false},
        {"5\t\n", false, 0, false},
        {"5\r\r\n", false, 0, false},
        {"\r5\n", false, 0, false},
        {"5\r", false, 0, false},
        {"--5\n", false, 0, false},
        {"-+5\n", false, 0, false},
        {"+-5\n", false, 0, false},
        {"++5\n", false, 0, false},
        {"5+\n", false, 0, false},
        {"+\n", false, 0, false},  // a lone plus
        {"+\r\n", false, 0, false},
        {"5-\n", false, 0, false},
        {"1-2\n", false, 0, false},
        {"12a\n", false, 0, false},
        {"a\n", false, 0, false},
        {"1.5\n", false, 0, false},
        {"0x10\n", false, 0, false},
        {std::string("1\0" "2\n", 4), false, 0, false},  // a zero byte
        {std::string("\0\n", 2), false, 0, false},
        {"/\n", false, 0, false},  // the bytes either side of the digits
        {":\n", false, 0, false},
        {"5\x80\n", false, 0, false},
        {"\xb0\n", false, 0, false},  // '0' + 0x80
        {"\xb9\n", false, 0, false},
        {"\x8a\n", false, 0, false},
        // Wide lines: a "+", nine or ten digits, saturated at the 32-bit limits.
        {"+0\n", false, 0.0f, true},
        {"+7\r\n", false, 7.0f, true},
        {"+12345678\n", false, 12345678.0f, true},
        {"100000000\n", false, 100000000.0f, true},
        {"999999999\n", false, floatOf(999999999), true},  // 1e9 as the nearest float
        {"-999999999\r\n", false, floatOf(-999999999), true},
        {"+123456789\r\n", false, floatOf(123456789), true},
        {"1000000000\n", false, 1e9f, true},
        {"0000000001\n", false, 1.0f, true},
        {"-0000000000\n", false, 0.0f, true},
        {"2147483520\n", false, floatOf(2147483520), true},  // 2^31 - 128: a float
        {"2147483583\n", false, floatOf(2147483520), true},  // rounds down
        {"2147483584\n", false, floatOf(2147483647), true},  // the tie: to even, 2^31
        {"2147483647\n", false, floatOf(2147483647), true},
        {"+2147483647\r\n", false, floatOf(2147483647), true},
        {"2147483648\n", false, floatOf(2147483647), true},  // saturates
        {"2199999999\n", false, floatOf(2147483647), true},
        {"2200000000\n", false, floatOf(2147483647), true},
        {"4294967295\n", false, floatOf(2147483647), true},  // not -1
        {"4294967296\r\n", false, floatOf(2147483647), true},  // not 0
        {"9999999999\n", false, floatOf(2147483647), true},
        {"-2147483583\n", false, floatOf(-2147483520), true},
        {"-2147483647\n", false, floatOf(-2147483647), true},
        {"-2147483648\n", false, floatOf(-2147483648LL), true},
        {"-2147483649\n", false, floatOf(-2147483648LL), true},  // saturates
        {"-4294967295\r\n", false, floatOf(-2147483648LL), true},
        {"-9999999999\n", false, floatOf(-2147483648LL), true},
        {"+9999999999\r\n", false, floatOf(2147483647), true},
        {"12345678901\n", false, 0, false},  // eleven digits
        {"00000000000\n", false, 0, false},
        {"-12345678901\r\n", false, 0, false},
        {"+12345678901\n", false, 0, false},
        {"1234567890 \n", false, 0, false},
        {"1234567890\r\r\n", false, 0, false},
        {"+1234567890x\n", false, 0, false},
    };
    return cases;
}

// Plain lines of exactly `length` bytes (0, or 2 and more), of changing values.
std::string plainFiller(std::size_t length, unsigned seed) {
    std::string text;
    while (length > 0) {
        std::size_t take = length <= 4 ? length : 2 + (seed++ % 3);  // 1 to 3 digits and the LF
        if (length - take == 1) {
            ++take;
        }
        std::string digits = std::to_string(seed * 7919u % 1000);
        digits.resize(take - 1, '7');
        text += digits + "\n";
        length -= take;
    }
    return text;
}

std::string setName(InstructionSet set) { return instructionSetName(set); }

std::string testNameOf(const ::testing::TestParamInfo<InstructionSet>& info) {
    static const char* const names[] = {"Scalar", "Sse2", "Avx2", "Avx512", "Neon"};
    return names[static_cast<int>(info.param)];
}

class PlainLinesTest : public ::testing::TestWithParam<InstructionSet> {
protected:
    void SetUp() override {
        const InstructionSet best = bestInstructionSet();
        if (routinesFor(GetParam()).set != GetParam()) {
            GTEST_SKIP() << "the " << setName(GetParam()) << " converter is not run: "
                         << (LOADKVF_X86_64_PATHS || LOADKVF_NEON_PATHS
                                 ? "this machine's best is " + setName(best)
                                 : std::string("this build carries the scalar code only"));
        }
    }

    std::string differenceOf(const std::string& bytes, std::size_t most = kNoLimit) {
        const std::string difference = plainLinesDifference(path, bytes, most, memory);
        return difference.empty() ? difference : difference + " input \"" + escapedBytes(bytes) + "\"";
    }

    const PlainLinesPath path = plainLinesPath(GetParam());
    GuardedBytes memory{std::size_t{1} << 20};
};

TEST(PlainLinesReference, ReadsEachFormAsDocumented) {
    for (const LineForm form : {LineForm::Plain, LineForm::Wide}) {
        for (const LineCase& lineCase : lineCases()) {
            const std::string text = lineCase.text + "1\n";
            const ReferenceLines lines = referencePlainLines(text.data(), text.data() + text.size(), kNoLimit, form);
            const std::string where = escapedBytes(lineCase.text) + (form == LineForm::Wide ? " (wide)" : "");
            if (form == LineForm::Wide ? lineCase.wide : lineCase.plain) {
                ASSERT_EQ(lines.values.size(), 2u) << where;
                EXPECT_EQ(std::memcmp(&lines.values[0], &lineCase.value, sizeof(float)), 0)
                    << where << ": " << lines.values[0];
                EXPECT_EQ(lines.ends[0], lineCase.text.size()) << where;
            } else {
                EXPECT_TRUE(lines.values.empty()) << where;
            }
        }
    }
    // Each wide line's value as the plain model reads the line.
    for (const LineCase& lineCase : lineCases()) {
        if (lineCase.wide) {
            std::string line = lineCase.text.substr(0, lineCase.text.find_first_of("\r\n"));
            EXPECT_EQ(static_cast<float>(kvfmodel::valueOfLine(line)), lineCase.value) << escapedBytes(lineCase.text);
        }
    }
    const std::string three = "1\n-2\r\n3\n";
    EXPECT_EQ(referencePlainLines(three.data(), three.data() + three.size(), 2).values, (std::vector<float>{1, -2}));
    EXPECT_TRUE(referencePlainLines(three.data(), three.data() + three.size(), 0).values.empty());
    EXPECT_EQ(referencePlainLines(three.data(), three.data() + 7, kNoLimit).ends, (std::vector<std::size_t>{2, 6}));
}

TEST(PlainLinesChoice, NeverAboveTheMachinesBestAndCappedAsAsked) {
    const InstructionSet best = bestInstructionSet();
    std::printf("this machine's best instruction set for plain lines: %s\n", instructionSetName(best));
    for (const InstructionSet cap : {InstructionSet::Scalar, InstructionSet::Sse2, InstructionSet::Avx2,
                                     InstructionSet::Avx512, InstructionSet::Neon}) {
        const InstructionSet chosen = routinesFor(cap).set;
        EXPECT_LE(instructionSetRank(chosen), instructionSetRank(cap)) << setName(cap);
        EXPECT_LE(instructionSetRank(chosen), instructionSetRank(best)) << setName(cap);
        if (instructionSetRank(cap) >= instructionSetRank(best)) {
            EXPECT_EQ(chosen, best) << setName(cap);
        } else {
            EXPECT_EQ(instructionSetRank(chosen), instructionSetRank(cap)) << setName(cap);
        }
        EXPECT_EQ(routinesFor(cap).convertPlain, routinesFor(chosen).convertPlain);
        EXPECT_EQ(routinesFor(cap).layRows, routinesFor(chosen).layRows);
    }
    EXPECT_EQ(routinesFor(InstructionSet::Scalar).convertPlain, &convertPlainLines<InstructionSet::Scalar>);
    EXPECT_EQ(routinesFor(InstructionSet::Scalar).layRows, &layWholeRows);
    EXPECT_EQ(routinesFor(ReadTuning{}.mostInstructionSet).set, best);
    if (LOADKVF_NEON_PATHS) {
        EXPECT_EQ(best, InstructionSet::Neon);
    } else if (!LOADKVF_X86_64_PATHS) {
        EXPECT_EQ(best, InstructionSet::Scalar);
    }
}

// Each line form after plain lines of 0 to 63 bytes, so at each place of a
// 64-byte window, followed by more than a window of plain lines, the range
// ending at every byte from the form's start to the end.
TEST_P(PlainLinesTest, EachFormAtEveryWindowOffsetAndEveryEnd) {
    const std::string after = plainFiller(80, 5);
    for (const LineCase& lineCase : lineCases()) {
        for (std::size_t offset = 0; offset < 64; ++offset) {
            if (offset == 1) {
                continue;  // no plain line takes one byte
            }
            const std::string text = plainFiller(offset, static_cast<unsigned>(offset)) + lineCase.text + after;
            for (std::size_t end = offset; end <= text.size(); ++end) {
                const std::string difference = differenceOf(text.substr(0, end));
                ASSERT_EQ(difference, "") << "form \"" << escapedBytes(lineCase.text) << "\" at " << offset;
            }
        }
    }
}

// Plain CR LF lines of exactly `length` bytes (0, or 3 and more).
std::string crLfFiller(std::size_t length, unsigned seed) {
    std::string text;
    while (length > 0) {
        std::size_t take = length <= 5 ? length : 3 + (seed++ % 3);  // 1 to 3 digits, CR and LF
        if (length - take < 3 && length - take > 0) {
            take = 3;  // `length` is 6 or more here: 3 or more are left
        }
        std::string digits = std::to_string(seed * 7919u % 1000);
        digits.resize(take - 2, '3');
        text += digits + "\r\n";
        length -= take;
    }
    return text;
}

// Each form among CR LF lines, at every offset of the window: the CR LF pairs
// of the lines around it fall on every byte, split across two windows too.
TEST_P(PlainLinesTest, EachFormAmongCrLfLinesAtEveryWindowOffset) {
    const std::string after = crLfFiller(90, 4);
    for (const LineCase& lineCase : lineCases()) {
        for (std::size_t offset = 0; offset < 70; ++offset) {
            if (offset == 1 || offset == 2) {
                continue;  // no plain CR LF line takes fewer than three bytes
            }
            const std::string before = crLfFiller(offset, static_cast<unsigned>(offset));
            ASSERT_EQ(before.size(), offset);
            const std::string text = before + lineCase.text + after;
            for (std::size_t end = offset; end <= text.size(); end += 3) {
                ASSERT_EQ(differenceOf(text.substr(0, end)), "")
                    << "form \"" << escapedBytes(lineCase.text) << "\" at " << offset << ", " << end << " bytes";
            }
            ASSERT_EQ(differenceOf(text), "") << "form \"" << escapedBytes(lineCase.text) << "\" at " << offset;
        }
    }
}

// LF lines of exactly `length` bytes (0, or 3 and more), of 1 to 3 digits,
// most after a "-" or a "+".
std::string signedFiller(std::size_t length, unsigned seed) {
    std::string text;
    while (length > 0) {
        std::size_t take = length <= 5 ? length : 3 + (seed++ % 3);  // a sign or a digit, 1 or 2 more digits, LF
        if (length - take < 3 && length - take > 0) {
            take = length - 3;
        }
        std::string line = std::to_string(seed * 7919u % 1000);
        line.resize(take - 1, '4');
        const unsigned sign = seed % 5;
        if (sign < 2) {
            line[0] = sign == 0 ? '-' : '+';
        }
        text += line + "\n";
        length -= take;
    }
    return text;
}

// Lines of exactly `length` bytes (0, or the line end and one more), most
// of 8 to 10 digits, some of them past the 32-bit limits, with `signs` most
// after a "-" or a "+" in place of their first digit.
std::string wideLines(std::size_t length, unsigned seed, const std::string& lineEnd, bool signs = false) {
    const std::size_t shortest = lineEnd.size() + 1;
    const std::size_t longest = lineEnd.size() + 10;
    std::string text;
    while (length > 0) {
        std::size_t take = length <= longest ? length : longest - 2 + (seed++ % 3);  // 8 to 10 digits
        if (length - take < shortest && length - take > 0) {
            take = length - shortest;
        }
        std::string digits = std::to_string(4294967295ull - seed * 7919ull * 104729ull % 4000000000ull);
        digits.resize(take - lineEnd.size(), '9');
        if (signs && digits.size() > 1 && seed % 3 != 0) {
            digits[0] = seed % 3 == 1 ? '-' : '+';
        }
        text += digits + lineEnd;
        length -= take;
    }
    return text;
}

std::string wideFiller(std::size_t length, unsigned seed) { return wideLines(length, seed, "\n"); }

std::string wideCrLfFiller(std::size_t length, unsigned seed) { return wideLines(length, seed, "\r\n"); }

std::string signedWideFiller(std::size_t length, unsigned seed) { return wideLines(length, seed, "\n", true); }

// Each form after a long run of LF lines, of CR LF lines, of signed LF
// lines, of wide lines of either end and of signed wide LF lines, at every
// offset in a window: the converter is then in its loop of whole windows of
// those lines when the form comes.
TEST_P(PlainLinesTest, EachFormAfterLongRunsOfEachLineEnd) {
    using Filler = std::string (*)(std::size_t, unsigned);
    for (const Filler filler :
         {&plainFiller, &crLfFiller, &signedFiller, &wideFiller, &wideCrLfFiller, &signedWideFiller}) {
        for (const LineCase& lineCase : lineCases()) {
            for (std::size_t offset = 0; offset < 64; ++offset) {
                const std::size_t length = 400 + offset;
                const std::string text = filler(length, 5) + lineCase.text + filler(90, 4);
                ASSERT_EQ(differenceOf(text), "")
                    << "form \"" << escapedBytes(lineCase.text) << "\" after " << length << " bytes";
            }
        }
    }
}

// The same forms after a line that begins with the window's first byte, at
// memory offsets 0 to 63 of a cache line, so that every load's alignment is met.
TEST_P(PlainLinesTest, EachFormAtEveryMemoryAlignment) {
    for (const LineCase& lineCase : lineCases()) {
        for (std::size_t shift = 0; shift < 64; ++shift) {
            const std::string text = plainFiller(70, 3) + lineCase.text + plainFiller(70 + shift, 9);
            ASSERT_EQ(differenceOf(text), "") << "form \"" << escapedBytes(lineCase.text) << "\"";
        }
    }
}

TEST_P(PlainLinesTest, StopsAtMostLines) {
    std::string text;
    for (int line = 0; line < 70; ++line) {
        text += (line % 3 == 0 ? "-" : "") + std::to_string(line * 1237) + (line % 4 == 0 ? "\r\n" : "\n");
    }
    text += "x\n" + plainFiller(100, 1);
    for (const std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{8},
                                   std::size_t{9}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{31},
                                   std::size_t{32}, std::size_t{33}, std::size_t{63}, std::size_t{64},
                                   std::size_t{65}, std::size_t{69}, std::size_t{70}, std::size_t{71}, kNoLimit}) {
        ASSERT_EQ(differenceOf(text, most), "") << "most " << most;
        ASSERT_EQ(differenceOf(text.substr(0, 100), most), "") << "most " << most;
    }
}

TEST_P(PlainLinesTest, ReturnsNothingForAnEmptyRangeOrAFirstLineThatIsNotPlain) {
    EXPECT_EQ(differenceOf(""), "");
    const char* none = "";
    const PlainLines empty = path.convert(none, none, kNoLimit, nullptr);
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.stop, none);
    const std::string text = " 1\n" + plainFiller(200, 2);
    float value = 0;
    const PlainLines got = path.convert(text.data(), text.data() + text.size(), kNoLimit, &value);
    EXPECT_EQ(got.count, 0u);
    EXPECT_EQ(got.stop, text.data());
}

TEST_P(PlainLinesTest, TakesLongRunsOfLfAndCrLfLinesWhole) {
    std::mt19937 random(14);
    for (const char* lineEnd : {"\n", "\r\n"}) {
        std::string text;
        for (int line = 0; line < 20000; ++line) {
            text += std::to_string(random() % 65536) + lineEnd;
        }
        ASSERT_EQ(differenceOf(text), "") << "line end " << escapedBytes(lineEnd);
        std::vector<float> values(20000);
        const PlainLines got =
            path.convert(text.data(), text.data() + text.size(), kNoLimit, values.data());
        EXPECT_GE(got.count, 20000u - 64 / 2);
    }
}

// One line of a wide form, of a random value of 1 to 10 digits, maybe at
// the 32-bit limits, with an optional sign and either line end.
std::string randomWideLine(std::mt19937& random) {
    static const char* const limits[] = {"2147483647", "2147483648", "4294967295", "9999999999", "2147483649",
                                         "0000000000", "1000000000", "999999999",  "100000000"};
    std::string number;
    if (random() % 4 == 0) {
        number = limits[random() % (sizeof limits / sizeof limits[0])];
    } else {
        const unsigned digits = 1 + random() % 10;
        for (unsigned d = 0; d < digits; ++d) {
            number += static_cast<char>('0' + random() % 10);
        }
    }
    const unsigned sign = random() % 4;
    const char* prefix = sign == 0 ? "-" : sign == 1 ? "+" : "";
    return prefix + number + ((random() % 3 == 0) ? "\r\n" : "\n");
}

// Long runs of each wide form, and of wide lines mixed with plain ones: a
// converter that takes wide lines takes each run whole but its last window.
TEST_P(PlainLinesTest, TakesLongRunsOfWideLinesWhole) {
    struct Run {
        const char* name;
        std::function<std::string(std::mt19937&)> line;
    };
    const auto digits = [](std::mt19937& random, unsigned count) {
        std::string text(1, static_cast<char>('1' + random() % 9));
        while (text.size() < count) {
            text += static_cast<char>('0' + random() % 10);
        }
        return text;
    };
    const std::vector<Run> runs = {
        {"9 digits", [&](std::mt19937& r) { return digits(r, 9) + "\n"; }},
        {"10 digits", [&](std::mt19937& r) { return digits(r, 10) + "\n"; }},
        {"-10 digits", [&](std::mt19937& r) { return "-" + digits(r, 10) + "\n"; }},
        {"10 digits CRLF", [&](std::mt19937& r) { return digits(r, 10) + "\r\n"; }},
        {"-10 digits CRLF", [&](std::mt19937& r) { return "-" + digits(r, 10) + "\r\n"; }},
        {"+ 1 to 5 digits", [&](std::mt19937& r) { return "+" + digits(r, 1 + r() % 5) + "\n"; }},
        {"- and +", [&](std::mt19937& r) { return (r() % 2 ? "+" : "-") + digits(r, 1 + r() % 10) + "\n"; }},
        {"LF and CRLF", [&](std::mt19937& r) { return digits(r, 9 + r() % 2) + (r() % 2 ? "\r\n" : "\n"); }},
        {"plain, 1 in 8 wide", [&](std::mt19937& r) { return digits(r, r() % 8 == 0 ? 10 : 1 + r() % 5) + "\n"; }},
        {"wide, 1 in 8 plain", [&](std::mt19937& r) { return digits(r, r() % 8 == 0 ? 3 : 10) + "\n"; }},
        {"runs of 40 of each", [&](std::mt19937& r) { return digits(r, 1 + r() % 4 + (r() % 80 < 40 ? 6 : 0)) + "\n"; }},
        {"random wide lines", [&](std::mt19937& r) { return randomWideLine(r); }},
    };
    const bool takesWide = path.takesWide;
    for (const Run& run : runs) {
        std::mt19937 random(31);
        std::string text;
        std::size_t plainRun = 0;  // the plain lines the run starts with
        bool stillPlain = true;
        for (int line = 0; line < 20000; ++line) {
            const std::string next = run.line(random);
            const std::size_t digitsAt = next[0] == '-' ? 1 : 0;
            stillPlain = stillPlain && next[0] != '+' && next.find_first_of("\r\n") - digitsAt <= 8;
            plainRun += stillPlain ? 1 : 0;
            text += next;
        }
        ASSERT_EQ(differenceOf(text), "") << run.name;
        std::vector<float> values(20000);
        const PlainLines got = path.convert(text.data(), text.data() + text.size(), kNoLimit, values.data());
        if (takesWide) {
            EXPECT_GE(got.count, 20000u - 64 / 2) << run.name;
        } else {
            EXPECT_LE(got.count, plainRun) << run.name;
        }
    }
}

// Seeded random mixes of lines, at random places, with random limits, one
// mix a row: mostly plain lines of every form, now and then a line that is
// not; and wide lines, plain lines and lines of every form of the table.
TEST_P(PlainLinesTest, RandomMixesOfLines) {
    struct Mix {
        const char* name;
        std::uint32_t seed;
        std::function<std::string(std::mt19937&)> line;
    };
    const std::vector<LineCase>& cases = lineCases();
    const std::vector<Mix> mixes = {
        {"plain lines", 20240614,
         [&](std::mt19937& random) {
             const unsigned kind = random() % 100;
             if (kind < 85) {
                 const unsigned digits = 1 + random() % 8;
                 std::string number = (random() % 4 == 0) ? "-" : "";
                 for (unsigned d = 0; d < digits; ++d) {
                     number += static_cast<char>('0' + random() % 10);
                 }
                 return number + ((random() % 3 == 0) ? "\r\n" : "\n");
             }
             return kind < 97 ? cases[random() % cases.size()].text : std::string(1, static_cast<char>(random() % 256));
         }},
        {"wide and plain lines", 20261221,
         [&](std::mt19937& random) {
             const unsigned kind = random() % 100;
             if (kind < 60) {
                 return randomWideLine(random);
             }
             if (kind < 85) {
                 return std::to_string(random() % 100000) + "\n";
             }
             return kind < 97 ? cases[random() % cases.size()].text : std::string(1, static_cast<char>(random() % 256));
         }},
    };
    for (const Mix& mix : mixes) {
        std::mt19937 random(mix.seed);
        for (int input = 0; input < 4000; ++input) {
            std::string text;
            const std::size_t lines = random() % 60;
            for (std::size_t line = 0; line < lines; ++line) {
                text += mix.line(random);
            }
            const std::size_t most = random() % 4 == 0 ? random() % 40 : kNoLimit;
            ASSERT_EQ(differenceOf(text, most), "") << mix.name << ", input " << input;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, PlainLinesTest,
                         ::testing::Values(InstructionSet::Scalar, InstructionSet::Sse2, InstructionSet::Avx2,
                                           InstructionSet::Avx512, InstructionSet::Neon),
                         testNameOf);

// The reader with its plain lines taken on each set gives what the plain model gives.
class ReaderOnEachInstructionSet : public PlainLinesTest {
protected:
    // Reads the file `text`, `width` values a row, on one thread in large
    // chunks and on two in small ones (lines and CR LF pairs cut at chunk
    // ends), with the plain lines taken on the set, and compares every value
    // with the plain model's.
    void expectReadsAsTheModel(const std::string& text, int width, const std::string& what) {
        const std::string path = files.write("file.kvf", text);
        const kvfmodel::Outcome model = kvfmodel::loadKvfBytes(text);
        ASSERT_TRUE(model.errorIdentifier.empty()) << model.errorIdentifier;
        for (const ReadTuning& tuning : {ReadTuning{1, std::size_t{4} << 20, std::size_t{256} << 10, GetParam()},
                                         ReadTuning{2, 2048, 64, GetParam()}}) {
            const ReaderRun run = runReader(path, tuning);
            ASSERT_EQ(run.error, "") << what;
            ASSERT_EQ(run.image.size(), model.image.columnMajor.size()) << what;
            for (std::size_t k = 0; k < run.image.size(); ++k) {
                const std::size_t row = k / static_cast<std::size_t>(width);
                const std::size_t column = k % static_cast<std::size_t>(width);
                ASSERT_EQ(static_cast<double>(run.image[k]), model.image.columnMajor[row + column * model.image.rows])
                    << what << " value " << k << " on " << tuning.threads << " threads";
            }
        }
    }

    TestFiles files;
};

// One line in 20 of the cases, every other line, or every line: runs of
// windows whose lines are all of other forms too. A line longer than 1023
// characters now and then, whose last piece starts after digits of its own.
TEST_P(ReaderOnEachInstructionSet, ReadsMixedValueLinesAsTheModel) {
    std::mt19937 random(77);
    const std::vector<LineCase>& cases = lineCases();
    const std::string cutAfterDigits = std::string(1020, ' ') + "12345 \n";  // cut into 1020 blanks and 123, then "45 "
    for (int file = 0; file < 60; ++file) {
        const unsigned share = file < 20 ? 20 : file < 40 ? 2 : 1;
        const int width = 1 + static_cast<int>(random() % 90);
        const int height = 1 + static_cast<int>(random() % 90);
        std::string text = "P2\n# each set\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
        for (int value = 0; value < width * height; ++value) {
            if (random() % 100 == 0) {
                text += cutAfterDigits;
            } else if (random() % share == 0) {
                const std::string& line = cases[random() % cases.size()].text;
                text += line.back() == '\n' ? line : line + "\n";
            } else {
                text += std::to_string(static_cast<int>(random() % 200000) - 100000) +
                        (file % 2 == 0 ? "\n" : "\r\n");
            }
        }
        expectReadsAsTheModel(text, width, "file " + std::to_string(file));
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Files of wide lines (9 and 10 digits, signs, the limits), LF or CRLF.
TEST_P(ReaderOnEachInstructionSet, ReadsWideValueLinesAsTheModel) {
    std::mt19937 random(2147483647);
    for (int file = 0; file < 12; ++file) {
        const int width = 1 + static_cast<int>(random() % 120);
        const int height = 1 + static_cast<int>(random() % 120);
        std::string text = "P2\n# wide lines\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
        for (int value = 0; value < width * height; ++value) {
            std::string line = randomWideLine(random);
            const std::size_t carriageReturn = line.find('\r');
            if (file % 3 == 0 && carriageReturn != std::string::npos) {  // LF alone
                line.erase(carriageReturn, 1);
            } else if (file % 3 == 1 && line.back() == '\n' && line[line.size() - 2] != '\r') {  // CRLF alone
                line.insert(line.size() - 1, "\r");
            }
            text += line;
        }
        expectReadsAsTheModel(text, width, "file " + std::to_string(file));
        if (HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, ReaderOnEachInstructionSet,
                         ::testing::Values(InstructionSet::Scalar, InstructionSet::Sse2, InstructionSet::Avx2,
                                           InstructionSet::Avx512, InstructionSet::Neon),
                         testNameOf);

}  // namespace
