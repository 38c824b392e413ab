// The steps that tell of a file without converting a value (the header, the
// comments, the first block passed over; or kvfinfo's outline, all in one
// step): the sizes of both blocks and the comments, as the whole read (and
// the plain model) reads the same files.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "reader/format/kvf_reader.h"
#include "tests/support/kvf_model.h"
#include "tests/support/test_files.h"

namespace {

// What those steps give, the comment lines as the reader gives them.
struct HeaderFacts {
    ReadOutcome outcome = ReadOutcome::Read;
    bool hasSize = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool hasSecondBlock = false;
    std::int32_t secondWidth = 0;
    std::int32_t secondHeight = 0;
    bool commentsRead = false;  // the file was found to be KVF and its comments read
    std::vector<std::string> texts;
};

bool operator==(const HeaderFacts& a, const HeaderFacts& b) {
    const auto fields = [](const HeaderFacts& f) {
        return std::tie(f.outcome, f.hasSize, f.width, f.height, f.hasSecondBlock, f.secondWidth, f.secondHeight,
                        f.commentsRead, f.texts);
    };
    return fields(a) == fields(b);
}

enum class Steps {
    OneByOne,  // header(), nextComment(), skipFirstBlock()
    Outline,   // outline(), nextComment()
};

HeaderFacts headerFacts(const char* path, const ReadTuning& tuning = ReadTuning{}, Steps steps = Steps::OneByOne) {
    HeaderFacts facts;
    KvfRead read(path, heapReadMemory(), tuning);
    KvfOutline outline;
    if (steps == Steps::Outline) {
        outline = read.outline();
    }
    const KvfHeader header = steps == Steps::Outline ? outline.header : read.header();
    facts.outcome = header.outcome;
    if (header.outcome != ReadOutcome::Read) {
        return facts;
    }
    facts.commentsRead = true;
    CommentText comment;
    while (read.nextComment(comment)) {
        facts.texts.emplace_back(comment.text + 1);
    }
    if (!header.hasSize) {
        return facts;
    }
    facts.hasSize = true;
    facts.width = header.size.width;
    facts.height = header.size.height;
    const KvfSecondBlock second = steps == Steps::Outline ? outline.second : read.skipFirstBlock();
    facts.hasSecondBlock = second.follows;
    facts.secondWidth = second.size.width;
    facts.secondHeight = second.size.height;
    return facts;
}

ReadTuning tuningFor(Steps steps) { return steps == Steps::Outline ? outlineTuning() : ReadTuning{}; }

ReadTuning smallReadBlocks() {
    ReadTuning tuning;
    tuning.readBlockBytes = 2048;  // many chunks in a small file
    return tuning;
}

class HeaderReaderTest : public ::testing::Test {
protected:
    // The facts of the steps one by one; the outline, with this tuning and
    // with its own, tells the same.
    HeaderFacts header(const std::string& bytes, const ReadTuning& tuning = ReadTuning{}) {
        const std::string path = files.write("header.kvf", bytes);
        const HeaderFacts facts = headerFacts(path.c_str(), tuning);
        for (const ReadTuning& outlined : {tuning, outlineTuning()}) {
            EXPECT_TRUE(headerFacts(path.c_str(), outlined, Steps::Outline) == facts) << bytes;
        }
        return facts;
    }
    TestFiles files;
};

// A value line of one of the layouts that the block readers take apart:
// plain digits, a sign, blanks, CRLF, a line longer than 1023 characters
// (which counts as several), a zero byte.
std::string randomValueLine(std::mt19937& random, bool withLongLines) {
    switch (random() % 8) {
        case 0: return " " + std::to_string(random() % 1000) + " \n";
        case 1: return "-" + std::to_string(random() % 70000) + "\r\n";
        case 2: return withLongLines ? std::string(1000 + random() % 2100, ' ') + "7\n" : "8\n";
        case 3: return std::string("12\0" "34\n", 6);
        case 4: return "\n";
        default: return std::to_string(random() % 65536) + "\n";
    }
}

// Value lines that make `lines` lines as the format counts them (a line
// longer than 1023 characters counting as several).
std::string valueLines(std::mt19937& random, std::size_t lines, bool withLongLines) {
    std::string text;
    for (std::size_t have = 0; have < lines;) {
        std::string line = randomValueLine(random, withLongLines);
        std::size_t counted = kvfmodel::linesOf(line).size();
        if (have + counted > lines) {
            line = "9\n";
            counted = 1;
        }
        text += line;
        have += counted;
    }
    return text;
}

TEST_F(HeaderReaderTest, SizesAreThoseTheWholeReadFinds) {
    std::mt19937 random(24);
    for (int round = 0; round < 60; ++round) {
        const int width = 1 + static_cast<int>(random() % 40);
        const int height = 1 + static_cast<int>(random() % 40);
        std::string file = "P2\n# round " + std::to_string(round) + "\n" + std::to_string(width) + " " +
                           std::to_string(height) + "\n";
        const bool withLongLines = round % 2 == 1;
        file += valueLines(random, static_cast<std::size_t>(width * height), withLongLines);
        const int kind = round % 3;  // 0: nothing after, 1: a second block, 2: other text after
        if (kind == 1) {
            const int width2 = 1 + static_cast<int>(random() % 4);
            file += "P2 second\n" + std::to_string(width2) + " 2\n";
            file += valueLines(random, static_cast<std::size_t>(width2 * 2), withLongLines);
        } else if (kind == 2) {
            file += "P5\n1 1\n";
        }
        const kvfmodel::Outcome model = kvfmodel::loadKvfBytes(file);
        ASSERT_TRUE(model.errorIdentifier.empty()) << "round " << round;
        // loadkvf gives a file without a second block a 0-by-0 "raw"; a
        // second block here always has 2 rows.
        const bool modelHasSecond = model.raw.isSet && model.raw.rows > 0;
        ASSERT_EQ(modelHasSecond, kind == 1) << "round " << round;
        for (const ReadTuning& tuning : {ReadTuning{}, smallReadBlocks()}) {
            const HeaderFacts facts = header(file, tuning);
            ASSERT_EQ(facts.outcome, ReadOutcome::Read);
            EXPECT_EQ(facts.width, width);
            EXPECT_EQ(facts.height, height);
            EXPECT_EQ(facts.texts, model.commentCells) << "round " << round;
            EXPECT_EQ(facts.hasSecondBlock, modelHasSecond) << "round " << round;
            if (modelHasSecond) {
                EXPECT_EQ(static_cast<std::size_t>(facts.secondWidth), model.raw.columns) << "round " << round;
                EXPECT_EQ(static_cast<std::size_t>(facts.secondHeight), model.raw.rows) << "round " << round;
            }
        }
    }
}

TEST_F(HeaderReaderTest, FilesThatEndEarlyOrAreNotKvf) {
    struct Case {
        std::string bytes;
        ReadOutcome outcome;
        bool hasSize;
        bool hasSecondBlock;
        std::vector<std::string> comments;
    };
    const std::vector<Case> cases = {
        {"P5\n#c\n1 1\n5\n", ReadOutcome::NotKvfFile, false, false, {}},
        {"", ReadOutcome::NotKvfFile, false, false, {}},
        {"P2\n#a\n#b\r\n", ReadOutcome::Read, false, false, {"a\n", "b\n"}},
        {"P2\n3 1\n1\n2\n3\nP2\n1 1\n", ReadOutcome::Read, true, true, {}},
        {"P2\n#c\n2 2\n1\n2\n3\n", ReadOutcome::Read, true, false, {"c\n"}},  // ends in the first block
        {"P2\n#c\n2 2\n1\n2\n3\nP2\n1 1\n", ReadOutcome::Read, true, false, {"c\n"}},  // P2 taken as a value
        {"P2\n#c\n0 0\nP2\n4 5\n", ReadOutcome::Read, true, true, {"c\n"}},
    };
    for (const Case& c : cases) {
        const HeaderFacts facts = header(c.bytes);
        EXPECT_EQ(facts.outcome, c.outcome) << c.bytes;
        EXPECT_EQ(facts.hasSize, c.hasSize) << c.bytes;
        EXPECT_EQ(facts.hasSecondBlock, c.hasSecondBlock) << c.bytes;
        EXPECT_EQ(facts.commentsRead, c.outcome == ReadOutcome::Read) << c.bytes;
        EXPECT_EQ(facts.texts, c.comments) << c.bytes;
    }
    for (const std::string& path : {files.pathOf("missing.kvf"), files.folder()}) {
        for (const Steps steps : {Steps::OneByOne, Steps::Outline}) {
            const HeaderFacts facts = headerFacts(path.c_str(), tuningFor(steps), steps);
            EXPECT_EQ(facts.outcome, ReadOutcome::NotOpened) << path;
            EXPECT_FALSE(facts.commentsRead) << path;
        }
    }
}

TEST_F(HeaderReaderTest, SizeLinesAreCheckedAsTheWholeReadChecksThem) {
    const std::vector<std::string> invalid = {"P2\n#c\n-1 2\n", "P2\n#c\n2 1\n1\n2\nP2\n-3 1\n",
                                              "P2\n#c\n99999 99999\n", "P2\n#c\n1 1\n5\nP2\n"};
    for (const std::string& bytes : invalid) {
        const std::string path = files.write("header.kvf", bytes);
        for (const Steps steps : {Steps::OneByOne, Steps::Outline}) {
            EXPECT_THROW(headerFacts(path.c_str(), tuningFor(steps), steps), ReadFailure) << bytes;
        }
    }
}

}  // namespace
