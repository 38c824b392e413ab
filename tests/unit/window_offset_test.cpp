// The reader sorts value lines 64 bytes at a time; every unusual line form
// must read as the model reads it wherever it falls in such a window, and
// wherever in a window the block ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/differential_check.h"
#include "tests/support/kvf_model.h"
#include "tests/support/test_files.h"

namespace {

// Whole value lines of exactly `bytes` bytes ("7\n" pairs, an empty line for an odd count).
std::string fillerLines(std::size_t bytes) {
    std::string text = bytes % 2 == 1 ? "\n" : "";
    while (text.size() < bytes) {
        text += "7\n";
    }
    return text;
}

std::size_t linesIn(const std::string& text) { return kvfmodel::linesOf(text).size(); }

const std::vector<std::string>& unusualLines() {
    static const std::vector<std::string> lines = {
        "-123\n", "12\r\n", "-45\r\n", "+7\n", " 5\n", "\t-6\r\n", std::string("3\0" "5\n", 4), "-\n", "\n", "\r\n",
        "12345678\n", "-12345678\r\n", "123456789\n", "99999999999\n", "4\r", "5 6\n",
        std::string(1030, '8') + "\n", "9" + std::string(1030, ' ') + "\r\n",
    };
    return lines;
}

TEST(WindowOffsets, UnusualLinesAtEveryOffsetReadAsTheModelReadsThem) {
    TestFiles files;
    const std::string path = files.pathOf("offset.kvf");
    const std::string tail = fillerLines(130);
    for (const std::string& unusual : unusualLines()) {
        for (std::size_t offset = 0; offset < 64; ++offset) {
            const std::string values = fillerLines(offset) + unusual + tail;
            // The whole block, then a block that ends just before the
            // unusual line and one that ends with it, the file going on.
            for (const std::size_t count : {linesIn(values), linesIn(fillerLines(offset)),
                                            linesIn(fillerLines(offset) + unusual)}) {
                const std::string bytes = "P2\n#w\n1 " + std::to_string(count) + "\n" + values + "P2\n1 1\n3\n";
                const std::string difference = differenceFromModel(bytes, path);
                ASSERT_EQ(difference, "") << "offset " << offset << ", " << count << " values, line \""
                                          << escapedBytes(unusual, 40) << "\"";
            }
            // The unusual line last, without its LF.
            const std::string last = fillerLines(offset) + unusual.substr(0, unusual.size() - 1);
            const std::string bytes = "P2\n#w\n1 " + std::to_string(linesIn(last)) + "\n" + last;
            ASSERT_EQ(differenceFromModel(bytes, path), "") << "offset " << offset << ", last line \""
                                                            << escapedBytes(unusual, 40) << "\" without LF";
        }
    }
}

}  // namespace
