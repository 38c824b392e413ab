// Large blocks are converted in chunks and segments on several threads; the
// result must be the plain model's whatever the thread count, also where
// lines are cut into pieces, where a block ends inside a chunk and where the
// file ends early.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reader/format/kvf_reader.h"
#include "tests/support/differential_check.h"
#include "tests/support/kvf_model.h"
#include "tests/support/test_files.h"

namespace {

// Value lines of every form the reader tells apart, most of them plain.
std::string randomValueLines(std::mt19937& random, std::size_t bytes) {
    const std::vector<std::string> odd = {" 7\n", "+8\r\n", "12 34\n", "abc\n", "\n", "\r\n", "99999999999\n",
                                          "1234567890\n", "-2147483649\n", "3\x00" "5\n", "4\r", "#9\n", "P2\n"};
    std::string text;
    while (text.size() < bytes) {
        const unsigned pick = random() % 1000;
        if (pick < 950) {
            text += std::to_string(static_cast<int>(random() % 2000001) - 1000000);
            text += pick % 2 == 0 ? "\n" : "\r\n";
        } else if (pick < 996) {
            text += odd[pick % odd.size()];
        } else {
            // Long lines, some just at the 1023-character edge, some ending CRLF.
            const std::size_t length = pick % 2 == 0 ? 1021 + random() % 4 : 1023 + random() % 3000;
            text += std::to_string(random() % 1000) + std::string(length, pick % 3 == 0 ? '5' : 'x');
            text += random() % 2 == 0 ? "\n" : "\r\n";
        }
    }
    return text;
}

std::vector<double> rowMajor(const kvfmodel::Matrix& matrix) {
    std::vector<double> values;
    for (std::size_t r = 0; r < matrix.rows; ++r) {
        for (std::size_t c = 0; c < matrix.columns; ++c) {
            values.push_back(matrix.columnMajor[r + c * matrix.rows]);
        }
    }
    return values;
}

std::string repeatedValues(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        text += std::to_string(k * 31 - 400) + "\n";
    }
    return text;
}

std::vector<double> widened(const std::vector<float>& values) { return std::vector<double>(values.begin(), values.end()); }

// The reader with each tuning gives the model's failure, or its blocks.
void expectReadAsTheModelReads(const std::string& path, const kvfmodel::Outcome& model,
                               const std::vector<ReadTuning>& tunings) {
    for (const ReadTuning& tuning : tunings) {
        SCOPED_TRACE("threads " + std::to_string(tuning.threads) + ", read block " +
                     std::to_string(tuning.readBlockBytes));
        const ReaderRun read = runReader(path, tuning);
        EXPECT_EQ(read.error, model.errorIdentifier);
        if (!model.errorIdentifier.empty()) {
            continue;
        }
        EXPECT_EQ(static_cast<std::size_t>(read.height), model.image.rows);
        EXPECT_EQ(static_cast<std::size_t>(read.width), model.image.columns);
        EXPECT_TRUE(widened(read.image) == rowMajor(model.image));
        ASSERT_TRUE(model.raw.isSet);
        EXPECT_EQ(static_cast<std::size_t>(read.rawHeight), model.raw.rows);
        EXPECT_EQ(static_cast<std::size_t>(read.rawWidth), model.raw.columns);
        EXPECT_TRUE(widened(read.raw) == rowMajor(model.raw));
    }
}

TEST(ParallelRead, LargeBlocksAgreeWithTheModelOnEveryThreadCount) {
    std::mt19937 random(20261220);
    // The first block spans more than one 8 MiB read block; the second ends the file.
    const std::string firstLines = randomValueLines(random, std::size_t{11} << 20);
    const std::string secondLines = randomValueLines(random, std::size_t{3} << 20);
    const std::size_t firstCount = kvfmodel::linesOf(firstLines).size();
    const std::size_t secondCount = kvfmodel::linesOf(secondLines).size();
    const std::string header = "P2\n# large\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"two blocks, exact", header + std::to_string(firstCount) + " 1\n" + firstLines + "P2\n1 " +
                                  std::to_string(secondCount) + "\n" + secondLines},
        {"block ends mid-file, lines left over", header + "1000 " + std::to_string(firstCount / 1000) + "\n" +
                                                     firstLines + secondLines},
        {"file ends early", header + std::to_string(firstCount + 5) + " 1\n" + firstLines},
    };
    TestFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write("large.kvf", c.bytes);
        const kvfmodel::Outcome model = kvfmodel::loadKvfBytes(c.bytes);
        // The module's own tuning on 1, 3 and 8 threads, and small read
        // blocks and tasks, which make thousands of chunks and block ends.
        const std::vector<ReadTuning> tunings = {{1, ReadTuning{}.readBlockBytes, ReadTuning{}.bytesPerTask},
                                                 {3, ReadTuning{}.readBlockBytes, ReadTuning{}.bytesPerTask},
                                                 {8, ReadTuning{}.readBlockBytes, ReadTuning{}.bytesPerTask},
                                                 {3, 65536, 300}};
        expectReadAsTheModelReads(path, model, tunings);
    }
}

// Small versions of files far from the common form: runs without an LF far
// longer than a read block, CR-only line ends, zero bytes, padded lines. Each
// is read with blocks of 2 KiB and 4 KiB too, so that lines span many blocks.
TEST(ParallelRead, UnusualLayoutsAgreeWithTheModel) {
    const std::string header = "P2\n#c\n";
    std::string crOnly = header + "40 30\r";
    std::string leadingPadded = header + "40 30\n";
    std::string trailingPadded = leadingPadded;
    for (int k = 0; k < 40 * 30; ++k) {
        const std::string value = std::to_string((k * 7919) % 65536 - (k % 5 == 0 ? 30000 : 0));
        crOnly += value + "\r";
        const std::string padding(255 - value.size(), k % 2 == 0 ? ' ' : '\t');
        leadingPadded += padding + value + (k % 3 == 0 ? "\r\n" : "\n");
        trailingPadded += value + padding + "\n";
    }
    const std::string blanks(100000, ' ');
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"a blank line, then 5, no LF", header + "1 " + std::to_string(blanks.size() / 1023 + 1) + "\n" + blanks + "5"},
        {"a blank line ending in 5 and LF, then values", header + "1 100\n" + blanks + "5\n" + repeatedValues(10)},
        {"a long line of digits and blanks",
         header + "1 200\n" + std::string(5000, '7') + blanks + "\n" + repeatedValues(30)},
        {"CR line ends only", crOnly},
        {"zero bytes after the size line", header + "1 150\n" + std::string(150000, '\0')},
        {"zero bytes, more values than pieces", header + "1 500\n" + std::string(150000, '\0')},
        {"lines of 256 bytes, leading blanks and tabs", leadingPadded},
        {"lines of 256 bytes, trailing blanks and tabs", trailingPadded},
    };
    TestFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write("layout.kvf", c.bytes);
        const kvfmodel::Outcome model = kvfmodel::loadKvfBytes(c.bytes);
        const std::vector<ReadTuning> tunings = {{1, ReadTuning{}.readBlockBytes, ReadTuning{}.bytesPerTask},
                                                 {8, ReadTuning{}.readBlockBytes, ReadTuning{}.bytesPerTask},
                                                 {1, 2048, 300},
                                                 {3, 4096, 300}};
        expectReadAsTheModelReads(path, model, tunings);
    }
}

}  // namespace

namespace {

// `count` value lines, nearly all plain, with a signed, a padded or a CRLF
// line now and then, each of them one value.
std::string valueLinesOfCount(std::size_t count) {
    std::mt19937 random(static_cast<unsigned>(count));
    const std::vector<std::string> odd = {" 7\n", "+8\r\n", "-12\n", "31\r\n", "123456789\n"};
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned pick = random() % 100;
        text += pick < 97 ? std::to_string(random() % 65536) + "\n" : odd[pick % odd.size()];
    }
    return text;
}

// Images wider than a band of 32K values takes four rows of, up to and past
// the widest whose four rows a band holds, and the shapes of one row, one
// column, three rows and a few columns: on one thread, where a band goes on
// across chunks, and on three with small read blocks and tasks, where
// segments start and end within rows.
TEST(ParallelRead, WideAndNarrowImagesAgreeWithTheModel) {
    struct Shape {
        std::size_t width;
        std::size_t height;
    };
    const std::vector<Shape> shapes = {{8191, 9},   {8193, 6},      {40000, 5}, {65536, 5}, {65537, 5},
                                       {100000, 1}, {1, 100000},    {30001, 3}, {2, 30001}, {3, 20003},
                                       {7, 9001},   {13100, 7}};
    TestFiles files;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.width) + " wide, " + std::to_string(shape.height) + " high");
        const std::string bytes = "P2\n# wide\n" + std::to_string(shape.width) + " " + std::to_string(shape.height) +
                                  "\n" + valueLinesOfCount(shape.width * shape.height);
        const std::string path = files.write("wide.kvf", bytes);
        const kvfmodel::Outcome model = kvfmodel::loadKvfBytes(bytes);
        ASSERT_TRUE(model.errorIdentifier.empty());
        ASSERT_EQ(model.image.rows * model.image.columns, shape.width * shape.height);
        for (const ReadTuning& tuning : {ReadTuning{1, ReadTuning{}.readBlockBytes, ReadTuning{}.bytesPerTask},
                                         ReadTuning{1, 4096, 300}, ReadTuning{3, 65536, 300},
                                         ReadTuning{3, 2048, 300}}) {
            SCOPED_TRACE("threads " + std::to_string(tuning.threads) + ", read block " +
                         std::to_string(tuning.readBlockBytes));
            const ReaderRun read = runReader(path, tuning);
            ASSERT_EQ(read.error, "");
            ASSERT_EQ(static_cast<std::size_t>(read.width), shape.width);
            ASSERT_EQ(static_cast<std::size_t>(read.height), shape.height);
            EXPECT_TRUE(widened(read.image) == rowMajor(model.image));
        }
    }
}

}  // namespace
