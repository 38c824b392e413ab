// The plain model is the oracle of the fuzz tests, so it is checked here on
// its own against hand-worked files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/model/kvf_model.h"

namespace {

struct ModelCase {
    const char* name;
    std::string bytes;
    std::string errorIdentifier;
    std::vector<std::string> commentCells;
    std::size_t imageRows;
    std::size_t imageColumns;
    std::vector<double> imageColumnMajor;
    bool rawSet;
};

TEST(PlainModel, HandWorkedFiles) {
    // 1023 characters make the first piece; the rest is a comment of its own.
    const std::string longComment = "#" + std::string(1022, 'c') + "#rest\n";
    const std::vector<ModelCase> cases = {
        {"rows and columns", "P2\n#x\n3 2\n1\n2\n3\n4\n5\n6\n", "", {"x\n"}, 2, 3, {1, 4, 2, 5, 3, 6}, true},
        {"crlf, atoi rules", "P2\r\n# c\r\n4 1 255\r\n12 34\r\n3.9\r\n-5\r\nabc\r\n", "", {" c\n"}, 1, 4,
         {12, 3, -5, 0}, true},
        {"float rounding and saturation", "P2\n#\n3 1\n16777217\n99999999999\n-99999999999\n", "", {"\n"}, 1, 3,
         {16777216, 2147483648.0, -2147483648.0}, true},
        {"long comment in pieces", "P2\n" + longComment + "1 1\n9\n", "", {std::string(1022, 'c'), "rest\n"},
         1, 1, {9}, true},
        {"second block reshapes raw only", "P2\n#\n2 1\n1\n2\nP2\n1 1\n7\n", "", {"\n"}, 1, 2, {1, 2}, true},
        {"truncated block", "P2\n#\n2 2\n1\n", "Ombrix:loadkvf:truncatedFile", {}, 0, 0, {}, false},
        {"negative size", "P2\n#\n-2 -3\n", "Ombrix:loadkvf:invalidSize", {}, 0, 0, {}, false},
        {"product beyond 32 bits", "P2\n#\n65536 65536\n", "Ombrix:loadkvf:invalidSize", {}, 0, 0, {}, false},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const kvfmodel::Outcome outcome = kvfmodel::loadKvfBytes(c.bytes);
        EXPECT_EQ(outcome.errorIdentifier, c.errorIdentifier);
        EXPECT_EQ(outcome.commentCells, c.commentCells);
        EXPECT_EQ(outcome.image.rows, c.imageRows);
        EXPECT_EQ(outcome.image.columns, c.imageColumns);
        EXPECT_EQ(outcome.image.columnMajor, c.imageColumnMajor);
        EXPECT_EQ(outcome.raw.isSet, c.rawSet);
    }
}

TEST(PlainModel, EmptyAndInvalidFiles) {
    EXPECT_EQ(kvfmodel::loadKvfBytes("").printed, "Not a valid KVF file\n");
    EXPECT_EQ(kvfmodel::loadKvfBytes(" P2\n#\n1 1\n1\n").printed, "Not a valid KVF file\n");
    const kvfmodel::Outcome noComment = kvfmodel::loadKvfBytes("P2\n1 1\n5\n");
    EXPECT_EQ(noComment.printed, "");
    EXPECT_FALSE(noComment.hasComment || noComment.image.isSet || noComment.raw.isSet);
}

TEST(PlainModel, LinePiecesAfterCrFolding) {
    const std::string exact = std::string(1022, 'a') + "\r\n";  // 1022 characters and the newline fit
    EXPECT_EQ(kvfmodel::linesOf(exact), std::vector<std::string>({std::string(1022, 'a') + "\n"}));
    const std::string over = std::string(1023, 'a') + "\n";
    EXPECT_EQ(kvfmodel::linesOf(over), std::vector<std::string>({std::string(1023, 'a'), "\n"}));
    EXPECT_EQ(kvfmodel::linesOf("a\r\r\nb\r"), std::vector<std::string>({"a\r\n", "b\r"}));
}

}  // namespace
