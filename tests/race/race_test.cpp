// loadkvf on one name while another thread renames complete and cut KVF
// files over it as fast as it can: every call gives one of the files whole
// or reports the file as truncated (or, when it was replaced at every step
// of the read, as replaced), never the empty struct or a mix.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "tests/race/race_files.h"
#include "tests/support/test_files.h"

namespace {

using testhost::columns;
using testhost::elementCount;
using testhost::field;
using testhost::rows;

// A block's values as the host holds them: column after column.
std::vector<double> columnMajor(const race::BlockShape& block) {
    // With width 3 and height 2, value k = 4 is row 1, column 1, and goes to element 1 + 1 * 2 =
    // 3.
    std::vector<double> values(static_cast<std::size_t>(block.width) * static_cast<std::size_t>(block.height));
    for (std::size_t k = 0; k < values.size(); ++k) {
        const std::size_t row = k / static_cast<std::size_t>(block.width);
        const std::size_t column = k % static_cast<std::size_t>(block.width);
        values[row + column * static_cast<std::size_t>(block.height)] = race::valueAt(block, k);
    }
    return values;
}

// `kind` points into the static table of fileKinds(), which outlives these objects. `raw` stays
// empty for a kind without a second block.
struct ExpectedFile {
    const race::FileKind* kind;
    std::vector<double> image;
    std::vector<double> raw;
};

std::vector<ExpectedFile> expectedFiles() {
    std::vector<ExpectedFile> files;
    for (const race::FileKind& kind : race::fileKinds()) {
        files.push_back({&kind, columnMajor(kind.image), kind.hasRaw ? columnMajor(kind.raw) : std::vector<double>{}});
    }
    return files;
}

bool isEmptyField(const mxArray* value) { return value == nullptr || elementCount(value) == 0; }

// Comparing doubles exactly is right here, because the values are small integers that a double
// holds without rounding.
bool matrixIs(const mxArray* matrix, const race::BlockShape& block, const std::vector<double>& values) {
    return matrix != nullptr && rows(matrix) == static_cast<std::size_t>(block.height) &&
           columns(matrix) == static_cast<std::size_t>(block.width) && matrix->real == values;
}

// The comments must form a column of cells, one to a line, each text ending in a newline that the
// table leaves out.
bool commentsAre(const mxArray* comment, const std::vector<std::string>& lines) {
    if (comment == nullptr || comment->dims != std::vector<std::size_t>{lines.size(), 1}) {
        return false;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (comment->cells[i] == nullptr || testhost::utf8Text(comment->cells[i]) != lines[i] + "\n") {
            return false;
        }
    }
    return true;
}

// For a kind without a second block the raw field must be empty, so a second block taken over from
// another file is caught as a mix.
bool resultIs(const mxArray* result, const ExpectedFile& file) {
    const mxArray* raw = field(result, "raw");
    return matrixIs(field(result, "image"), file.kind->image, file.image) &&
           (file.kind->hasRaw ? matrixIs(raw, file.kind->raw, file.raw) : isEmptyField(raw)) &&
           commentsAre(field(result, "comment"), file.kind->comments);
}

std::string shapeOf(const mxArray* matrix) {
    return matrix == nullptr ? "none" : std::to_string(rows(matrix)) + "x" + std::to_string(columns(matrix));
}

// A result that is none of the files: its shapes, and where it first differs
// from the file whose image has its shape.
std::string describe(const mxArray* result, const std::vector<ExpectedFile>& files) {
    const mxArray* image = field(result, "image");
    const mxArray* comment = field(result, "comment");
    std::string text = "image " + shapeOf(image) + ", raw " + shapeOf(field(result, "raw")) + ", " +
                       std::to_string(comment == nullptr ? 0 : elementCount(comment)) + " comments";
    for (const ExpectedFile& file : files) {
        // The same shape means the same number of values, which the loop below relies on when it
        // indexes both.
        if (image != nullptr && rows(image) == static_cast<std::size_t>(file.kind->image.height) &&
            columns(image) == static_cast<std::size_t>(file.kind->image.width)) {
            std::size_t differing = 0;
            std::size_t first = 0;
            for (std::size_t i = 0; i < file.image.size(); ++i) {
                // The counter moves only for a value that differs, and `first` is set while it was
                // still 0. If none differ, the image is right and the fault lies in the raw matrix
                // or the comments.
                if (image->real[i] != file.image[i] && differing++ == 0) {
                    first = i;
                }
            }
            text += "; the image of " + std::string(file.kind->name) + " but " + std::to_string(differing) +
                    " values differ" + (differing == 0 ? "" : ", the first at " + std::to_string(first));
        }
    }
    return text;
}

// What one call gave: "file X" for file X whole, "truncatedFile", "replaced",
// or a description of anything else (a failure).
std::string outcomeOf(const std::string& path, const std::vector<ExpectedFile>& files) {
    // A new session for each call, so that the misuses and the unowned count below belong to this
    // call alone.
    testhost::Session session;
    const mxArray* name = nullptr;
    {
        testhost::SessionScope scope(session);
        name = mxCreateString(path.c_str());
    }
    std::string outcome;
    try {
        const testhost::CallResult call = testhost::callMexFunction(session, 1, {name});
        const mxArray* result = call.output;
        // The names must match in this order too; any other struct falls through to the
        // description below.
        if (result != nullptr && result->fieldNames == std::vector<std::string>{"image", "raw", "comment"}) {
            // Tested before the files and kept apart from them: the name exists throughout the
            // race, so an empty struct would mean that the module took it for missing or
            // unreadable.
            if (isEmptyField(field(result, "image")) && isEmptyField(field(result, "raw")) &&
                isEmptyField(field(result, "comment"))) {
                outcome = "all fields empty";
            }
            for (const ExpectedFile& file : files) {
                if (outcome.empty() && resultIs(result, file)) {
                    outcome = std::string("file ") + file.kind->name;
                }
            }
        }
        if (outcome.empty()) {
            outcome = "a struct that is none of the files: " + describe(result, files);
        }
    } catch (const testhost::MexError& error) {
        // Only the end of the message is compared, so any text before the quoted path does not
        // matter. The size is tested first, because the subtraction would wrap round for a shorter
        // message. A readFailed error with another ending counts as a failure.
        const std::string replaced = "\"" + path + "\" changed while it was read.";
        const std::string message = error.what();
        if (error.identifier == "Ombrix:loadkvf:truncatedFile") {
            outcome = "truncatedFile";
        } else if (error.identifier == "Ombrix:loadkvf:readFailed" && message.size() >= replaced.size() &&
                   message.compare(message.size() - replaced.size(), replaced.size(), replaced) == 0) {
            outcome = "replaced";
        } else {
            outcome = "error " + error.identifier + ": " + message;
        }
    }
    // These override even a correct result, since a call that gave the right file can still have
    // misused the host or left arrays behind. The second text keeps the first outcome in brackets.
    if (!session.misuses.empty()) {
        outcome = "host misuse: " + session.misuses.front();
    } else if (session.unownedAfterLastCall != 0) {
        outcome = "arrays left without an owner (" + outcome + ")";
    }
    return outcome;
}

// An unset or empty variable gives the fallback. atof gives 0 for text that is not a number, and
// the time for calls is then over at once.
double secondsFromEnvironment(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atof(text) : fallback;
}

TEST(RenameRace, EveryReadIsOneFileWholeOrAnError) {
    const std::vector<ExpectedFile> files = expectedFiles();
    TestFiles folder;
    const std::string target = "frame.kvf";
    const std::string path = folder.pathOf(target);

    std::atomic<bool> stop{false};
    // Assigned when renameFilesOver returns, so it holds the counts only after the writer has been
    // joined.
    race::WriterCounts written;
    std::string writerFailure;
    std::thread writer([&] {
        // An exception that left the thread's function would end the whole process, so its text is
        // carried out and checked after the join.
        try {
            // The fixed seed repeats the same sequence of files and cuts in each run; how the
            // reads fall between the renames still varies.
            written = race::renameFilesOver(folder.folder(), target, stop, 20240611u);
        } catch (const std::exception& error) {
            writerFailure = error.what();
        }
    });
    // Until the first rename the name does not exist, and a read would give the empty struct,
    // which counts as a failure. After it the name stays, because each rename replaces it in one
    // step.
    while (!std::filesystem::exists(path) && writerFailure.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Bounded by time and by calls.
    const double seconds = secondsFromEnvironment("LOADKVF_RACE_SECONDS", 10.0);
    const int maxCalls = 20000;
    // Taken after the wait, so the time spent on making the first file does not shorten the race.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::map<std::string, int> outcomes;
    int calls = 0;
    while (calls < maxCalls && std::chrono::steady_clock::now() < deadline && writerFailure.empty()) {
        ++outcomes[outcomeOf(path, files)];
        ++calls;
    }
    stop = true;
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable ends the process.
    writer.join();
    ASSERT_EQ(writerFailure, "");

    std::cout << calls << " calls while " << written.complete << " complete and " << written.cut
              << " cut files were renamed over the name:\n";
    int failures = 0;
    int wholeFiles = 0;
    for (const auto& [outcome, count] : outcomes) {
        const bool allowed = outcome.rfind("file ", 0) == 0 || outcome == "truncatedFile" || outcome == "replaced";
        std::cout << "  " << count << "  " << outcome << (allowed ? "" : "  <- not allowed") << "\n";
        // Counts calls, not kinds of outcome: a wrong outcome seen three times adds 3.
        failures += allowed ? 0 : count;
        wholeFiles += outcome.rfind("file ", 0) == 0 ? count : 0;
    }
    EXPECT_EQ(failures, 0) << "calls that gave neither one file whole nor truncatedFile nor a replaced file";
    // The race ran: files of both sorts were read while the writer renamed.
    EXPECT_GT(wholeFiles, 0);
    // The lookup adds a 0 when no call gave this outcome, so the check then fails as it should.
    EXPECT_GT(outcomes["truncatedFile"], 0);
    EXPECT_GT(written.complete + written.cut, 100u);
}

}  // namespace
