#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>

#include "reader/file_access.h"
#include "tests/support/test_files.h"

namespace {

TEST(ExtendedLengthPath, TakesTheFormOfEachKindOfAbsolutePath) {
    struct Case {
        const wchar_t* absolute;
        const wchar_t* extended;
    };
    const Case cases[] = {
        {L"C:\\data\\scan.kvf", L"\\\\?\\C:\\data\\scan.kvf"},
        {L"\\\\server\\share\\scan.kvf", L"\\\\?\\UNC\\server\\share\\scan.kvf"},
        {L"\\\\?\\C:\\data\\scan.kvf", L"\\\\?\\C:\\data\\scan.kvf"},
        {L"\\\\?\\UNC\\server\\share\\scan.kvf", L"\\\\?\\UNC\\server\\share\\scan.kvf"},
        {L"\\\\.\\pipe\\scan", L"\\\\.\\pipe\\scan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extendedLengthPath(c.absolute), c.extended);
    }
}

TEST(KindOfFile, RegularFileHasItsSize) {
    TestFiles files;
    const FileKind kind = kindOfFile(files.write("a.kvf", "P2\n1 1\n5\n"));
    EXPECT_FALSE(kind.isFolder);
    ASSERT_TRUE(kind.regularFileSize.has_value());
    EXPECT_EQ(*kind.regularFileSize, 9u);
    const FileKind empty = kindOfFile(files.write("empty.kvf", ""));
    ASSERT_TRUE(empty.regularFileSize.has_value());
    EXPECT_EQ(*empty.regularFileSize, 0u);
}

TEST(KindOfFile, FolderMissingFileAndDevice) {
    TestFiles files;
    const FileKind folder = kindOfFile(files.folder());
    EXPECT_TRUE(folder.isFolder);
    EXPECT_FALSE(folder.regularFileSize.has_value());

    const FileKind missing = kindOfFile(files.pathOf("missing.kvf"));
    EXPECT_FALSE(missing.isFolder);
    EXPECT_FALSE(missing.regularFileSize.has_value());

    // A device or a pipe may hold any number of lines: no size bounds them.
    const FileKind device = kindOfFile("/dev/null");
    EXPECT_FALSE(device.isFolder);
    EXPECT_FALSE(device.regularFileSize.has_value());
    const std::string pipe = files.pathOf("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(kindOfFile(pipe).regularFileSize.has_value());
}

TEST(OpenForReading, OpensAFileAndNothingThatIsNotThere) {
    TestFiles files;
    std::FILE* file = openForReading(files.write("a.kvf", "P2"));
    ASSERT_NE(file, nullptr);
    char bytes[3] = {};
    EXPECT_EQ(std::fread(bytes, 1, 3, file), 2u);
    EXPECT_EQ(std::string(bytes), "P2");
    std::fclose(file);
    EXPECT_EQ(openForReading(files.pathOf("missing.kvf")), nullptr);
    EXPECT_EQ(openForReading(""), nullptr);
}

}  // namespace
