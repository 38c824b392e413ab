// kvfinfo on one name while another thread renames complete and cut KVF
// files over it: every call gives the header of one of the files (a file
// cut within its first block has no second block), or, when the file was
// replaced at every read, reports it as replaced; never an error of one
// change or a mix of two files.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "tests/race/race_files.h"
#include "tests/race/race_run.h"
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
    const mxArray* name = race::nameArray(session, path);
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
        outcome = race::isReplaced(error, path, "kvfinfo") ? "replaced" : "error " + error.identifier + ": " + error.what();
    }
    if (session.unownedAfterLastCall != 0) {
        outcome = "arrays left without an owner (" + outcome + ")";
    }
    return outcome;
}

TEST(KvfinfoRenameRace, EveryCallGivesOneFilesHeader) {
    TestFiles folder;
    const race::RaceRun run = race::runRenameRace(folder.folder(), "frame.kvf", 20261231u, outcomeOf);
    ASSERT_EQ(run.writerFailure, "");
    std::cout << run.calls << " calls of kvfinfo while " << run.written.complete << " complete and "
              << run.written.cut << " cut files were renamed over the name:\n";
    const race::Tally tally = race::printOutcomes(run.outcomes, [](const std::string& outcome) {
        return outcome.rfind("file ", 0) == 0 || outcome == "replaced";
    });
    EXPECT_EQ(tally.refused, 0) << "calls that gave neither one file's header nor a replaced file";
    EXPECT_GT(tally.wholeFiles, run.calls / 2);
    EXPECT_GT(run.written.complete + run.written.cut, 100u);
}

}  // namespace
