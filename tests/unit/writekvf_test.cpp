// writekvf through the test host: the bytes it writes against a plain
// model of the format, its errors, and what a failure leaves: the target
// as it was, no temporary file, no open descriptor, no thread, no memory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "tests/support/read_back.h"
#include "tests/support/test_files.h"
#include "writer/kvf_writer.h"

namespace {

using testhost::cellArray;
using testhost::charArray;
using testhost::doubleArray;
using testhost::numericArray;
using testhost::stringArray;

// Used for differences only: a descriptor opened to list /proc/self/fd is in the count taken
// before and in the one taken after, so it cancels out.
std::size_t entriesIn(const char* folder) { return namesIn(folder).size(); }

// The format written line by line with printf's "%d", for the values as
// doubles in column-major order.
std::string modelBlock(const std::vector<double>& values, std::size_t rows, std::size_t columns) {
    // The header gives columns before rows, and the values follow row by row. For rows 2, columns
    // 3 and values {1, -4, 2, 5, 3, 6}, the first row takes indices 0, 2 and 4 (1, 2, 3) and the
    // second takes 1, 3 and 5 (-4, 5, 6).
    std::ostringstream text;
    text << columns << ' ' << rows << '\n';
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            char line[24];
            // The cast is defined only for values that fit in an int once truncated, so callers
            // pass 32-bit whole numbers. The longest line, "-2147483648" with its LF and the
            // closing zero, takes 13 of the 24 bytes.
            std::snprintf(line, sizeof line, "%d\n", static_cast<int>(values[r + c * rows]));
            text << line;
        }
    }
    return text.str();
}

class WritekvfTest : public ::testing::Test {
protected:
    // Runs after every test of the fixture, so a misuse of the host fails the test even when the
    // written bytes were right. The message, and with it front(), is evaluated only when the
    // expectation fails, so an empty list is never read.
    void TearDown() override { EXPECT_TRUE(session.misuses.empty()) << session.misuses.front(); }

    // The scope ends when the helper returns, yet the test goes on using the array: the array
    // belongs with the session member, which lives as long as the test. The helpers below follow
    // the same pattern.
    const mxArray* name(const std::string& path) {
        testhost::SessionScope scope(session);
        return charArray(path, {});
    }
    const mxArray* matrix(std::size_t rows, std::size_t columns, const std::vector<double>& values) {
        testhost::SessionScope scope(session);
        return doubleArray({rows, columns}, values);
    }
    const mxArray* text(const std::string& utf8) {
        testhost::SessionScope scope(session);
        return charArray(utf8, {});
    }
    // An empty list gives a 1-by-0 cell, which the tests pass as "no comments". The const_cast is
    // there only because cellArray takes mutable pointers.
    const mxArray* cell(const std::vector<const mxArray*>& elements) {
        testhost::SessionScope scope(session);
        std::vector<mxArray*> owned;
        for (const mxArray* element : elements) {
            owned.push_back(const_cast<mxArray*>(element));
        }
        return cellArray(owned, {1, owned.size()});
    }
    // Only a raw pointer and the dimensions reach numericArray, so nothing checks the rest:
    // Element must have the storage size of classId, and values must hold rows * columns elements
    // in column-major order. Logical arrays are passed as std::uint8_t, since std::vector<bool>
    // has no data().
    template <typename Element>
    const mxArray* typed(mxClassID classId, std::size_t rows, std::size_t columns, const std::vector<Element>& values) {
        testhost::SessionScope scope(session);
        return numericArray(classId, {rows, columns}, values.data());
    }

    void call(const std::vector<const mxArray*>& inputs) { testhost::callMexFunction(session, 0, inputs); }

    // The identifier and message writekvf raises for `inputs`.
    testhost::MexError failure(const std::vector<const mxArray*>& inputs) {
        // Only the module's own errors are turned into a result; an exception of another type
        // passes through and fails the test.
        try {
            call(inputs);
        } catch (const testhost::MexError& error) {
            return error;
        }
        // A call that succeeds gives this identifier, so a missing error shows up as a plain
        // mismatch. The test of mistakes also compares with it to require success.
        return testhost::MexError("no error", "");
    }

    // One session serves all calls of a test, so settings made on it, such as the user encoding or
    // the failing host call, hold until the test changes them.
    testhost::Session session;
    TestFiles files;
};

TEST_F(WritekvfTest, WritesTheLinesOfTheFormat) {
    const std::string path = files.pathOf("lines.kvf");
    // The first matrix has the rows 1 2 3 and -4 5 6, given column by column. The single newline
    // that ends "second\n" is dropped rather than refused, and the second matrix follows as a
    // block with a header but no comment line.
    call({name(path), matrix(2, 3, {1, -4, 2, 5, 3, 6}), cell({text(" first"), text("second\n")}), matrix(2, 1, {7, 8})});
    EXPECT_EQ(fileBytes(path), "P2\n# first\n#second\n3 2\n1\n2\n3\n-4\n5\n6\nP2\n1 2\n7\n8\n");
    // Without a comment argument the "#" line is still written, empty.
    call({name(path), typed<std::int16_t>(mxINT16_CLASS, 1, 3, {0, -32768, 32767})});
    EXPECT_EQ(fileBytes(path), "P2\n#\n3 1\n0\n-32768\n32767\n");
    // A comment may be a plain char array instead of a cell. A second matrix without rows still
    // gets its header, "3 0", whereas an empty first matrix is an error (emptyImage below).
    call({name(path), matrix(1, 1, {2147483647}), text("one comment"), matrix(0, 3, {})});
    EXPECT_EQ(fileBytes(path), "P2\n#one comment\n1 1\n2147483647\nP2\n3 0\n");
    // Negative zero has to come out as "0", not "-0". 16777217 is 2^24 + 1, which single precision
    // cannot hold, so a detour through float would show as 16777216.
    call({name(path), matrix(1, 2, {-0.0, 16777217}), cell({})});
    EXPECT_EQ(fileBytes(path), "P2\n#\n2 1\n0\n16777217\n");
    EXPECT_EQ(namesIn(files.folder()), std::vector<std::string>{"lines.kvf"});
}

TEST_F(WritekvfTest, EveryClassAndShapeAsTheModelWritesIt) {
    const std::string path = files.pathOf("values.kvf");
    // The fixed seed gives the same values in every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Shapes across the writer's steps of 16 rows and its 1 MiB blocks.
    const std::vector<std::pair<std::size_t, std::size_t>> shapes = {{1, 1}, {1, 700}, {700, 1}, {17, 33}, {16, 16},
                                                                     {250, 400}, {3, 100000}};
    for (const auto& [rows, columns] : shapes) {
        std::vector<double> values(rows * columns);
        std::uniform_int_distribution<std::int64_t> any(-2147483648LL, 2147483647LL);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The shift grows with the index and shrinks the numbers: by 0 a value keeps up to ten
            // digits, by 31 only 0 or -1 is left. Every result stays within 32 bits and is exact
            // as a double.
            const std::int64_t magnitude = any(random) >> (i % 32);  // every number of digits
            values[i] = static_cast<double>(magnitude);
        }
        call({name(path), matrix(rows, columns, values), text("c")});
        EXPECT_EQ(fileBytes(path), "P2\n#c\n" + modelBlock(values, rows, columns)) << rows << " by " << columns;
    }
    // Each class, its extremes where they fit in 32 bits.
    EXPECT_NO_THROW(call({name(path), typed<std::uint8_t>(mxUINT8_CLASS, 2, 2, {0, 1, 255, 100})}));
    EXPECT_EQ(fileBytes(path), "P2\n#\n2 2\n0\n255\n1\n100\n");
    call({name(path), typed<std::int8_t>(mxINT8_CLASS, 1, 2, {-128, 127})});
    EXPECT_EQ(fileBytes(path), "P2\n#\n2 1\n-128\n127\n");
    call({name(path), typed<std::uint16_t>(mxUINT16_CLASS, 1, 1, {65535})});
    EXPECT_EQ(fileBytes(path), "P2\n#\n1 1\n65535\n");
    // The lowest int is built by subtraction because the literal 2147483648 does not fit in an
    // int.
    call({name(path), typed<std::int32_t>(mxINT32_CLASS, 1, 2, {-2147483647 - 1, 2147483647})});
    EXPECT_EQ(fileBytes(path), "P2\n#\n2 1\n-2147483648\n2147483647\n");
    call({name(path), typed<std::uint32_t>(mxUINT32_CLASS, 1, 1, {2147483647u})});
    EXPECT_EQ(fileBytes(path), "P2\n#\n1 1\n2147483647\n");
    call({name(path), typed<std::int64_t>(mxINT64_CLASS, 2, 1, {-2147483648LL, 2147483647LL})});
    EXPECT_EQ(fileBytes(path), "P2\n#\n1 2\n-2147483648\n2147483647\n");
    call({name(path), typed<std::uint64_t>(mxUINT64_CLASS, 1, 1, {42})});
    EXPECT_EQ(fileBytes(path), "P2\n#\n1 1\n42\n");
    // Column-major input again: {3, 5, -4, 6} has the rows 3 -4 and 5 6, so the file reads 3, -4,
    // 5, 6.
    call({name(path), typed<float>(mxSINGLE_CLASS, 2, 2, {3, 5, -4, 6})});
    EXPECT_EQ(fileBytes(path), "P2\n#\n2 2\n3\n-4\n5\n6\n");
    call({name(path), typed<std::uint8_t>(mxLOGICAL_CLASS, 1, 3, {1, 0, 1})});
    EXPECT_EQ(fileBytes(path), "P2\n#\n3 1\n1\n0\n1\n");
}

TEST_F(WritekvfTest, StringsAndSparseMatricesGoThroughTheHost) {
    const std::string path = files.pathOf("strings.kvf");
    mxArray* sparse = nullptr;
    mxArray* fileName = nullptr;
    mxArray* comments = nullptr;
    {
        // These arrays are built by hand because the fixture's helpers make neither string arrays
        // nor sparse matrices; the pointers are declared outside the block so that they can be
        // used after the scope ends.
        testhost::SessionScope scope(session);
        sparse = doubleArray({2, 2}, {0, 4, 3, 0});
        // The flag is set on an array that holds all four values, {0, 4, 3, 0}. The zeros must
        // appear in the file as well, row by row: 0, 3, 4, 0.
        sparse->sparse = true;
        fileName = stringArray({path}, {1, 1});
        comments = stringArray({" one", "two"}, {1, 2});
    }
    call({fileName, sparse, comments});
    EXPECT_EQ(fileBytes(path), "P2\n# one\n#two\n2 2\n0\n3\n4\n0\n");
}

TEST_F(WritekvfTest, EachMistakeHasItsIdentifierAndLeavesTheFileAsItWas) {
    const std::string path = files.pathOf("a.kvf");
    // Every case below is compared with this file, so the target exists and has known bytes before
    // the first mistake.
    call({name(path), matrix(1, 1, {42}), text("kept")});
    const std::string before = fileBytes(path);
    const std::vector<double> ok = {1, 2};
    // Some rows fix which error wins or where a limit lies. With 2147483648 and NaN in one matrix,
    // notIntegers is raised although the value out of range comes first. A comment of 1022 bytes
    // is too long, and 1020 letters plus one two-byte character are refused too: 1021 characters
    // but 1022 bytes, so bytes count. One final LF is accepted elsewhere, but two, a CR or a CRLF
    // are refused. The path below a.kvf fails because a.kvf is a file, not a folder.
    std::vector<std::pair<const char*, std::vector<const mxArray*>>> cases = {
        {"Ombrix:writekvf:invalidNumInputs", {name(path)}},
        {"Ombrix:writekvf:invalidFileName", {matrix(1, 1, {5}), matrix(1, 2, ok)}},
        {"Ombrix:writekvf:invalidFileName", {text(""), matrix(1, 2, ok)}},
        {"Ombrix:writekvf:invalidFileName", {matrix(3, 3, {8, 3, 4, 1, 5, 9, 6, 7, 2}), text("x.kvf")}},
        {"Ombrix:writekvf:invalidValues", {name(path), text("text")}},
        {"Ombrix:writekvf:invalidValues", {name(path), cell({matrix(1, 1, {1})})}},
        {"Ombrix:writekvf:emptyImage", {name(path), matrix(0, 3, {})}},
        {"Ombrix:writekvf:notIntegers", {name(path), matrix(1, 2, {1, 2.5})}},
        {"Ombrix:writekvf:notIntegers", {name(path), matrix(1, 2, {2147483648.0, 0.0 / 0.0})}},
        {"Ombrix:writekvf:notIntegers", {name(path), matrix(1, 2, ok), cell({}), matrix(1, 1, {-1.0 / 0.0})}},
        {"Ombrix:writekvf:outOfRange", {name(path), matrix(1, 1, {2147483648.0})}},
        {"Ombrix:writekvf:outOfRange", {name(path), matrix(1, 1, {-2147483649.0})}},
        {"Ombrix:writekvf:outOfRange", {name(path), typed<std::uint32_t>(mxUINT32_CLASS, 1, 1, {4294967295u})}},
        {"Ombrix:writekvf:outOfRange", {name(path), typed<std::int64_t>(mxINT64_CLASS, 1, 1, {-2147483649LL})}},
        {"Ombrix:writekvf:invalidComment", {name(path), matrix(1, 2, ok), matrix(1, 1, {5})}},
        {"Ombrix:writekvf:invalidComment", {name(path), matrix(1, 2, ok), cell({text("a"), matrix(1, 1, {5})})}},
        {"Ombrix:writekvf:invalidComment", {name(path), matrix(1, 2, ok), cell({cell({text("nested")})})}},
        {"Ombrix:writekvf:commentLineBreak", {name(path), matrix(1, 2, ok), cell({text("two\nlines")})}},
        {"Ombrix:writekvf:commentLineBreak", {name(path), matrix(1, 2, ok), cell({text("ends in CR\r")})}},
        {"Ombrix:writekvf:commentLineBreak", {name(path), matrix(1, 2, ok), cell({text("CRLF\r\n")})}},
        {"Ombrix:writekvf:commentLineBreak", {name(path), matrix(1, 2, ok), cell({text("two newlines\n\n")})}},
        {"Ombrix:writekvf:commentZeroChar", {name(path), matrix(1, 2, ok), cell({text(std::string("a\0b", 3))})}},
        {"Ombrix:writekvf:commentTooLong", {name(path), matrix(1, 2, ok), cell({text(std::string(1022, 'x'))})}},
        {"Ombrix:writekvf:commentTooLong",
         {name(path), matrix(1, 2, ok), cell({text(std::string(1020, 'x') + "\xC3\xBC")})}},
        {"Ombrix:writekvf:cannotWrite", {name(files.folder()), matrix(1, 1, {1})}},
        {"Ombrix:writekvf:cannotWrite", {name(path + "/inside.kvf"), matrix(1, 1, {1})}},
        {"MATLAB:TooManyInputs",
         {name(path), matrix(1, 1, {1}), cell({}), matrix(1, 1, {1}), matrix(1, 1, {1})}},
    };
    {
        // These inputs need arrays of three dimensions or the complex flag, which the helpers
        // cannot make. name() and matrix() open further scopes on the same session inside this
        // one.
        testhost::SessionScope scope(session);
        mxArray* rgb = doubleArray({2, 2, 3}, std::vector<double>(12, 1));
        mxArray* planes = doubleArray({2, 2, 2}, std::vector<double>(8, 1));
        mxArray* complexValues = doubleArray({1, 1}, {1});
        complexValues->complex = true;
        cases.push_back({"Ombrix:writekvf:invalidValues", {name(path), rgb}});
        cases.push_back({"Ombrix:writekvf:invalidValues", {name(path), planes}});
        // The second matrix is held to the same two-dimensional shape as the first.
        cases.push_back({"Ombrix:writekvf:invalidValues", {name(path), matrix(1, 2, ok), cell({}), planes}});
        cases.push_back({"Ombrix:writekvf:invalidValues", {name(path), complexValues}});
    }
    // The file and the folder are checked after each case, not once at the end, so the case that
    // changed something is the one reported.
    for (const auto& [identifier, inputs] : cases) {
        const testhost::MexError error = failure(inputs);
        EXPECT_EQ(error.identifier, identifier) << error.what();
        EXPECT_EQ(fileBytes(path), before) << identifier;
        EXPECT_EQ(namesIn(files.folder()), std::vector<std::string>{"a.kvf"}) << identifier;
    }
    // With the arguments swapped, the message has to tell the caller the right order, not merely
    // that the name is invalid.
    EXPECT_NE(std::string(failure({matrix(1, 1, {3}), text("x.kvf")}).what()).find("the file name comes first"),
              std::string::npos);
    EXPECT_NE(std::string(failure({name(path), matrix(1, 1, {0.5})}).what()).find("im2uint8"), std::string::npos);
    EXPECT_EQ(std::string(failure({name(files.folder()), matrix(1, 1, {1})}).what()),
              "cannot write " + files.folder() + ": it is a folder");
    // A missing folder is named in the message apart from the file, so it can be told from other
    // reasons for a failed write.
    EXPECT_EQ(std::string(failure({name(files.pathOf("missing/a.kvf")), matrix(1, 1, {1})}).what()),
              "cannot write " + files.pathOf("missing/a.kvf") + ": its folder " + files.pathOf("missing") +
                  " does not exist");
    // After all the refused calls a valid one in the same session still succeeds, so the failures
    // left no state that blocks writing.
    EXPECT_EQ(failure({name(path), matrix(1, 1, {1})}).identifier, "no error");
}

// MATLAB's text goes out in the user default encoding, the one in which
// its mxCreateString takes loadkvf's text back; a line holds 1023 bytes of
// it, and a comment it cannot hold is refused.
TEST_F(WritekvfTest, CommentsInTheUserDefaultEncoding) {
    const std::string path = files.pathOf("text.kvf");
    // 1021 times "é": 2042 bytes in UTF-8 but 1021 in windows-1252. The same text therefore fits
    // in a line in one encoding and not in the other.
    const std::string longest = [] {
        std::string text;
        for (int i = 0; i < 1021; ++i) {
            text += "\xC3\xA9";
        }
        return text;
    }();
    for (const bool windows1252 : {true, false}) {
        session.userEncodingIsWindows1252 = windows1252;
        call({name(path), matrix(1, 2, {1, 2}), cell({text(" caf\xC3\xA9"), text("na\xC3\xAFve \xE2\x82\xAC 5")})});
        const std::string expected = windows1252 ? "P2\n# caf\xE9\n#na\xEFve \x80 5\n2 1\n1\n2\n"
                                                 : "P2\n# caf\xC3\xA9\n#na\xC3\xAFve \xE2\x82\xAC 5\n2 1\n1\n2\n";
        EXPECT_EQ(fileBytes(path), expected) << (windows1252 ? "windows-1252" : "UTF-8");
        if (windows1252) {
            call({name(path), matrix(1, 1, {1}), cell({text(longest)})});
            // The sum is "P2\n" (3), the comment line with its "#" and LF (1 + 1021 + 1 = 1023),
            // "1 1\n" (4) and "1\n" (2). 1021 bytes of text are thus accepted, while 1022 are
            // refused in the test above.
            EXPECT_EQ(fileBytes(path).size(), 3u + 1023u + 4u + 2u);
        } else {
            EXPECT_EQ(failure({name(path), matrix(1, 1, {1}), cell({text(longest)})}).identifier,
                      "Ombrix:writekvf:commentTooLong");
        }
    }
    // The loop ended with UTF-8, so the encoding is set back. Windows-1252 has no Greek lambda:
    // the comment must be refused, not written with a substitute, and the file from the last
    // successful call must stay.
    session.userEncodingIsWindows1252 = true;
    const std::string before = fileBytes(path);
    EXPECT_EQ(failure({name(path), matrix(1, 1, {1}), cell({text(" \xCE\xBB")})}).identifier,
              "Ombrix:writekvf:commentEncoding");
    EXPECT_EQ(fileBytes(path), before);
    session.userEncodingIsWindows1252 = false;
    call({name(path), matrix(1, 1, {1}), cell({text(" \xCE\xBB")})});
    EXPECT_EQ(fileBytes(path), "P2\n# \xCE\xBB\n1 1\n1\n");
    EXPECT_EQ(namesIn(files.folder()), std::vector<std::string>{"text.kvf"});
}

// A host call that fails raises the host's own error, which leaves through
// the module's frames (a C++ exception of the host's, or longjmp past them).
// At each one the target is as it was, and the call leaves no temporary
// file, no open descriptor, no thread and none of the host's memory.
TEST_F(WritekvfTest, EveryHostCallThatCanFailLeavesNothingBehind) {
    const std::string path = files.pathOf("target.kvf");
    call({name(path), matrix(1, 1, {42})});
    const std::string before = fileBytes(path);
    std::vector<const mxArray*> inputs;
    {
        testhost::SessionScope scope(session);
        // Flagged sparse so that reading the matrix needs the host; its rows are 1 3 5 and 2 4 6.
        // Both matrices carry the flag, which gives each of them a host call that can fail.
        mxArray* sparse = doubleArray({2, 3}, {1, 2, 3, 4, 5, 6});
        sparse->sparse = true;
        mxArray* raw = doubleArray({1, 2}, {7, 8});
        raw->sparse = true;
        inputs = {stringArray({path}, {1, 1}), sparse, stringArray({" a", "b", ""}, {3, 1}), raw};
    }
    call(inputs);
    // Taken right after a call in which nothing fails, this is the number of failure points the
    // loop goes through. The same inputs are used there, so the numbers mean the same calls.
    const int hostCalls = session.hostCallsThatCanFail;
    ASSERT_GE(hostCalls, 6) << "the name, the comments, both matrices, the comments' texts, the name's memory";
    const std::string written = fileBytes(path);
    EXPECT_EQ(written, "P2\n# a\n#b\n#\n3 2\n1\n3\n5\n2\n4\n6\nP2\n2 1\n7\n8\n");
    // Puts the small file back, so that a failed call which replaced the target would be seen
    // against `before`.
    call({name(path), matrix(1, 1, {42})});
    // Counted after complete calls, so whatever the process keeps open from its first use is
    // already part of the baseline.
    const std::size_t descriptors = entriesIn("/proc/self/fd");
    const std::size_t threads = entriesIn("/proc/self/task");
    for (const testhost::HostLeaving leaving : {testhost::HostLeaving::ThrowOwnError, testhost::HostLeaving::LongJump}) {
        for (int failing = 1; failing <= hostCalls; ++failing) {
            // Host calls are numbered from 1. Both ways of leaving must reach the test as
            // HostOwnError, and neither may be swallowed or turned into an error of the module.
            session.failingHostCall = {failing, leaving};
            EXPECT_THROW(call(inputs), testhost::HostOwnError) << "host call " << failing;
            EXPECT_EQ(fileBytes(path), before) << "host call " << failing;
            EXPECT_EQ(namesIn(files.folder()), std::vector<std::string>{"target.kvf"}) << "host call " << failing;
            EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors) << "host call " << failing;
            EXPECT_EQ(entriesIn("/proc/self/task"), threads) << "host call " << failing;
            EXPECT_TRUE(session.hostMemory.empty());
        }
    }
    // The setting stays in the session, so it is cleared before the last call, which shows that
    // the module still writes the whole file after all those interrupted calls.
    session.failingHostCall = {};
    call(inputs);
    EXPECT_EQ(fileBytes(path), written);
}

// The writer alone, on what the host cannot show.
class KvfWriterTest : public ::testing::Test {
protected:
    TestFiles files;
};

KvfContent contentOf(const std::vector<double>& values, std::size_t rows, std::size_t columns) {
    // Static because the content keeps only a pointer to it. The values are not copied here
    // either: the vector passed in must outlive every use of the returned content.
    static const CommentText kComment{" c", 2};
    KvfContent content;
    content.comments = &kComment;
    content.commentCount = 1;
    content.image = ValueMatrix{values.data(), ValueType::Double, rows, columns};
    return content;
}

// A write that fails (here the file size limit, EFBIG) removes the
// temporary file and leaves the target as it was; with and without the
// flush to the disk, and with blocks smaller than the file.
TEST_F(KvfWriterTest, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    const std::string path = files.write("kept.kvf", "P2\n#old\n1 1\n5\n");
    // Each value takes seven bytes with its LF, about 700,000 bytes in all, far above the limit of
    // 64 KiB set below.
    const std::vector<double> values(100000, 123456);
    for (const bool sync : {true, false}) {
        // The size limit and the ignored signal hold for a whole process, so they are set in a
        // child and cannot affect the other tests.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default SIGXFSZ ends the process; with the signal ignored, the write returns
            // EFBIG and the writer's own error path runs.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
            WriteTuning tuning;
            // Blocks of 16 KiB let the first writes succeed, so the failure comes when the
            // temporary file already has content.
            tuning.blockBytes = 16 * 1024;
            tuning.syncBeforeRename = sync;
            const WriteFailure failure = writeKvfFile(path.c_str(), contentOf(values, 1000, 100), tuning);
            const bool expected = failure.kind == WriteFailureKind::WriteFailed && failure.reason == std::strerror(EFBIG);
            // _exit ends the child without running destructors or flushing buffers copied from the
            // parent. The exit code carries the result, since expectations recorded in the child
            // would not reach the parent.
            _exit(expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail with EFBIG";
        EXPECT_EQ(fileBytes(path), "P2\n#old\n1 1\n5\n");
        EXPECT_EQ(namesIn(files.folder()), std::vector<std::string>{"kept.kvf"});
    }
}

// A process killed while it writes leaves the target as it was and at most
// its temporary file, whose name says what it is.
TEST_F(KvfWriterTest, AProcessKilledMidWriteLeavesTheTargetAsItWas) {
    const std::string path = files.write("frame.kvf", "P2\n#old\n1 1\n5\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::vector<double> values(4096 * 4096, 65535);
        WriteTuning tuning;
        tuning.blockBytes = 4096;  // many small writes, so that the kill lands within them
        // The child rewrites the file without end, so there is a write to interrupt however late
        // the parent sees it.
        for (;;) {
            writeKvfFile(path.c_str(), contentOf(values, 4096, 4096), tuning);
        }
    }
    std::vector<std::string> names;
    // Waits until a second name appears beside the target, at most 60000 steps of a millisecond or
    // a little more.
    for (int wait = 0; wait < 60000 && names.size() < 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        names = namesIn(files.folder());
    }
    kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before the folder is listed again; until then it could still rename
    // its file or begin another.
    waitpid(child, &status, 0);
    names = namesIn(files.folder());
    ASSERT_EQ(names.size(), 2u) << "no temporary file was seen";
    const std::string target = fileBytes(path);
    // A whole new file has 4096 * 4096 lines "65535\n" of 6 bytes, after 17 bytes of header:
    // "P2\n" (3), "# c\n" (4) and "4096 4096\n" (10).
    EXPECT_TRUE(target == "P2\n#old\n1 1\n5\n" || target.size() == 4096u * 4096u * 6u + 17u)
        << "the target is neither the old file nor a whole new one";
    EXPECT_EQ(names[0], "frame.kvf");
    EXPECT_EQ(names[1].rfind("frame.kvf.", 0), 0u) << names[1];
    EXPECT_EQ(names[1].substr(names[1].size() - 9), ".kvf-part") << names[1];
}

TEST_F(KvfWriterTest, AReplacedFileKeepsItsNinePermissionBitsAndALinkStaysALink) {
    const std::string path = files.write("modes.kvf", "old");
    const std::string link = files.pathOf("link.kvf");
    ASSERT_EQ(symlink("modes.kvf", link.c_str()), 0);
    const std::vector<double> values = {1, 2};
    // 0666 and the other unusual modes show that the bits come from the old file: a newly created
    // file would normally lose some of them to the umask.
    for (const mode_t mode : {0600, 0640, 0755, 0604, 0751, 0666, 0700}) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        // Written through the link, while the mode and the bytes are checked on the file it names.
        EXPECT_EQ(writeKvfFile(link.c_str(), contentOf(values, 1, 2), WriteTuning{}).kind, WriteFailureKind::None);
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, mode);
        // lstat looks at the link itself. Renaming a new file onto the link's own name would have
        // turned it into a regular file.
        ASSERT_EQ(lstat(link.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        EXPECT_EQ(fileBytes(path), "P2\n# c\n2 1\n1\n2\n");
    }
}

// "~/" names the home folder of the password database, as Octave's file
// functions take it; "~" alone is that folder.
TEST_F(KvfWriterTest, ATildeNamesTheHomeFolder) {
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    // Copied at once, because getpwuid returns a pointer to storage that a later call may
    // overwrite.
    const std::string home = user->pw_dir;
    struct stat status;
    // The order matters: st_mode is read only when stat has succeeded. A machine without a usable
    // home folder skips the test instead of failing it.
    if (home.empty() || stat(home.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || access(home.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no writable home folder " << home;
    }
    // The process id keeps test runs at the same time apart, as they share the home folder.
    const std::string name = "writekvf-test-" + std::to_string(getpid()) + ".kvf";
    const std::vector<double> values = {7};
    EXPECT_EQ(writeKvfFile(("~/" + name).c_str(), contentOf(values, 1, 1), WriteTuning{}).kind,
              WriteFailureKind::None);
    EXPECT_EQ(fileBytes(home + "/" + name), "P2\n# c\n1 1\n7\n");
    // The file lies outside the test's own folder, so it is removed here.
    std::remove((home + "/" + name).c_str());
    EXPECT_EQ(writeKvfFile("~", contentOf(values, 1, 1), WriteTuning{}).kind, WriteFailureKind::IsFolder);
}

TEST_F(KvfWriterTest, ALoopOfLinksIsRefused) {
    const std::string first = files.pathOf("first.kvf");
    const std::string second = files.pathOf("second.kvf");
    // The two links name each other, so following them never reaches a file, and the writer has to
    // give up by itself.
    ASSERT_EQ(symlink("second.kvf", first.c_str()), 0);
    ASSERT_EQ(symlink("first.kvf", second.c_str()), 0);
    const std::vector<double> values = {1};
    EXPECT_EQ(writeKvfFile(first.c_str(), contentOf(values, 1, 1), WriteTuning{}).kind, WriteFailureKind::TooManyLinks);
    // Both links are still there and nothing else: the refusal replaced neither of them and left
    // no temporary file.
    EXPECT_EQ(namesIn(files.folder()), (std::vector<std::string>{"first.kvf", "second.kvf"}));
}

}  // namespace
