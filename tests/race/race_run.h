// What the rename race tests share: a run of calls on one name while files
// are renamed over it, the count of each outcome, and the outcome of a
// file replaced at every read.
#ifndef LOADKVF_TESTS_RACE_RACE_RUN_H
#define LOADKVF_TESTS_RACE_RACE_RUN_H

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

#include "hosts/testhost/test_host.h"
#include "tests/race/race_files.h"

namespace race {

// The file name as the host hands it over, made in `session`.
inline const mxArray* nameArray(testhost::Session& session, const std::string& path) {
    testhost::SessionScope scope(session);
    return mxCreateString(path.c_str());
}

// Whether `error` says that the file at `path` changed at every read:
// FUNCTION's readFailed, its message ending "changed while it was read.".
inline bool isReplaced(const testhost::MexError& error, const std::string& path, const char* function) {
    const std::string replaced = "\"" + path + "\" changed while it was read.";
    const std::string message = error.what();
    return error.identifier == std::string("Ombrix:") + function + ":readFailed" && message.size() >= replaced.size() &&
           message.compare(message.size() - replaced.size(), replaced.size(), replaced) == 0;
}

struct RaceRun {
    std::map<std::string, int> outcomes;
    int calls = 0;
    WriterCounts written;
    std::string writerFailure;
};

// Calls `outcomeOf(path)` on `folder/target` for LOADKVF_RACE_SECONDS (10 s
// without it), at most 20,000 times, while another thread renames complete
// and cut files over it (renameFilesOver, from `seed`).
inline RaceRun runRenameRace(const std::string& folder, const std::string& target, std::uint32_t seed,
                             const std::function<std::string(const std::string&)>& outcomeOf) {
    const std::string path = folder + "/" + target;
    RaceRun run;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        try {
            run.written = renameFilesOver(folder, target, stop, seed);
        } catch (const std::exception& error) {
            run.writerFailure = error.what();
        }
    });
    while (!std::filesystem::exists(path) && run.writerFailure.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const char* secondsText = std::getenv("LOADKVF_RACE_SECONDS");
    const double seconds = secondsText != nullptr && *secondsText != '\0' ? std::atof(secondsText) : 10.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (run.calls < 20000 && std::chrono::steady_clock::now() < deadline && run.writerFailure.empty()) {
        ++run.outcomes[outcomeOf(path)];
        ++run.calls;
    }
    stop = true;
    writer.join();
    return run;
}

struct Tally {
    int refused = 0;     // calls whose outcome is not allowed
    int wholeFiles = 0;  // calls that gave one file ("file X")
};

// Prints each outcome's count, marking those `allowed` refuses.
inline Tally printOutcomes(const std::map<std::string, int>& outcomes,
                           const std::function<bool(const std::string&)>& allowed) {
    Tally tally;
    for (const auto& [outcome, count] : outcomes) {
        const bool ok = allowed(outcome);
        std::cout << "  " << count << "  " << outcome << (ok ? "" : "  <- not allowed") << "\n";
        tally.refused += ok ? 0 : count;
        tally.wholeFiles += outcome.rfind("file ", 0) == 0 ? count : 0;
    }
    return tally;
}

}  // namespace race

#endif  // LOADKVF_TESTS_RACE_RACE_RUN_H
