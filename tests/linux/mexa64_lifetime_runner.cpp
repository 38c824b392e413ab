// How loadkvf.mexa64 lives in a host's process on Linux, loaded with dlopen
// beside the test host built as libmx.so and libmex.so, as MATLAB loads it.
//
//   loadkvf_mexa64_lifetime_runner host-error MODULE
//     In a fresh child process, the host throws an exception of its own type
//     from inside mxCreateUninitNumericMatrix on the process's first call of
//     the module. MATLAB raises its errors this way, as C++ exceptions of its
//     own runtime that unwind through the module's frames. The exception must
//     reach the host unchanged, leave no uncaught exception counted, and not
//     abort the process; the module must still read a file afterwards.
//
//   loadkvf_mexa64_lifetime_runner cycles MODULE COUNT
//     COUNT cycles of dlopen, one call reading a small file and dlclose in one
//     process, as "clear mex" between calls does in MATLAB. The resident set
//     after the last cycle must be within a small margin of the one after
//     cycle 1000: what a cycle leaves behind must not add up.
//
// Prints a line per check; the exit code is 0 when all passed.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "hosts/testhost/test_host.h"
#include "tests/module_runner/module_cases.h"
#include "tests/support/write_file.h"

namespace {

// An error type of the host's own: nothing the module knows or catches by type.
struct HostOwnError {
    int code;
};
constexpr int kHostErrorCode = 4711;

// The small file each call reads: one comment line and a 1-by-2 image holding
// 7 and 8 (a file without comment lines reads as empty and makes no matrix).
constexpr const char* kSmallFile = "P2\n# c\n2 1\n7\n8\n";

// The cycle after which the resident set is first taken, once the heap has
// settled; and how far it may have grown by the last cycle.
constexpr int kSettledCycle = 1000;
constexpr long kAllowedGrowthKiB = 4 * 1024;

// A folder of this process's own for the files the calls read; removed with it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const char* purpose)
        : path_(std::filesystem::temp_directory_path() /
                (std::string("loadkvf-mexa64-") + purpose + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// The module loaded as MATLAB loads it; entry is null when that failed.
struct LoadedModule {
    void* handle = nullptr;
    testhost::MexEntry entry = nullptr;
};

LoadedModule loadModule(const char* path) {
    LoadedModule module;
    module.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr) {
        std::printf("FAIL loading %s: %s\n", path, dlerror());
        return module;
    }
    module.entry = reinterpret_cast<testhost::MexEntry>(dlsym(module.handle, "mexFunction"));
    if (module.entry == nullptr) {
        std::printf("FAIL finding mexFunction in %s\n", path);
    }
    return module;
}

bool readsSmallFile(const moduletest::Call& call) {
    const mxArray* image = moduletest::fieldOf(call, "image");
    return call.error.empty() && image != nullptr && moduletest::hasShape(image, 1, 2) &&
           moduletest::at(image, 0, 0) == 7 && moduletest::at(image, 0, 1) == 8;
}

// What became of the host's exception thrown inside the module's call.
struct HostErrorOutcome {
    bool hostErrorCaught = false;  // the host's own exception, with its code
    std::string instead;           // what the host saw otherwise
    int creationsAtThrow = 0;      // array creations of the call up to the throw
    std::size_t arraysAtThrow = 0; // arrays the session held at the throw
};
constexpr int kMatrixCreation = 4;

// The call makes the result struct, the comment cell and its one string, and
// then the image's matrix: at that fourth array creation the host throws.
HostErrorOutcome callThrowingInMatrixCreation(testhost::MexEntry entry, const std::string& fileName) {
    testhost::Session session;
    const mxArray* name = moduletest::text(session, fileName);
    HostErrorOutcome outcome;
    int creations = 0;
    session.onArrayCreation = [&] {
        if (++creations == kMatrixCreation) {
            outcome.creationsAtThrow = creations;
            outcome.arraysAtThrow = session.arrays.size();
            throw HostOwnError{kHostErrorCode};
        }
    };
    try {
        testhost::callMexFunctionWith(entry, session, 1, {name});
        outcome.instead = "the call returned normally";
    } catch (const HostOwnError& error) {
        outcome.hostErrorCaught = error.code == kHostErrorCode;
        outcome.instead = outcome.hostErrorCaught ? "" : "the host's exception with code " + std::to_string(error.code);
    } catch (const testhost::MexError& error) {
        outcome.instead = "the host error " + error.identifier + " (\"" + error.what() + "\") raised by the module";
    } catch (const std::exception& error) {
        outcome.instead = std::string("a std::exception: ") + error.what();
    } catch (...) {
        outcome.instead = "an exception of another type";
    }
    return outcome;
}

void check(int& failures, const std::string& name, bool passed, const std::string& detail = "") {
    std::printf("%s %s%s%s\n", passed ? "ok  " : "FAIL", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    failures += passed ? 0 : 1;
}

// The child's part of host-error: its exit code is the number of failed checks.
int hostErrorInFreshProcess(const char* modulePath) {
    const TemporaryFolder folder("host-error");
    const std::string fileName = folder.path() + "/small.kvf";
    if (!testsupport::writeFileWithStdio(fileName, kSmallFile)) {
        std::printf("FAIL writing %s\n", fileName.c_str());
        return 1;
    }
    const LoadedModule module = loadModule(modulePath);
    if (module.entry == nullptr) {
        return 1;
    }
    int failures = 0;
    const HostErrorOutcome outcome = callThrowingInMatrixCreation(module.entry, fileName);
    check(failures, "the host threw inside the image matrix's creation",
          outcome.creationsAtThrow == kMatrixCreation && outcome.arraysAtThrow == 4,
          "creation " + std::to_string(outcome.creationsAtThrow) + ", with " + std::to_string(outcome.arraysAtThrow) +
              " arrays made (the name, the struct, the comment cell and its string expected)");
    check(failures, "the host's own exception reached the host unchanged", outcome.hostErrorCaught, outcome.instead);
    check(failures, "no uncaught exception is left counted", std::uncaught_exceptions() == 0,
          "std::uncaught_exceptions() is " + std::to_string(std::uncaught_exceptions()));

    moduletest::Runner runner;
    runner.entry = module.entry;
    testhost::Session session;
    const moduletest::Call after = moduletest::callWithName(runner, session, fileName);
    check(failures, "the next call reads the file", readsSmallFile(after), after.error);
    dlclose(module.handle);
    return failures;
}

int hostError(const char* modulePath) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        std::printf("FAIL fork: %s\n", std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        const int failures = hostErrorInFreshProcess(modulePath);
        std::fflush(stdout);
        std::_Exit(failures > 100 ? 100 : failures);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        std::printf("FAIL waiting for the child process: %s\n", std::strerror(errno));
        return 1;
    }
    if (WIFSIGNALED(status)) {
        std::printf("FAIL the process died of signal %d (%s)\n", WTERMSIG(status), strsignal(WTERMSIG(status)));
        return 1;
    }
    const int failures = WEXITSTATUS(status);
    std::printf("%d check(s) failed\n", failures);
    return failures;
}

// The process's resident set in KiB (VmRSS of /proc/self/status); -1 if unread.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// One cycle: load, one call reading the file, unload. False when the call failed.
bool loadCallUnload(const char* modulePath, const std::string& fileName, std::string& failure) {
    const LoadedModule module = loadModule(modulePath);
    if (module.entry == nullptr) {
        failure = "the module did not load";
        return false;
    }
    moduletest::Runner runner;
    runner.entry = module.entry;
    bool read = false;
    {
        testhost::Session session;
        const moduletest::Call call = moduletest::callWithName(runner, session, fileName);
        read = readsSmallFile(call);
        failure = read ? "" : "the call did not read the file (" + call.error + " " + call.message + ")";
    }
    if (dlclose(module.handle) != 0) {
        failure = std::string("dlclose: ") + dlerror();
        return false;
    }
    return read;
}

int cycles(const char* modulePath, int count) {
    if (count <= kSettledCycle) {
        std::printf("FAIL the cycle count must be above %d\n", kSettledCycle);
        return 1;
    }
    const TemporaryFolder folder("cycles");
    const std::string fileName = folder.path() + "/small.kvf";
    if (!testsupport::writeFileWithStdio(fileName, kSmallFile)) {
        std::printf("FAIL writing %s\n", fileName.c_str());
        return 1;
    }
    long settledKiB = -1;
    for (int cycle = 1; cycle <= count; ++cycle) {
        std::string failure;
        if (!loadCallUnload(modulePath, fileName, failure)) {
            std::printf("FAIL cycle %d: %s\n", cycle, failure.c_str());
            return 1;
        }
        if (cycle == 1 || cycle == kSettledCycle || cycle % 5000 == 0) {
            std::printf("after cycle %d: VmRSS %ld KiB\n", cycle, residentKiB());
        }
        if (cycle == kSettledCycle) {
            settledKiB = residentKiB();
        }
    }
    const long lastKiB = residentKiB();
    int failures = 0;
    check(failures, "the resident set was read", settledKiB > 0 && lastKiB > 0);
    check(failures, "the resident set stays flat", lastKiB - settledKiB <= kAllowedGrowthKiB,
          std::to_string(lastKiB - settledKiB) + " KiB more after cycle " + std::to_string(count) + " than after cycle " +
              std::to_string(kSettledCycle) + " (at most " + std::to_string(kAllowedGrowthKiB) + " allowed)");
    return failures;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s host-error loadkvf.mexa64\n       %s cycles loadkvf.mexa64 COUNT\n", program,
                 program);
    return 100;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "host-error") == 0) {
        return hostError(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], "cycles") == 0) {
        return cycles(argv[2], std::atoi(argv[3]));
    }
    return usage(argv[0]);
}
