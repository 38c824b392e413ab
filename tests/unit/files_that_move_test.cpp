// Files that are not what a plain file on a local disk is, through the
// module linked in (loadkvf, or kvfinfo when LOADKVF_TEST_KVFINFO is set;
// the same cases, each told by that function's result): a pipe, which can
// be read once; a file of /proc, whose recorded size is not its length; a
// process without a free file descriptor; a file replaced or deleted
// between the reader's steps (kvfinfo reads in one step: after it); a read
// that fails after the header.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hosts/testhost/test_host.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace {

using testhost::columns;
using testhost::elementCount;
using testhost::field;
using testhost::rows;

#if defined(LOADKVF_TEST_KVFINFO)
constexpr const char* kFunction = "kvfinfo";
#else
constexpr const char* kFunction = "loadkvf";
#endif

std::string identifier(const char* reason) { return std::string("Ombrix:") + kFunction + ":" + reason; }

// What one call gave, as either function tells it: the error, or the
// comments, the first block's size and whether a second block follows.
struct Called {
    std::string identifier;  // empty without an error
    std::string message;
    std::vector<std::string> comments;
    std::size_t width = 0;
    std::size_t height = 0;
    bool hasRaw = false;
    double firstValue = 0;  // loadkvf alone: the image's first value
};

std::vector<std::string> textsOf(const mxArray* cells) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; cells != nullptr && i < elementCount(cells); ++i) {
        texts.push_back(testhost::utf8Text(cells->cells[i]));
    }
    return texts;
}

#if defined(LOADKVF_TEST_KVFINFO)
Called calledOf(const mxArray* info) {
    Called called;
    called.comments = textsOf(field(info, "Comment"));
    called.width = static_cast<std::size_t>(field(info, "Width")->real.at(0));
    called.height = static_cast<std::size_t>(field(info, "Height")->real.at(0));
    called.hasRaw = field(info, "HasRawBlock")->logicals.at(0) != 0;
    return called;
}
// Arrays the call makes before the comment cell, the first after the header.
constexpr std::size_t kArraysBeforeTheComments = 0;
// kvfinfo reads the whole file in one step, the file opened once, before it
// makes its first array.
constexpr bool kReadWholeBeforeTheArrays = true;
#else
Called calledOf(const mxArray* result) {
    Called called;
    const mxArray* image = field(result, "image");
    const mxArray* raw = field(result, "raw");
    called.comments = textsOf(field(result, "comment"));
    called.width = image == nullptr ? 0 : columns(image);
    called.height = image == nullptr ? 0 : rows(image);
    called.hasRaw = raw != nullptr && elementCount(raw) > 0;
    called.firstValue = image == nullptr || image->real.empty() ? 0 : image->real.front();
    return called;
}
constexpr std::size_t kArraysBeforeTheComments = 1;  // the result struct
constexpr bool kReadWholeBeforeTheArrays = false;
#endif

class FilesThatMoveTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(session.misuses.empty()) << session.misuses.front(); }

    // The call on `path`; every array it made is owned, also after an error,
    // and every block of host memory it took it freed itself. `onArrayCreation`
    // runs at each array the call makes.
    Called call(const std::string& path, std::function<void()> onArrayCreation = nullptr) {
        const mxArray* name = nullptr;
        {
            testhost::SessionScope scope(session);
            name = mxCreateString(path.c_str());
        }
        session.onArrayCreation = std::move(onArrayCreation);
        Called called;
        try {
            called = calledOf(testhost::callMexFunction(session, 1, {name}).output);
        } catch (const testhost::MexError& error) {
            called.identifier = error.identifier;
            called.message = error.what();
        }
        session.onArrayCreation = nullptr;
        EXPECT_EQ(session.unownedAfterLastCall, 0u) << "arrays left without an owner: " << called.identifier;
        EXPECT_EQ(session.hostMemoryLeftByLastCall, 0u) << called.identifier;
        return called;
    }

    testhost::Session session;
    TestFiles files;
};

// Ends the test process when a call hangs (on a pipe opened again, which
// waits for a writer that never comes), so that the test fails, not hangs.
class HangGuard {
public:
    explicit HangGuard(unsigned seconds) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
};

std::string commentLines(std::size_t count) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines += "#c" + std::to_string(i % 10) + "\n";
    }
    return lines;
}

// A pipe is read once from its one handle and never opened again: its
// comments, many times what the pipe holds at once and more than a read
// block takes, are kept from the first reading.
TEST_F(FilesThatMoveTest, PipeIsReadOnceFromOneHandle) {
    for (const std::size_t commentCount : {std::size_t{40000}, std::size_t{100000}}) {
        SCOPED_TRACE(commentCount);
        const std::string pipe = files.pathOf("pipe-" + std::to_string(commentCount));
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
        const std::string bytes = "P2\n" + commentLines(commentCount) + "2 1\n5\n6\nP2\n1 1\n7\n";
        HangGuard guard(60);
        std::thread writer([&] {
            const int out = ::open(pipe.c_str(), O_WRONLY);
            for (std::size_t written = 0; out >= 0 && written < bytes.size();) {
                const ssize_t got = ::write(out, bytes.data() + written, bytes.size() - written);
                if (got <= 0) {
                    break;
                }
                written += static_cast<std::size_t>(got);
            }
            ::close(out);
        });
        const Called called = call(pipe);
        writer.join();
        ASSERT_EQ(called.identifier, "") << called.message;
        ASSERT_EQ(called.comments.size(), commentCount);
        EXPECT_EQ(called.comments.front(), "c0\n");
        EXPECT_EQ(called.comments.back(), "c" + std::to_string((commentCount - 1) % 10) + "\n");
        EXPECT_EQ(called.width, 2u);
        EXPECT_EQ(called.height, 1u);
        EXPECT_TRUE(called.hasRaw);
    }
}

// A file of /proc records a size of 0 and holds more: it is read to its
// end. /proc/PID/cmdline of a process whose arguments spell a KVF file.
TEST_F(FilesThatMoveTest, FileWhoseRecordedSizeIsNotItsLengthIsReadToItsEnd) {
    if (access("/proc/self/cmdline", R_OK) != 0 || access("/bin/sleep", X_OK) != 0) {
        GTEST_SKIP() << "no /proc or /bin/sleep here";
    }
    std::string file = "P2\n#made by a test\n3 1\n5\n6\n7\n";
    char* argv[] = {file.data(), const_cast<char*>("60"), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    const std::string path = "/proc/" + std::to_string(child) + "/cmdline";
    // The child's arguments are its own once it has run sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (std::string first; first.rfind("P2", 0) != 0 && std::chrono::steady_clock::now() < deadline;) {
        std::ifstream(path) >> first;
    }
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    const bool recordedSizeIsZero = status.st_size == 0;
    const Called called = call(path);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(recordedSizeIsZero);
    ASSERT_EQ(called.identifier, "") << called.message;
    EXPECT_EQ(called.comments, std::vector<std::string>{"made by a test\n"});
    EXPECT_EQ(called.width, 3u);
    EXPECT_EQ(called.height, 1u);
    EXPECT_FALSE(called.hasRaw);
}

// Without a free file descriptor the file cannot be opened because the
// process is out of them, not because the file is not there: an error of
// its own. Once descriptors are free again, the file reads.
TEST_F(FilesThatMoveTest, NoFreeFileDescriptorIsAnErrorOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
    // UBSan checks an object's type through a pipe of its own, which it
    // cannot make without a free descriptor: the plain build runs this.
    GTEST_SKIP() << "the sanitizers' runtime needs free file descriptors of its own";
#endif
    const std::string path = files.write("frame.kvf", "P2\n#c\n1 1\n5\n");
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit kept = limit;
    const int probe = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    limit.rlim_cur = static_cast<rlim_t>(probe) + 16;  // few to take
    ::close(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> taken;
    for (int file = 0; (file = ::open("/dev/null", O_RDONLY)) >= 0;) {
        taken.push_back(file);
    }
    const int openError = errno;
    const Called exhausted = call(path);
    for (const int file : taken) {
        ::close(file);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &kept), 0);
    ASSERT_EQ(openError, EMFILE);
    EXPECT_EQ(exhausted.identifier, identifier("tooManyOpenFiles"));
    EXPECT_NE(exhausted.message.find(path), std::string::npos) << exhausted.message;
    EXPECT_NE(exhausted.message.find("too many open files"), std::string::npos) << exhausted.message;
    const Called freed = call(path);
    EXPECT_EQ(freed.identifier, "") << freed.message;
    EXPECT_EQ(freed.comments, std::vector<std::string>{"c\n"});
}

// A file larger than a read block, `width` values of 1 (or `value`) a row.
std::string largeFile(int value, int width, int height) {
    std::string bytes = "P2\n# value " + std::to_string(value) + "\n" + std::to_string(width) + " " +
                        std::to_string(height) + "\n";
    const std::string line = std::to_string(value) + "\n";
    bytes.reserve(bytes.size() + line.size() * std::size_t(width) * std::size_t(height));
    for (int i = 0; i < width * height; ++i) {
        bytes += line;
    }
    return bytes;
}

// Between the reader's first step (the header) and the next, which opens
// the file again: a file renamed over the name is read anew from its start
// (the result is the new file whole); a file deleted cannot be opened again
// (readFailed, as for any name that no longer opens).
TEST_F(FilesThatMoveTest, FileReplacedOrDeletedBetweenStepsOfTheRead) {
    struct Case {
        const char* name;
        bool replace;  // else delete
        std::string identifier;
        std::string messageEnd;
    };
    const std::vector<Case> cases = {
        {"replaced", true, "", ""},
        {"deleted", false, identifier("readFailed"), "could not be opened again to read on."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write("frame.kvf", largeFile(1, 1000, 700));
        const std::string newer = files.write("newer.kvf", largeFile(2, 900, 800));
        std::size_t creations = 0;
        const Called called = call(path, [&] {
            if (creations++ == kArraysBeforeTheComments) {
                if (c.replace) {
                    std::filesystem::rename(newer, path);
                } else {
                    std::filesystem::remove(path);
                }
            }
        });
        if (kReadWholeBeforeTheArrays) {  // the file as it was read, whole
            EXPECT_EQ(called.identifier, "") << called.message;
            EXPECT_EQ(called.comments, std::vector<std::string>{" value 1\n"});
            EXPECT_EQ(called.width, 1000u);
            EXPECT_EQ(called.height, 700u);
            continue;
        }
        EXPECT_EQ(called.identifier, c.identifier) << called.message;
        if (c.replace) {
            EXPECT_EQ(called.comments, std::vector<std::string>{" value 2\n"});
            EXPECT_EQ(called.width, 900u);
            EXPECT_EQ(called.height, 800u);
        } else {
            ASSERT_GE(called.message.size(), c.messageEnd.size());
            EXPECT_EQ(called.message.substr(called.message.size() - c.messageEnd.size()), c.messageEnd);
        }
    }
}

// A read that fails after the header, when the comment cell is made, leaves
// no array without an owner.
TEST_F(FilesThatMoveTest, FailureAfterTheHeaderLeavesNoArrayWithoutAnOwner) {
    struct Case {
        std::string bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"P2\n#c\n1 1\n5\nP2\n", "truncatedFile"},
        {"P2\n#c\n1 1\n5\nP2\n-1 2\n", "invalidSize"},
        {"P2\n#c\n1 1\n5\nP2\n99999999999 2\n", "invalidSize"},
    };
    for (const Case& c : cases) {
        const Called called = call(files.write("after.kvf", c.bytes));
        EXPECT_EQ(called.identifier, identifier(c.reason)) << c.bytes;
    }
}

}  // namespace
