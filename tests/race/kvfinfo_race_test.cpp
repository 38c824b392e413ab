// kvfinfo on one name while another thread renames complete and cut KVF
// files over it: every call gives the header of one of the files (a file
// cut within its first block has no second block), or, when the file was
// replaced at every read, reports it as replaced; never an error of one
// change or a mix of two files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

using testhost::elementCount;
using testhost::field;

double scalar(const mxArray* info, const char* name) { return field(info, name)->real.at(0); }

bool commentsAre(const mxArray* comment, const std::vector<std::string>& lines) {
    if (comment == nullptr || elementCount(comment) != lines.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (testhost::utf8Text(comment->cells[i]) != lines[i] + "\n") {
            return false;
        }
    }
    return true;
}

// The header of `kind`, whole or cut within its first block.
bool headerIs(const mxArray* info, const race::FileKind& kind) {
    if (!commentsAre(field(info, "Comment"), kind.comments) || scalar(info, "Width") != kind.image.width ||
        scalar(info, "Height") != kind.image.height) {
        return false;
    }
    const bool hasRaw = field(info, "HasRawBlock")->logicals.at(0) != 0;
    return !hasRaw || (kind.hasRaw && scalar(info, "RawWidth") == kind.raw.width &&
                       scalar(info, "RawHeight") == kind.raw.height);
}

std::string outcomeOf(const std::string& path) {
    testhost::Session session;
    const mxArray* name = nullptr;
    {
        testhost::SessionScope scope(session);
        name = mxCreateString(path.c_str());
    }
    std::string outcome;
    try {
        const mxArray* info = testhost::callMexFunction(session, 1, {name}).output;
        for (const race::FileKind& kind : race::fileKinds()) {
            if (outcome.empty() && headerIs(info, kind)) {
                outcome = std::string("file ") + kind.name;
            }
        }
        if (outcome.empty()) {
            outcome = "a header that is none of the files";
        }
    } catch (const testhost::MexError& error) {
        const std::string replaced = "\"" + path + "\" changed while it was read.";
        const std::string message = error.what();
        const bool isReplaced = error.identifier == "Ombrix:kvfinfo:readFailed" && message.size() >= replaced.size() &&
                                message.compare(message.size() - replaced.size(), replaced.size(), replaced) == 0;
        outcome = isReplaced ? "replaced" : "error " + error.identifier + ": " + message;
    }
    if (session.unownedAfterLastCall != 0) {
        outcome = "arrays left without an owner (" + outcome + ")";
    }
    return outcome;
}

TEST(KvfinfoRenameRace, EveryCallGivesOneFilesHeader) {
    TestFiles folder;
    const std::string target = "frame.kvf";
    const std::string path = folder.pathOf(target);
    std::atomic<bool> stop{false};
    race::WriterCounts written;
    std::string writerFailure;
    std::thread writer([&] {
        try {
            written = race::renameFilesOver(folder.folder(), target, stop, 20261231u);
        } catch (const std::exception& error) {
            writerFailure = error.what();
        }
    });
    while (!std::filesystem::exists(path) && writerFailure.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const char* secondsText = std::getenv("LOADKVF_RACE_SECONDS");
    const double seconds = secondsText != nullptr && *secondsText != '\0' ? std::atof(secondsText) : 10.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::map<std::string, int> outcomes;
    int calls = 0;
    while (calls < 20000 && std::chrono::steady_clock::now() < deadline && writerFailure.empty()) {
        ++outcomes[outcomeOf(path)];
        ++calls;
    }
    stop = true;
    writer.join();
    ASSERT_EQ(writerFailure, "");
    std::cout << calls << " calls of kvfinfo while " << written.complete << " complete and " << written.cut
              << " cut files were renamed over the name:\n";
    int failures = 0;
    int wholeFiles = 0;
    for (const auto& [outcome, count] : outcomes) {
        const bool allowed = outcome.rfind("file ", 0) == 0 || outcome == "replaced";
        std::cout << "  " << count << "  " << outcome << (allowed ? "" : "  <- not allowed") << "\n";
        failures += allowed ? 0 : count;
        wholeFiles += outcome.rfind("file ", 0) == 0 ? count : 0;
    }
    EXPECT_EQ(failures, 0) << "calls that gave neither one file's header nor a replaced file";
    EXPECT_GT(wholeFiles, calls / 2);
    EXPECT_GT(written.complete + written.cut, 100u);
}

}  // namespace
