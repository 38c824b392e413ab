// Loads writekvf.mexa64 or writekvf.mexw64 as MATLAB does (dlopen or
// LoadLibraryW, then mexFunction by name) beside the test host built as
// MATLAB's libmx and libmex, and checks what MATLAB would find: the file
// written, and for each host call that can fail in a call, failed as MATLAB
// fails it (on Linux by the host's own exception, on Windows by an unwind
// that runs no destructor of the module's: longjmp), the host's error
// reaching the host unchanged, the target as it was, no temporary file, and
// (on Linux) no open descriptor and no thread left. Prints one line a
// check; the exit code is the number that failed.
//
//   writekvf_runner MODULE FOLDER
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/read_back.h"
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "tests/module_runner/runner_paths.h"

namespace {

int failures = 0;

void check(const std::string& what, bool passed, const std::string& detail = "") {
    std::printf("%s %s%s\n", passed ? "ok  " : "FAIL", what.c_str(), passed || detail.empty() ? "" : (": " + detail).c_str());
    failures += passed ? 0 : 1;
}

#if defined(_WIN32)
using moduletest::runnerPathOf;
using moduletest::utf8Of;
using moduletest::wideOf;

std::string fileBytes(const std::string& path) {
    const HANDLE file = CreateFileW(runnerPathOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    char block[4096];
    DWORD read = 0;
    while (ReadFile(file, block, sizeof block, &read, nullptr) && read > 0) {
        bytes.append(block, read);
    }
    CloseHandle(file);
    return bytes;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((runnerPathOf(folder) + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = utf8Of(found.cFileName);
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(runnerPathOf(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool makeFolder(const std::string& path) { return CreateDirectoryW(runnerPathOf(path).c_str(), nullptr) != 0; }
void removeFile(const std::string& path) { DeleteFileW(runnerPathOf(path).c_str()); }
void removeFolder(const std::string& path) { RemoveDirectoryW(runnerPathOf(path).c_str()); }
bool enterFolder(const std::string& path) { return SetCurrentDirectoryW(wideOf(path).c_str()) != 0; }
std::string currentFolder() {
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), &folder[0]));
    return utf8Of(folder);
}

testhost::MexEntry loadEntry(const std::string& module) {
    const HMODULE loaded = LoadLibraryA(module.c_str());
    return loaded == nullptr ? nullptr
                             : reinterpret_cast<testhost::MexEntry>(
                                   reinterpret_cast<void*>(GetProcAddress(loaded, "mexFunction")));
}

constexpr testhost::HostLeaving kMatlabLeaves = testhost::HostLeaving::LongJump;
constexpr char kSeparator = '\\';
// Wine run as root opens a read-only file for writing all the same: then
// the check is left out, saying so.
bool makeReadOnly(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return true;
    }
    CloseHandle(file);
    std::printf("skip a read-only file: the system lets this user write it\n");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return false;
}
void makeWritable(const std::string& path) { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL); }
std::size_t descriptorsAndThreads() { return 0; }  // no /proc to count them in
// Wine's ReplaceFileW overruns a buffer of its stack on names longer than
// MAX_PATH (the caller's saved registers come back as UTF-16 text of a
// ".tmp" name, now and then), where Windows takes them with the "\\?\"
// prefix. Under Wine (ntdll exports wine_get_version) a file of such a name
// is written new, not over an old one.
bool replacesFilesOfLongNames() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}
#else
testhost::MexEntry loadEntry(const std::string& module) {
    void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    return loaded == nullptr ? nullptr : reinterpret_cast<testhost::MexEntry>(dlsym(loaded, "mexFunction"));
}

void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
bool makeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }
void removeFile(const std::string& path) { unlink(path.c_str()); }
void removeFolder(const std::string& path) { rmdir(path.c_str()); }
bool replacesFilesOfLongNames() { return true; }
bool enterFolder(const std::string& path) { return chdir(path.c_str()) == 0; }
std::string currentFolder() {
    char folder[4096];
    return getcwd(folder, sizeof folder) != nullptr ? folder : "";
}

constexpr testhost::HostLeaving kMatlabLeaves = testhost::HostLeaving::ThrowOwnError;
constexpr char kSeparator = '/';
// Root writes a file of mode 444 all the same: the check is left to the
// Octave tests, which run as an unprivileged user.
bool makeReadOnly(const std::string&) { return false; }
void makeWritable(const std::string&) {}
std::size_t descriptorsAndThreads() { return namesIn("/proc/self/fd").size() * 1000 + namesIn("/proc/self/task").size(); }
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: writekvf_runner MODULE FOLDER\n");
        return 2;
    }
    const testhost::MexEntry entry = loadEntry(argv[1]);
    check(std::string("mexFunction of ") + argv[1], entry != nullptr);
    if (entry == nullptr) {
        return failures;
    }
    const std::string folder = argv[2];
    const std::string path = folder + kSeparator + "written.kvf";
    testhost::Session session;
    std::vector<const mxArray*> inputs;
    {
        testhost::SessionScope scope(session);
        mxArray* sparse = testhost::doubleArray({2, 3}, {1, -2, 3, 4, 5, 2147483647});
        sparse->sparse = true;
        std::vector<mxArray*> comments = {testhost::charArray(" caf\xC3\xA9", {}), testhost::charArray("two\n", {})};
        inputs = {testhost::stringArray({path}, {1, 1}), sparse, testhost::cellArray(comments, {1, 2}),
                  testhost::doubleArray({1, 1}, {7})};
    }
    const std::string expected = "P2\n# caf\xC3\xA9\n#two\n3 2\n1\n3\n5\n-2\n4\n2147483647\nP2\n1 1\n7\n";
    bool written = true;
    try {
        testhost::callMexFunctionWith(entry, session, 0, inputs);
    } catch (...) {
        written = false;
    }
    check("writekvf writes the file", written && fileBytes(path) == expected, fileBytes(path));
    const int hostCalls = session.hostCallsThatCanFail;
    check("the call makes host calls that can fail", hostCalls >= 5, std::to_string(hostCalls));

    // Each fails in turn over an older file, which must stay as it was.
    std::ofstream(path, std::ios::binary) << "P2\n#old\n1 1\n5\n";
    const std::size_t before = descriptorsAndThreads();
    for (int failing = 1; failing <= hostCalls; ++failing) {
        session.failingHostCall = {failing, kMatlabLeaves};
        bool reachedHost = false;
        try {
            testhost::callMexFunctionWith(entry, session, 0, inputs);
        } catch (const testhost::HostOwnError& error) {
            reachedHost = error.code == testhost::kHostOwnErrorCode;
        } catch (...) {
        }
        const std::string label = "host call " + std::to_string(failing) + " of " + std::to_string(hostCalls) + " fails";
        check(label + ": the host's own error reaches the host", reachedHost);
        check(label + ": the file is as it was", fileBytes(path) == "P2\n#old\n1 1\n5\n");
        check(label + ": no temporary file", namesIn(folder) == std::vector<std::string>{"written.kvf"});
        check(label + ": no descriptor or thread left", descriptorsAndThreads() == before);
    }
    session.failingHostCall = {};
    testhost::callMexFunctionWith(entry, session, 0, inputs);
    check("after them, writekvf writes the file", fileBytes(path) == expected);

    // The system's refusals: a name that is a folder, a missing folder, and
    // (where the system refuses the runner one) a read-only file.
    const auto errorOf = [&](const std::string& name) {
        const mxArray* nameArray = nullptr;
        {
            testhost::SessionScope scope(session);
            nameArray = testhost::charArray(name, {});
        }
        try {
            testhost::callMexFunctionWith(entry, session, 0, {nameArray, inputs[1]});
        } catch (const testhost::MexError& error) {
            return error.identifier + " " + error.what();
        }
        return std::string("no error");
    };
    check("a name that is a folder", errorOf(folder) == "Ombrix:writekvf:cannotWrite cannot write " + folder +
                                                              ": it is a folder",
          errorOf(folder));
    const std::string missing = folder + kSeparator + "missing" + kSeparator + "a.kvf";
    check("a missing folder", errorOf(missing).find("Ombrix:writekvf:cannotWrite cannot write " + missing) == 0,
          errorOf(missing));
    if (makeReadOnly(path)) {
        const std::string refused = errorOf(path);
        check("a read-only file is refused", refused.find("Ombrix:writekvf:readOnlyFile cannot write " + path) == 0,
              refused);
        check("a read-only file is left as it was", fileBytes(path) == expected);
        makeWritable(path);
    }
    check("nothing else is left in the folder", namesIn(folder) == std::vector<std::string>{"written.kvf"});

    // Names longer than the 259 characters of a plain Windows path (300
    // below the folder): a new file and one written over, by the whole name,
    // with slashes and relative to the current folder; each leaves the file
    // written whole and nothing beside it.
    const std::string longName = "long.kvf";
    const std::size_t tailLength = 300;
    std::vector<std::string> deepFolders = {folder + kSeparator + "long"};
    while (deepFolders.back().size() + 1 + longName.size() < folder.size() + 1 + tailLength) {
        const std::size_t rest = folder.size() + tailLength - longName.size() - deepFolders.back().size() - 1;
        deepFolders.push_back(deepFolders.back() + kSeparator + std::string(rest > 80 ? 40 : rest, 'd'));
    }
    const std::string deep = deepFolders.back();
    const std::string longPath = deep + kSeparator + longName;
    // What a run left (the folders are the same each run) goes first.
    const auto removeLongNames = [&]() {
        removeFile(longPath);
        for (auto folderUp = deepFolders.rbegin(); folderUp != deepFolders.rend(); ++folderUp) {
            removeFolder(*folderUp);
        }
    };
    removeLongNames();
    for (const std::string& deepFolder : deepFolders) {
        makeFolder(deepFolder);
    }
    const std::string relative = longPath.substr(folder.size() + 1);
    std::string slashed = longPath;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::string valuesText = "P2\n#\n3 2\n1\n3\n5\n-2\n4\n2147483647\n";
    const std::string oldText = "P2\n#old\n1 1\n5\n";
    check("a name of 300 characters below the folder", relative.size() == tailLength, std::to_string(relative.size()));
    const bool replacesLong = replacesFilesOfLongNames();
    if (!replacesLong) {
        std::printf("skip writing over a file of a long name: this system's ReplaceFileW overruns its stack\n");
    }
    const auto writesLong = [&](std::string what, const std::string& name, bool overOldFile) {
        if (overOldFile && !replacesLong) {
            what += " (written new)";
            overOldFile = false;
        }
        if (overOldFile) {
            writeBytes(longPath, oldText);
        } else {
            removeFile(longPath);
        }
        const bool oldThere = !overOldFile || fileBytes(longPath) == oldText;
        const std::string error = errorOf(name);
        check(what, oldThere && error == "no error" && fileBytes(longPath) == valuesText &&
                        namesIn(deep) == std::vector<std::string>{longName},
              error);
    };
    writesLong("a new file at a " + std::to_string(longPath.size()) + "-character path", longPath, false);
    writesLong("a file at that path written over", longPath, true);
    writesLong("that path with slashes", slashed, true);
    const std::string previous = currentFolder();
    enterFolder(folder);
    writesLong("a relative name of " + std::to_string(relative.size()) + " characters", relative, true);
    enterFolder(previous);
    removeLongNames();
    std::printf("%d failed\n", failures);
    return failures;
}
