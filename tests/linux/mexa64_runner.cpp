// Loads loadkvf.mexa64 as MATLAB on Linux does (dlopen, then mexFunction by
// name) beside the test host built as libmx.so and libmex.so, and runs the
// shared case table (tests/module_runner) against files it writes. Prints one
// line per case; the exit code is the number of failed cases.
//
//   loadkvf_mexa64_runner MODULE                            the cases
//   loadkvf_mexa64_runner MODULE --host-error-on-later-calls
//       each host call that can fail in a read, failed by the host's own
//       exception, in one process after a normal call
//   loadkvf_mexa64_runner MODULE --host-error-on-first-calls
//       the same, each in a fresh process (the runner once more, below)
//       whose first call of the module it is
//   loadkvf_mexa64_runner MODULE --first-call-failing N FILE WIDTH HEIGHT
//
// When a host call fails, MATLAB on Linux leaves the MEX call by a C++
// exception of its own runtime: the host's error must reach the host as it
// was thrown, and the module must hold no open file and no thread then.
#include <dirent.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "tests/module_runner/module_cases.h"
#include "tests/support/write_file.h"

namespace {

// The names in a /proc folder: the process's open descriptors, the ids of
// its threads.
std::set<std::string> entriesOf(const char* folder) {
    std::set<std::string> names;
    DIR* entries = opendir(folder);
    if (entries == nullptr) {
        return {"(" + std::string(folder) + " unread)"};
    }
    while (const dirent* entry = readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.insert(entry->d_name);
        }
    }
    closedir(entries);
    return names;
}

// The descriptor opendir holds while it counts is among them every time.
int openFileDescriptors() { return static_cast<int>(entriesOf("/proc/self/fd").size()); }
std::set<std::string> threadsOfProcess() { return entriesOf("/proc/self/task"); }

// The threads listed now that were not in `before`, once those that have
// ended are gone from /proc/self/task. A thread the module has joined may be
// listed there a while after the join returns (the kernel reaps it when it
// next runs, which on a loaded machine can take long), while one it left
// running stays, however long this waits. A thread of `before` that has gone
// since (one of an earlier call, reaped late) is no thread of this call's.
std::vector<std::string> newThreadsOnceEndedAreGone(const std::set<std::string>& before) {
    const auto notBefore = [&before] {
        std::vector<std::string> added;
        for (const std::string& thread : threadsOfProcess()) {
            if (before.count(thread) == 0) {
                added.push_back(thread);
            }
        }
        return added;
    };
    std::vector<std::string> added = notBefore();
    for (int wait = 0; !added.empty() && wait < 5000; ++wait) {
        usleep(1000);
        added = notBefore();
    }
    return added;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}

// A file of the host-error checks, small or large enough to be read on
// several threads.
struct LeavingFile {
    std::string path;
    int width;
    int height;
};

std::vector<LeavingFile> writeLeavingFiles(const moduletest::Runner& runner) {
    return {{runner.write("leaving-small.kvf", moduletest::commentsAndTwoBlocksBytes(3, 2)), 3, 2},
            {runner.write("leaving-large.kvf", moduletest::commentsAndTwoBlocksBytes(1500, 1400)), 1500, 1400}};
}

std::string fileLabel(const LeavingFile& file) {
    return std::to_string(file.width) + "-by-" + std::to_string(file.height) + " file";
}

std::string callLabel(const LeavingFile& file, int number, int count) {
    return fileLabel(file) + ", host call " + std::to_string(number) + " of " + std::to_string(count) + " fails";
}

// Fails host call `number` of a read by the host's own exception and checks
// what the host finds after it.
void checkHostErrorAt(moduletest::Runner& runner, testhost::Session& session, const mxArray* name,
                      const std::string& label, int number) {
    const int descriptorsBefore = openFileDescriptors();
    const std::set<std::string> threadsBefore = threadsOfProcess();
    const moduletest::FailedCall failed =
        moduletest::callFailingHostCall(runner, session, name, number, testhost::HostLeaving::ThrowOwnError);
    const int uncaught = std::uncaught_exceptions();
    const int descriptorsAfter = openFileDescriptors();
    const std::vector<std::string> threadsLeft = newThreadsOnceEndedAreGone(threadsBefore);
    runner.check(label + ": the host catches its own error, unchanged",
                 failed.failingCallReached && failed.hostErrorReachedHost,
                 failed.failingCallReached ? failed.instead : "the call made fewer host calls");
    runner.check(label + ": no exception is left uncaught", uncaught == 0,
                 std::to_string(uncaught) + " uncaught after the host's catch");
    runner.check(label + ": the module closed the file", descriptorsAfter == descriptorsBefore,
                 std::to_string(descriptorsBefore) + " open descriptors before, " + std::to_string(descriptorsAfter) +
                     " after");
    runner.check(label + ": no thread of the module is left", threadsLeft.empty(),
                 std::to_string(threadsLeft.size()) + " thread(s) started by the call still running 5 s after it: " +
                     joined(threadsLeft));
}

void hostErrorOnLaterCalls(moduletest::Runner& runner) {
    testhost::Session session;
    for (const LeavingFile& file : writeLeavingFiles(runner)) {
        const mxArray* name = moduletest::text(session, file.path);
        const int count = moduletest::hostCallsThatCanFailOf(runner, session, name, file.width, file.height);
        runner.check("a normal read of the " + fileLabel(file) + " gives the file", count > 0);
        for (int number = 1; number <= count; ++number) {
            checkHostErrorAt(runner, session, name, callLabel(file, number, count), number);
        }
        runner.check("after them, a normal read gives the file",
                     moduletest::hostCallsThatCanFailOf(runner, session, name, file.width, file.height) == count);
    }
}

// The child: its first call of the module fails at host call `number`.
int firstCallFailing(moduletest::Runner& runner, int number, const LeavingFile& file, int count) {
    testhost::Session session;
    const mxArray* name = moduletest::text(session, file.path);
    checkHostErrorAt(runner, session, name, "first call in a fresh process, " + callLabel(file, number, count), number);
    return runner.failures;
}

// Runs the runner itself once for each host call that can fail, each a fresh
// process whose first call of the module fails there.
void hostErrorOnFirstCalls(moduletest::Runner& runner, const char* modulePath) {
    testhost::Session session;
    for (const LeavingFile& file : writeLeavingFiles(runner)) {
        const int count =
            moduletest::hostCallsThatCanFailOf(runner, session, moduletest::text(session, file.path), file.width, file.height);
        runner.check("a normal read (in this process) of the " + fileLabel(file) + " gives the file", count > 0);
        for (int number = 1; number <= count; ++number) {
            const std::vector<std::string> arguments = {"/proc/self/exe", modulePath, "--first-call-failing",
                                                        std::to_string(number), file.path, std::to_string(file.width),
                                                        std::to_string(file.height), std::to_string(count)};
            std::vector<char*> argv;
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            std::fflush(stdout);
            pid_t child = 0;
            int status = 0;
            const bool ran = posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
                             waitpid(child, &status, 0) == child;
            const std::string label = "fresh process, " + callLabel(file, number, count);
            if (!ran || WIFSIGNALED(status)) {
                runner.check(label + ": the process lives", false,
                             ran ? std::string("it died of signal ") + std::to_string(WTERMSIG(status)) + " (" +
                                       strsignal(WTERMSIG(status)) + ")"
                                 : "it could not be started");
            } else {
                runner.check(label + ": every check in it passed", WEXITSTATUS(status) == 0,
                             std::to_string(WEXITSTATUS(status)) + " failed");
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s loadkvf.mexa64 [--host-error-on-later-calls | --host-error-on-first-calls]\n",
                     argv[0]);
        return 100;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::printf("FAIL loading %s: %s\n", argv[1], dlerror());
        return 101;
    }
    moduletest::Runner runner;
    runner.entry = reinterpret_cast<testhost::MexEntry>(dlsym(module, "mexFunction"));
    if (runner.entry == nullptr) {
        std::printf("FAIL finding mexFunction in %s\n", argv[1]);
        return 102;
    }
    // A folder made anew (mkdtemp), never one a killed run of an earlier
    // process of the same id left behind with its files.
    std::string pattern = (std::filesystem::temp_directory_path() / "loadkvf-mexa64-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::printf("FAIL making a folder %s: %s\n", pattern.c_str(), std::strerror(errno));
        return 103;
    }
    const std::filesystem::path folder = pattern;
    runner.folder = folder.string();
    runner.writeFile = testsupport::writeFileWithStdio;
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "--first-call-failing" && argc == 8) {
        const int failures = firstCallFailing(runner, std::atoi(argv[3]), {argv[4], std::atoi(argv[5]), std::atoi(argv[6])},
                                              std::atoi(argv[7]));
        std::filesystem::remove(folder);
        return failures;
    }
    if (mode == "--host-error-on-later-calls") {
        hostErrorOnLaterCalls(runner);
    } else if (mode == "--host-error-on-first-calls") {
        hostErrorOnFirstCalls(runner, argv[1]);
    } else {
        moduletest::runCases(runner, moduletest::moduleCases());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    dlclose(module);
    std::printf("%d case(s) failed\n", runner.failures);
    return runner.failures;
}
