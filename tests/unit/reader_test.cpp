#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "gateway/failure_text.h"
#include "reader/format/kvf_reader.h"
#include "reader/files/line_source.h"
#include "gateway/message_text.h"
#include "reader/read_tuning.h"
#include "tests/support/differential_check.h"
#include "tests/support/test_files.h"

namespace {

// Every step of the read, the values only read and checked.
void readKeepingNothing(const char* path) {
    KvfRead read(path);
    const KvfHeader header = read.header();
    if (header.outcome == ReadOutcome::Read && header.hasSize && read.readFirstBlock(MatrixView{}).follows) {
        read.readSecondBlock(MatrixView{});
    }
}

using ReadResult = ReaderRun;

ReadResult readPath(const std::string& path) { return runReader(path); }

class ReaderTest : public ::testing::Test {
protected:
    ReadResult read(const std::string& bytes) { return readPath(files.write("image.kvf", bytes)); }

    // The identifier of the failure that reading `bytes` gives, its message in `message`.
    std::string failureOf(const std::string& bytes, std::string& message) {
        try {
            readKeepingNothing(files.write("image.kvf", bytes).c_str());
        } catch (const ReadFailure& failure) {
            message = messageOf(EntryPoint::Loadkvf, failure, files.pathOf("image.kvf"));
            return identifierOf(EntryPoint::Loadkvf, failure);
        }
        return "no error";
    }

    TestFiles files;
};

std::string repeated(const std::string& line, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += line;
    }
    return text;
}

void expectUntouched(const ReadResult& r) {
    EXPECT_FALSE(r.imageOffered);
    EXPECT_TRUE(r.image.empty());
    EXPECT_TRUE(r.raw.empty());
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_TRUE(r.comments.empty());
}

// A file renamed over the name after its size was taken by the name and
// before it is opened: the file opened is read whole, whatever size the
// read blocks were made for.
TEST_F(ReaderTest, FileReplacedBeforeItIsOpenedIsReadAsOpened) {
    const std::string small = "P2\n#c\n2 1\n5\n6\n";
    std::string large = "P2\n#c\n300 200\n";
    for (int k = 0; k < 300 * 200; ++k) {
        large += std::to_string(k % 1000) + "\n";
    }
    for (const bool growing : {true, false}) {
        SCOPED_TRACE(growing ? "a small file replaced by a large one" : "a large file replaced by a small one");
        const std::string path = files.write("frame.kvf", growing ? small : large);
        const std::string next = files.write("next.kvf", growing ? large : small);
        struct Replacement {
            std::string next, path;
        } replacement{next, path};
        ReadTuning tuning;
        tuning.testContext = &replacement;
        tuning.beforeOpening = [](void* context) {
            const auto* r = static_cast<const Replacement*>(context);
            std::filesystem::rename(r->next, r->path);
        };
        const ReadResult r = runReader(path, tuning);
        std::vector<float> expected = {5.0f, 6.0f};
        if (growing) {
            expected.clear();
            for (int k = 0; k < 300 * 200; ++k) {
                expected.push_back(static_cast<float>(k % 1000));
            }
        }
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.image, expected);
        EXPECT_EQ(r.comments, std::vector<std::string>{"#c\n"});
    }
}

// A pipe is read as it comes: a first line that is not "P2" is told while
// the writer still holds the pipe open, and a whole file read from a pipe is
// read as from a file.
TEST_F(ReaderTest, PipeIsReadAsItsBytesCome) {
    const std::string pipe = files.pathOf("frames.pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The writer holds the pipe open until the reader has returned (or, were
    // the reader waiting for the end of the pipe, until a bound far past any
    // read of one line), and tells which of the two it saw.
    std::atomic<bool> readerDone{false};
    bool readerReturnedWhilePipeOpen = false;
    std::thread writer([&] {
        std::FILE* out = std::fopen(pipe.c_str(), "wb");
        std::fputs("XX not a KVF file\n", out);
        std::fflush(out);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!readerDone.load() && std::chrono::steady_clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        readerReturnedWhilePipeOpen = readerDone.load();
        std::fclose(out);
    });
    const ReadResult wrongMagic = readPath(pipe);
    readerDone = true;
    writer.join();
    EXPECT_EQ(wrongMagic.outcome, ReadOutcome::NotKvfFile);
    EXPECT_TRUE(readerReturnedWhilePipeOpen) << "the reader waited for the writer to close the pipe";

    std::thread fileWriter([&] {
        std::FILE* out = std::fopen(pipe.c_str(), "wb");
        std::fputs("P2\n#c\n2 2\n1\n2\n", out);
        std::fflush(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the rest comes later
        std::fputs("3\n4\nP2\n1 1\n9\n", out);
        std::fclose(out);
    });
    const ReadResult whole = readPath(pipe);
    fileWriter.join();
    EXPECT_EQ(whole.error, "");
    EXPECT_EQ(whole.image, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(whole.raw, (std::vector<float>{9}));
}

// Frames of a folder differ in size by a few bytes; their read blocks are of
// one size, so the heap hands the same memory out again instead of mapping
// fresh pages for each frame. A small file still gets a small block, a
// large one the full read block.
TEST(ReadBufferSize, FilesOfNearlyOneSizeShareOneBufferSize) {
    const std::size_t block = std::size_t{3} << 20;
    EXPECT_EQ(readBufferSize(1452611, block), readBufferSize(1452919, block));
    EXPECT_EQ(readBufferSize(652611, block), readBufferSize(652919, block));
    EXPECT_GE(readBufferSize(652919, block), std::size_t{652920});
    EXPECT_LE(readBufferSize(926, block), std::size_t{4096});
    EXPECT_GE(readBufferSize(926, block), std::size_t{927});
    EXPECT_EQ(readBufferSize(std::size_t{7} << 20, block), block);  // read on two threads
    EXPECT_EQ(readBufferSize(std::nullopt, block), block);
    EXPECT_EQ(readBufferSize(2 * kBytesPerThread, block), block);
}

// A file read on one thread is read in blocks of at most
// kOneThreadReadBlockBytes, refilled, whatever the read block: a larger one
// freed at every call's end is given back to the system and faulted in
// again on the next. Those just under the size for two threads too; a file
// smaller than the block is still read whole in one.
TEST(ReadBufferSize, FilesReadOnOneThreadTakeNoLargeBlock) {
    const std::size_t block = std::size_t{3} << 20;
    const std::uint64_t oneThreadFiles[] = {kOneThreadReadBlockBytes, 1791144, 2098347, 2238916, block - 1, block,
                                            2 * kBytesPerThread - 1};
    for (const std::uint64_t fileSize : oneThreadFiles) {
        EXPECT_EQ(readBufferSize(fileSize, block), kOneThreadReadBlockBytes) << fileSize;
    }
    EXPECT_EQ(readBufferSize(kOneThreadReadBlockBytes - 1, block), kOneThreadReadBlockBytes);
    EXPECT_LT(readBufferSize(kOneThreadReadBlockBytes / 2 - 1, block), kOneThreadReadBlockBytes);
    EXPECT_EQ(readBufferSize(1791144, 4096), std::size_t{4096});  // a smaller read block stays as it is
}

TEST_F(ReaderTest, ValueLinesReadAsAtoiWithSaturationAndRoundToNearestFloat) {
    struct Case {
        std::string line;
        float expected;
    };
    const std::vector<Case> cases = {
        {"12 34", 12.0f},
        {"3.9", 3.0f},
        {"-5", -5.0f},
        {"letters", 0.0f},
        {"", 0.0f},
        {"  \t\v\f\r+7", 7.0f},
        {"- 5", 0.0f},
        {"+-5", 0.0f},
        {"#5", 0.0f},
        {"0x1F", 0.0f},
        {std::string("5\0" "7", 3), 5.0f},
        {std::string("\0" "7", 2), 0.0f},
        {"999999999", 1000000000.0f},
        {"-999999999", -1000000000.0f},
        {"1234567890", 1234567936.0f},
        {"-0", 0.0f},
        {"7\r", 7.0f},
        {"2147483647", 2147483648.0f},
        {"2147483648", 2147483648.0f},
        {"99999999999999999999999", 2147483648.0f},
        {"-2147483649", -2147483648.0f},
        {"16777217", 16777216.0f},  // 2^24 + 1: halfway, to the even neighbour below
        {"16777219", 16777220.0f},  // 2^24 + 3: halfway, to the even neighbour above
        {"-16777217", -16777216.0f},
    };
    std::string file = "P2\n#c\n1 " + std::to_string(cases.size()) + "\n";
    for (const Case& c : cases) {
        file += c.line + "\n";
    }
    const ReadResult r = read(file);
    ASSERT_EQ(r.image.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(r.image[i], cases[i].expected) << "value line " << i;
    }
}

TEST_F(ReaderTest, SizeLineReadAsTwoDecimalIntegers) {
    struct Case {
        std::string sizeLine;
        std::int32_t width;
        std::int32_t height;
    };
    const std::vector<Case> cases = {
        {"640 480 255", 640, 480}, {"3\t2", 3, 2},    {"  3   2  ", 3, 2},
        {"+3 +2", 3, 2},           {"3 2abc", 3, 2},  {"3", 3, 0},
        {"3,2", 3, 0},             {"x 3 2", 0, 0},   {"   #", 0, 0},
        {"", 0, 0},                {"0 5", 0, 5},     {"007 0002", 7, 2},
    };
    for (const Case& c : cases) {
        const std::int64_t count = std::int64_t{c.width} * c.height;
        const ReadResult r = read("P2\n#c\n" + c.sizeLine + "\n" + repeated("4\n", count) + "9\n");
        EXPECT_EQ(r.width, c.width) << c.sizeLine;
        EXPECT_EQ(r.height, c.height) << c.sizeLine;
        EXPECT_EQ(r.image, std::vector<float>(count, 4.0f)) << c.sizeLine;
        EXPECT_TRUE(r.raw.empty()) << c.sizeLine;
    }
}

TEST_F(ReaderTest, InvalidSizesAreRefusedNamingFileAndSize) {
    struct Case {
        std::string file;
        std::string inMessage;
    };
    const std::vector<Case> cases = {
        {"P2\n#c\n-1 5\n", "width -1 is below 0"},
        {"P2\n#c\n5 -1\n", "height -1 is below 0"},
        {"P2\n#c\n-2 -3\n1\n", "width -2 is below 0"},
        {"P2\n#c\n2147483648 1\n", "width 2147483648 is outside the 32-bit range"},
        {"P2\n#c\n1 -2147483649\n", "height -2147483649 is outside the 32-bit range"},
        {"P2\n#c\n65536 65536\n", "width 65536 by height 65536"},
        {"P2\n#c\n46341 46341\n", "width 46341 by height 46341"},
        {"P2\n#c\n1 1\n5\nP2\n3 -4\n", "block 2"},
        {"P2\n#c\n1 70000\n" + repeated("1\n", 70000) + "P2\n70000\n", "width 70000 by height 70000"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(failureOf(c.file, message), "Ombrix:loadkvf:invalidSize") << c.file.substr(0, 40);
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
        EXPECT_NE(message.find(files.pathOf("image.kvf")), std::string::npos) << message;
    }
}

TEST_F(ReaderTest, LargestValidSizeIsNotRefusedButTruncated) {
    std::string message;
    EXPECT_EQ(failureOf("P2\n#c\n2147483647 1\n1\n", message), "Ombrix:loadkvf:truncatedFile");
    EXPECT_NE(message.find("1 of 2147483647 values"), std::string::npos) << message;
}

TEST_F(ReaderTest, MagicLineMustBeginWithP2) {
    for (const std::string valid : {"P2\n", "P2 extra text\n", "P2\r\n", "P2"}) {
        const ReadResult r = read(valid + "#c\n1 1\n8\n");
        EXPECT_EQ(r.outcome, ReadOutcome::Read) << valid;
        EXPECT_EQ(r.image, std::vector<float>{8.0f}) << valid;
    }
    const std::string body = "#c\n1 1\n8\n";
    for (const std::string& file : std::vector<std::string>{"p2\n" + body, " P2\n" + body, "P5\n" + body,
                                                            "P\n2\n" + body, std::string("P\0" "2\n", 4) + body,
                                                            "\nP2\n" + body, "P", ""}) {
        const ReadResult r = read(file);
        EXPECT_EQ(r.outcome, ReadOutcome::NotKvfFile) << file;
        expectUntouched(r);
    }
}

TEST_F(ReaderTest, FilesThatCannotBeOpenedAreSilent) {
    for (const std::string& path : {files.pathOf("missing.kvf"), files.folder(), std::string()}) {
        const ReadResult r = readPath(path);
        EXPECT_EQ(r.outcome, ReadOutcome::NotOpened) << path;
        expectUntouched(r);
    }
}

TEST_F(ReaderTest, CommentsKeepHashAndNewlineUpToFirstZeroByte) {
    const ReadResult r = read("P2\n# scan\n#\r\n#crlf\r\n#lone\rcr\n" + std::string("#ab\0cd\n", 7) +
                              "2 1\n#5\n6\n");
    EXPECT_EQ(r.comments, (std::vector<std::string>{"# scan\n", "#\n", "#crlf\n", "#lone\rcr\n", "#ab"}));
    EXPECT_EQ(r.image, (std::vector<float>{0.0f, 6.0f}));  // "#5" after the size line is a value
}

TEST_F(ReaderTest, CommentsOnlyDirectlyAfterMagicLine) {
    const ReadResult r = read("P2\n #not a comment\n#late\n1 1\n");
    EXPECT_TRUE(r.comments.empty());
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_TRUE(r.image.empty());
    EXPECT_TRUE(r.raw.empty());  // "#late" is the line after the block: not "P2"
}

TEST_F(ReaderTest, FileEndingInMagicOrCommentLinesGivesCommentsAndNoSize) {
    // No size line: no block is offered, the comments go nowhere.
    for (const std::string file : {"P2\n", "P2", "P2\n#one\n#two", "P2\n#one\n#two\n"}) {
        const ReadResult r = read(file);
        EXPECT_EQ(r.outcome, ReadOutcome::Read);
        EXPECT_FALSE(r.imageOffered) << file;
        EXPECT_FALSE(r.rawOffered) << file;
        EXPECT_TRUE(r.error.empty()) << file;
    }
}

TEST_F(ReaderTest, LinesAreCutIntoPiecesOf1023CharactersAfterCrlfIsFolded) {
    const std::string a1021(1021, 'a');
    const std::string a1022(1022, 'a');
    // A comment of 1023 characters and more: its rest is the next line, a
    // comment only when it begins with "#".
    ReadResult r = read("P2\n#" + a1022 + "#more\n#" + a1021 + "\r\n#" + a1022 + "tail\n1 1\n3\n");
    EXPECT_EQ(r.comments, (std::vector<std::string>{"#" + a1022, "#more\n",
                                                     "#" + a1021 + "\n",  // 1022 characters and the folded CRLF fit
                                                     "#" + a1022}));
    EXPECT_EQ(r.width, 0);  // "tail" was the size line
    EXPECT_TRUE(r.image.empty());

    // "5" and 1021 blanks with CRLF fit one read. With one blank more the
    // newline is a line of its own, which reads as 0; a long line without CR
    // is cut the same way, its rest a value line of its own.
    const std::string blanks1021(1021, ' ');
    r = read("P2\n#c\n1 6\n5" + blanks1021 + "\r\n6" + blanks1021 + " \r\n1" + blanks1021 + " 7\n8\n");
    EXPECT_EQ(r.image, (std::vector<float>{5.0f, 6.0f, 0.0f, 1.0f, 7.0f, 8.0f}));
}

TEST_F(ReaderTest, SecondBlockHasItsOwnSize) {
    struct Case {
        std::string secondBlock;
        std::int32_t rawWidth;
        std::int32_t rawHeight;
        std::vector<float> raw;
    };
    // First block: 3 by 2 of the values 1 to 6.
    const std::vector<Case> cases = {
        {"P2\n3 2\n9\n8\n7\n6\n5\n4\n", 3, 2, {9, 8, 7, 6, 5, 4}},
        {"P2 second\n2 1\n9\n8\nP2\n1 1\n5\n", 2, 1, {9, 8}},  // nothing after the block is read
        {"P2\n1 4\n9\n8\n7\n6\n", 1, 4, {9, 8, 7, 6}},
        {"P2\n0 0\n", 0, 0, {}},
        {"P2\n0 5\n", 0, 5, {}},
        {"P2\n1\n9\n8\n", 1, 2, {9, 8}},          // one integer: the height stays the first block's
        {"P2\n#1 1\n" + repeated("7\n", 6), 3, 2, std::vector<float>(6, 7.0f)},  // no comments here
    };
    for (const Case& c : cases) {
        const ReadResult r = read("P2\n#c\n3 2\n1\n2\n3\n4\n5\n6\n" + c.secondBlock);
        EXPECT_EQ(r.width, 3) << c.secondBlock;
        EXPECT_EQ(r.height, 2) << c.secondBlock;
        EXPECT_EQ(r.image, (std::vector<float>{1, 2, 3, 4, 5, 6})) << c.secondBlock;
        EXPECT_EQ(r.rawWidth, c.rawWidth) << c.secondBlock;
        EXPECT_EQ(r.rawHeight, c.rawHeight) << c.secondBlock;
        EXPECT_EQ(r.raw, c.raw) << c.secondBlock;
    }
}

TEST_F(ReaderTest, NoSecondBlockWithoutP2LineAfterFirstBlock) {
    for (const std::string after : {"", "p2\n1 1\n5\n", " P2\n1 1\n5\n", "\n"}) {
        const ReadResult r = read("P2\n#c\n1 1\n4\n" + after);
        EXPECT_EQ(r.image, std::vector<float>{4.0f});
        EXPECT_TRUE(r.raw.empty());
        EXPECT_EQ(r.rawWidth, 0);
        EXPECT_EQ(r.rawHeight, 0);
    }
    // An empty first block: the line after the size line is tested for "P2".
    const ReadResult r = read("P2\n#c\n0 5\nP2\n1 1\n3\n");
    EXPECT_TRUE(r.image.empty());
    EXPECT_EQ(r.raw, std::vector<float>{3.0f});
}

TEST_F(ReaderTest, BlockCutShortIsTruncatedFile) {
    struct Case {
        std::string file;
        std::string inMessage;
    };
    const std::vector<Case> cases = {
        {"P2\n#c\n3 2\n1\n2\n", "block 1 holds 2 of 6 values"},
        {"P2\n#c\n3 2\n", "block 1 holds 0 of 6 values"},
        {"P2\n#c\n1 1\n1\nP2\n2 2\n7\n8\n9", "block 2 holds 3 of 4 values"},
        {"P2\n#c\n1 1\n1\nP2\n", "block 2 stops after its P2 line"},
        {"P2\n#c\n1 1\n1\nP2", "block 2 stops after its P2 line"},
        {"P2\n#c\n40000 40000\n1\n2\n", "block 1 holds 2 of 1600000000 values"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(failureOf(c.file, message), "Ombrix:loadkvf:truncatedFile") << c.file;
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
        EXPECT_NE(message.find(files.pathOf("image.kvf")), std::string::npos) << message;
    }
}

#if defined(__linux__)
// /proc/self/mem opens on every Linux, but reading it from offset 0 fails (EIO).
TEST_F(ReaderTest, ReadErrorAfterOpeningIsReadFailed) {
    try {
        readKeepingNothing("/proc/self/mem");
        ADD_FAILURE() << "no error";
    } catch (const ReadFailure& failure) {
        EXPECT_EQ(failure.kind, ReadFailureKind::ReadFailed);
        EXPECT_EQ(messageOf(EntryPoint::Loadkvf, failure, "/proc/self/mem"), "Reading the file \"/proc/self/mem\" failed.");
    }
}
#endif

// Lines of every length class, LF and CRLF, spread over several read blocks so
// that lines and CRLF pairs straddle block boundaries.
TEST_F(ReaderTest, LargeFileReadsEveryValueAcrossBlockBoundaries) {
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> value(-3000000, 3000000);
    std::uniform_int_distribution<int> padding(0, 12);
    const std::int32_t width = 997;
    const std::int32_t height = 613;
    std::string file = "P2\r\n# big\r\n" + std::to_string(width) + " " + std::to_string(height) + "\r\n";
    std::vector<float> expected;
    for (std::int32_t i = 0; i < width * height; ++i) {
        const int v = value(random);
        expected.push_back(static_cast<float>(v));
        file += std::string(static_cast<std::size_t>(padding(random)), ' ') + std::to_string(v);
        file += (i % 3 == 0) ? "\n" : "\r\n";
    }
    ASSERT_GT(file.size(), 3u << 20);
    const ReadResult r = read(file);
    EXPECT_EQ(r.comments, std::vector<std::string>{"# big\n"});
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
    EXPECT_EQ(r.image, expected);
}

// Whether `text` is whole UTF-8 characters (lead byte, then its continuations).
bool isWholeUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

TEST(MessageText, LongNamesKeepTheirStartAndFilePartInWholeCharacters) {
    const std::string accented = "\xC3\xA9";           // 2 bytes
    const std::string japanese = "\xE6\x97\xA5";        // 3 bytes
    std::string deepFolder;
    for (int i = 0; i < 700; ++i) {
        deepFolder += accented;
    }
    std::string noSeparator;
    for (int i = 0; i < 1000; ++i) {
        noSeparator += japanese;
    }
    struct Case {
        std::string name;
        std::string kept;  // the end that stays
    };
    const std::vector<Case> cases = {
        {"/data/" + deepFolder + "/bild-" + japanese + ".kvf", "/bild-" + japanese + ".kvf"},
        {deepFolder + "\\scan.kvf", "\\scan.kvf"},
        {noSeparator, japanese + japanese},
        {"/short/name.kvf", "/short/name.kvf"},
    };
    for (const Case& c : cases) {
        const std::string quoted = quotedFileName(c.name);
        SCOPED_TRACE(quoted.substr(0, 40));
        ASSERT_GE(quoted.size(), 2u);
        EXPECT_LE(quoted.size(), kMostFileNameBytesInMessage + 2);
        const std::string shown = quoted.substr(1, quoted.size() - 2);
        EXPECT_TRUE(isWholeUtf8(shown));
        EXPECT_EQ(shown.substr(0, 4), c.name.substr(0, 4));
        EXPECT_EQ(shown.substr(shown.size() - c.kept.size()), c.kept);
        EXPECT_EQ(shown.find("...") != std::string::npos, c.name.size() > kMostFileNameBytesInMessage);
    }
}

}  // namespace
