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
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "hosts/testhost/test_host.h"
#include "tests/race/race_files.h"
#include "tests/race/race_run.h"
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

std::vector<ExpectedFile> expectedFiles(const std::vector<race::FileKind>& kinds = race::fileKinds()) {
    std::vector<ExpectedFile> files;
    for (const race::FileKind& kind : kinds) {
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
std::string outcomeOf(const std::string& path, const std::vector<ExpectedFile>& files,
                      const std::function<void()>& onHostAllocation = nullptr,
                      const std::function<void()>& onArrayCreation = nullptr) {
    testhost::Session session;
    session.onHostAllocation = onHostAllocation;
    session.onArrayCreation = onArrayCreation;
    const mxArray* name = race::nameArray(session, path);
    std::string outcome;
    try {
        const testhost::CallResult call = testhost::callMexFunction(session, 1, {name});
        const mxArray* result = call.output;
        if (result != nullptr && result->fieldNames == std::vector<std::string>{"image", "raw", "comment"}) {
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
        if (error.identifier == "Ombrix:loadkvf:truncatedFile") {
            outcome = "truncatedFile";
        } else if (race::isReplaced(error, path, "loadkvf")) {
            outcome = "replaced";
        } else {
            outcome = "error " + error.identifier + ": " + error.what();
        }
    }
    if (!session.misuses.empty()) {
        outcome = "host misuse: " + session.misuses.front();
    } else if (session.unownedAfterLastCall != 0) {
        outcome = "arrays left without an owner (" + outcome + ")";
    }
    return outcome;
}

TEST(RenameRace, EveryReadIsOneFileWholeOrAnError) {
    const std::vector<ExpectedFile> files = expectedFiles();
    TestFiles folder;
    const race::RaceRun run = race::runRenameRace(folder.folder(), "frame.kvf", 20240611u,
                                                  [&files](const std::string& path) { return outcomeOf(path, files); });
    ASSERT_EQ(run.writerFailure, "");
    std::cout << run.calls << " calls while " << run.written.complete << " complete and " << run.written.cut
              << " cut files were renamed over the name:\n";
    const race::Tally tally = race::printOutcomes(run.outcomes, [](const std::string& outcome) {
        return outcome.rfind("file ", 0) == 0 || outcome == "truncatedFile" || outcome == "replaced";
    });
    EXPECT_EQ(tally.refused, 0) << "calls that gave neither one file whole nor truncatedFile nor a replaced file";
    // The race ran: files of both sorts were read while the writer renamed.
    EXPECT_GT(tally.wholeFiles, 0);
    EXPECT_GT(run.outcomes.count("truncatedFile"), 0u);
    EXPECT_GT(run.written.complete + run.written.cut, 100u);
}

// Two versions of one file of the same size, told apart by every value and
// by their comments: values of one digit each, from different offsets.
std::vector<race::FileKind> sameSizeVersions(const char* name, int width, int height) {
    const std::string comment = std::string(" rewritten in place, ") + name;
    return {
        {"X", {comment + " X"}, {width, height, 3, 1, 10}, false, {}},
        {"Y", {comment + " Y"}, {width, height, 3, 6, 10}, false, {}},
    };
}

// Writes `versions` in turn over the file at `path` in place (the same
// file, the same size, one write from its start), one every `period`,
// until `stop` is set. `begun` and `ended` count the writes begun and ended.
void rewriteInPlace(const std::string& path, const std::vector<std::string>& versions,
                    std::chrono::microseconds period, const std::atomic<bool>& stop, std::atomic<std::uint64_t>& begun,
                    std::atomic<std::uint64_t>& ended) {
    const int file = ::open(path.c_str(), O_WRONLY);
    if (file < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    while (!stop.load()) {
        const std::string& bytes = versions[begun.load() % versions.size()];
        ++begun;
        const bool whole = ::pwrite(file, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
        ++ended;
        if (!whole) {
            ::close(file);
            throw std::runtime_error("cannot write " + path);
        }
        std::this_thread::sleep_for(period);
    }
    ::close(file);
}

// A file rewritten in place with the same size while it is read: the open
// handle shows the change after each step of the read, which is then made
// anew, so that every call gives one version whole (or, changed at every
// read, "replaced"), never a mix of the two. A file read in one read block,
// and one large enough to be read on several threads in several steps.
//
// What no reader can see is left out: a write that began before the file
// was opened and runs on while it is read (the system sets the file's
// times when a write begins, so the times at the opening are already the
// new ones). Each read of a call (the first, and each read anew after a
// change) takes its buffers from the host just before it opens the file,
// and makes its first array once it has read the header: a call in which a
// write was under way at such an allocation, or began between it and that
// array, may give a mix, and those are counted apart. A write that begins
// later, while the values are read, is what the reader must see.
TEST(RewriteRace, EveryReadIsOneVersionWhole) {
    struct Case {
        const char* name;
        int width;
        int height;
        int reads;
        std::chrono::microseconds period;  // longer than a tick of the file system's clock
    };
    const Case cases[] = {{"one read block", 64, 32, 400, std::chrono::microseconds(10000)},
                          {"several threads", 2048, 2048, 300, std::chrono::microseconds(50000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<race::FileKind> kinds = sameSizeVersions(c.name, c.width, c.height);
        const std::vector<ExpectedFile> files = expectedFiles(kinds);
        const std::vector<std::string> versions = {race::fileBytes(kinds[0]).bytes, race::fileBytes(kinds[1]).bytes};
        ASSERT_EQ(versions[0].size(), versions[1].size());
        TestFiles folder;
        const std::string path = folder.write("frame.kvf", versions[0]);

        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> begun{0};
        std::atomic<std::uint64_t> ended{0};
        std::string writerFailure;
        std::thread writer([&] {
            try {
                rewriteInPlace(path, versions, c.period, stop, begun, ended);
            } catch (const std::exception& error) {
                writerFailure = error.what();
            }
        });
        std::map<std::string, int> outcomes;
        int openedWhileWritten = 0;
        // Enough calls must read a version whole for the check to mean
        // something; on a loaded machine a large read sees more changes and
        // ends as replaced more often, so the calls go on, up to three times
        // as many, until enough have.
        const int wholeNeeded = c.reads / 10;
        int whole = 0;
        int calls = 0;
        for (int i = 0; i < 3 * c.reads && (i < c.reads || whole < wholeNeeded); ++i, ++calls) {
            bool writeUnderWay = false;
            bool opening = false;
            std::uint64_t begunBeforeOpening = 0;
            const auto onAllocation = [&] {
                writeUnderWay = writeUnderWay || ended.load() != begun.load();
                if (!opening) {
                    opening = true;
                    begunBeforeOpening = begun.load();
                }
            };
            const auto onCreation = [&] {
                writeUnderWay = writeUnderWay || (opening && begun.load() != begunBeforeOpening);
                opening = false;
            };
            const std::string outcome = outcomeOf(path, files, onAllocation, onCreation);
            const bool mix = outcome.rfind("file ", 0) != 0 && outcome != "replaced";
            if (mix && writeUnderWay) {
                ++openedWhileWritten;
            } else {
                ++outcomes[outcome];
            }
            whole += outcome.rfind("file ", 0) == 0 ? 1 : 0;
            if (i % 2 == 1) {  // reads that begin at other points of the writer's period
                std::this_thread::sleep_for(std::chrono::microseconds(1000 + 997 * (i % 13)));
            }
        }
        stop = true;
        writer.join();
        ASSERT_EQ(writerFailure, "");
        std::cout << c.name << ": " << calls << " calls while " << ended.load()
                  << " versions were written in place:\n";
        const race::Tally tally = race::printOutcomes(outcomes, [](const std::string& outcome) {
            return outcome.rfind("file ", 0) == 0 || outcome == "replaced";
        });
        std::cout << "  " << openedWhileWritten << "  a mix, opened while a write was under way (not counted)\n";
        EXPECT_EQ(tally.refused, 0) << "calls that gave neither one version whole nor a replaced file";
        EXPECT_GE(tally.wholeFiles, wholeNeeded);
        EXPECT_GT(ended.load(), 10u);
    }
}

}  // namespace
