#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/windows_paths.h"
#include "reader/files/file_access.h"
#include "tests/support/test_files.h"

namespace {

// Each kind of path, its extended-length form, and the form a user writes
// (plainPath) of both.
TEST(ExtendedLengthPath, TakesTheFormOfEachKindOfAbsolutePath) {
    struct Case {
        const wchar_t* path;
        const wchar_t* extended;
        const wchar_t* plain;
    };
    const Case cases[] = {
        {L"C:\\data\\scan.kvf", L"\\\\?\\C:\\data\\scan.kvf", L"C:\\data\\scan.kvf"},
        {L"\\\\server\\share\\scan.kvf", L"\\\\?\\UNC\\server\\share\\scan.kvf", L"\\\\server\\share\\scan.kvf"},
        {L"\\\\?\\C:\\data\\scan.kvf", L"\\\\?\\C:\\data\\scan.kvf", L"C:\\data\\scan.kvf"},
        {L"\\\\?\\UNC\\server\\share\\scan.kvf", L"\\\\?\\UNC\\server\\share\\scan.kvf", L"\\\\server\\share\\scan.kvf"},
        {L"\\\\.\\pipe\\scan", L"\\\\.\\pipe\\scan", L"\\\\.\\pipe\\scan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extendedLengthPath(c.path), c.extended);
        EXPECT_EQ(plainPath(c.path), c.plain);
        EXPECT_EQ(plainPath(c.extended), c.plain);
    }
}

TEST(KindOfFile, RegularFileHasItsSize) {
    TestFiles files;
    const FileKind kind = kindOfFile(files.write("a.kvf", "P2\n1 1\n5\n").c_str());
    EXPECT_FALSE(kind.isFolder);
    ASSERT_TRUE(kind.regularFileSize.has_value());
    EXPECT_EQ(*kind.regularFileSize, 9u);
    const FileKind empty = kindOfFile(files.write("empty.kvf", "").c_str());
    ASSERT_TRUE(empty.regularFileSize.has_value());
    EXPECT_EQ(*empty.regularFileSize, 0u);
}

TEST(KindOfFile, FolderMissingFileAndDevice) {
    TestFiles files;
    const FileKind folder = kindOfFile(files.folder().c_str());
    EXPECT_TRUE(folder.isFolder);
    EXPECT_FALSE(folder.regularFileSize.has_value());

    const FileKind missing = kindOfFile(files.pathOf("missing.kvf").c_str());
    EXPECT_FALSE(missing.isFolder);
    EXPECT_FALSE(missing.regularFileSize.has_value());

    // A device or a pipe may hold any number of lines: no size bounds them.
    const FileKind device = kindOfFile("/dev/null");
    EXPECT_FALSE(device.isFolder);
    EXPECT_FALSE(device.regularFileSize.has_value());
    const std::string pipe = files.pathOf("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(kindOfFile(pipe.c_str()).regularFileSize.has_value());
}

TEST(OpenForReading, OpensAFileAndNothingThatIsNotThere) {
    TestFiles files;
    const FileDescriptor file = openForReading(files.write("a.kvf", "P2").c_str());
    ASSERT_NE(file, kNoFile);
    char bytes[3] = {};
    EXPECT_EQ(::read(file, bytes, 3), 2);
    EXPECT_EQ(std::string(bytes), "P2");
    // A program the host starts does not inherit the file.
    EXPECT_NE(fcntl(file, F_GETFD) & FD_CLOEXEC, 0);
    closeFile(file);
    EXPECT_EQ(fcntl(file, F_GETFD), -1) << "closed";
    EXPECT_EQ(openForReading(files.pathOf("missing.kvf").c_str()), kNoFile);
    EXPECT_EQ(openForReading(""), kNoFile);
}

}  // namespace
