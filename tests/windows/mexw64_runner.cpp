// Loads loadkvf.mexw64 as MATLAB does (LoadLibrary, then mexFunction by
// name) beside the test host's libmx.dll and libmex.dll, and runs the shared
// case table (tests/module_runner) and the Windows cases against files it
// writes. Prints one line per case; the exit code is the number of failed
// cases.
//
//   loadkvf_mexw64_runner.exe              the cases
//   loadkvf_mexw64_runner.exe --cycles N   N rounds of LoadLibraryW, calls and FreeLibrary,
//                                          as MATLAB's "clear mex" between calls
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "tests/module_runner/module_cases.h"

namespace {

std::wstring wideOf(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string utf8Of(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// The runner's own way to a long path: the "\\?\" form of an absolute local path.
std::wstring runnerPathOf(const std::string& utf8Path) {
    const std::wstring wide = wideOf(utf8Path);
    if (wide.size() < MAX_PATH) {
        return wide;
    }
    wchar_t absolute[4096];
    const DWORD length = GetFullPathNameW(wide.c_str(), 4096, absolute, nullptr);
    return L"\\\\?\\" + std::wstring(absolute, length);
}

bool writeFile(const std::string& utf8Path, const std::string& bytes) {
    std::FILE* file = _wfopen(runnerPathOf(utf8Path).c_str(), L"wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool makeFolder(const std::string& utf8Path) { return CreateDirectoryW(runnerPathOf(utf8Path).c_str(), nullptr) != 0; }

std::string withForwardSlashes(std::string path) {
    for (char& c : path) {
        c = c == '\\' ? '/' : c;
    }
    return path;
}

// A folder below the runner's folder whose path is `length` characters long.
std::string deepFolder(const moduletest::Runner& runner, std::size_t length) {
    std::string folder = runner.folder;
    while (folder.size() < length) {
        const std::size_t rest = length - folder.size() - 1;
        folder += "\\" + std::string(rest > 80 ? 40 : rest, 'd');
        makeFolder(folder);
    }
    return folder;
}

// Paths of 300 characters and more: the module opens them through their
// "\\?\" form, whether given with backslashes, slashes or relative to the
// current folder.
moduletest::Outcome longPaths(moduletest::Runner& runner, testhost::Session& session) {
    const std::string folder = deepFolder(runner, 300 - std::strlen("\\long.kvf"));
    const std::string path = folder + "\\long.kvf";
    runner.writeFile(path, "P2\n#deep\n2 1\n7\n8\n");
    const moduletest::Call plain = moduletest::callWithName(runner, session, path);
    const moduletest::Call slashes = moduletest::callWithName(runner, session, withForwardSlashes(path));
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(wideOf(runner.folder).c_str());
    const std::string relative = path.substr(runner.folder.size() + 1);
    const moduletest::Call fromHere = moduletest::callWithName(runner, session, relative);
    SetCurrentDirectoryW(previous);
    const auto readWhole = [](const moduletest::Call& c) {
        const mxArray* image = moduletest::fieldOf(c, "image");
        return c.error.empty() && moduletest::hasShape(image, 1, 2) && moduletest::at(image, 0, 1) == 8;
    };
    const bool passed = path.size() == 300 && relative.size() > MAX_PATH && readWhole(plain) && readWhole(slashes) &&
                        readWhole(fromHere);
    return {passed, std::to_string(path.size()) + " characters: " + plain.error + slashes.error + fromHere.error};
}

moduletest::Outcome longPathsOfFoldersAndMissingFiles(moduletest::Runner& runner, testhost::Session& session) {
    const std::string folder = deepFolder(runner, 300);
    const moduletest::Call asFile = moduletest::callWithName(runner, session, folder);
    const moduletest::Call missing = moduletest::callWithName(runner, session, folder + "\\missing.kvf");
    return {asFile.error.empty() && moduletest::allEmpty(asFile.output) && asFile.printed.empty() &&
                missing.error.empty() && moduletest::allEmpty(missing.output) && missing.printed.empty(),
            asFile.error + missing.error + asFile.printed + missing.printed};
}

const std::vector<moduletest::ModuleCase> windowsCases = {
    {"300-character paths open (backslashes, slashes, relative)", longPaths},
    {"a 300-character folder or missing file gives empty fields", longPathsOfFoldersAndMissingFiles},
};

// The lowest TLS index no one holds: what the next TlsAlloc gets.
DWORD nextFreeTlsIndex() {
    const DWORD index = TlsAlloc();
    TlsFree(index);
    return index;
}

testhost::MexEntry entryOf(HMODULE module) {
    return reinterpret_cast<testhost::MexEntry>(reinterpret_cast<void*>(GetProcAddress(module, "mexFunction")));
}

// One round as between two "clear mex": load, a normal read, a read that ends
// in a host error, a read on several threads, unload.
bool runCycle(const std::wstring& modulePath, moduletest::Runner& runner, const std::string& small,
              const std::string& truncated, const std::string& threaded, int threadedWidth, int threadedHeight) {
    const HMODULE module = LoadLibraryW(modulePath.c_str());
    if (module == nullptr) {
        runner.check("LoadLibraryW", false, "error " + std::to_string(GetLastError()));
        return false;
    }
    runner.entry = entryOf(module);
    bool passed = runner.entry != nullptr;
    if (passed) {
        testhost::Session session;
        const moduletest::Call normal = moduletest::callWithName(runner, session, small);
        const moduletest::Call error = moduletest::callWithName(runner, session, truncated);
        const moduletest::Call wide = moduletest::callWithName(runner, session, threaded);
        passed = normal.error.empty() && moduletest::hasShape(moduletest::fieldOf(normal, "image"), 1, 2) &&
                 error.error == "Ombrix:loadkvf:truncatedFile" &&
                 moduletest::holdsThreadedFile(wide, threadedWidth, threadedHeight);
    }
    FreeLibrary(module);
    return passed;
}

int runCycles(const std::wstring& modulePath, moduletest::Runner& runner, int cycles) {
    constexpr int threadedWidth = 320;
    constexpr int threadedHeight = 300;  // about 600 KB: shared among threads
    const std::string small = runner.write("small.kvf", "P2\n#s\n2 1\n1\n2\n");
    const std::string truncated = runner.write("truncated.kvf", "P2\n#t\n3 3\n1\n2\n");
    const std::string threaded =
        runner.write("threaded.kvf", moduletest::threadedFileBytes(threadedWidth, threadedHeight));

    const DWORD before = nextFreeTlsIndex();
    DWORD afterFirst = 0;
    int firstMoved = 0;  // the first cycle after which the index was not where cycle 1 left it
    std::printf("next free TLS index before the first load: %lu\n", before);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (!runCycle(modulePath, runner, small, truncated, threaded, threadedWidth, threadedHeight)) {
            runner.check("cycle " + std::to_string(cycle) + ": the calls give what they should", false);
            return runner.failures;
        }
        const DWORD now = nextFreeTlsIndex();
        afterFirst = cycle == 1 ? now : afterFirst;
        firstMoved = firstMoved == 0 && now != afterFirst ? cycle : firstMoved;
        if (cycle == 1 || cycle % 100 == 0 || cycle == cycles) {
            std::printf("after cycle %d: next free TLS index %lu, module %s\n", cycle, now,
                        GetModuleHandleW(modulePath.c_str()) != nullptr ? "still loaded" : "unloaded");
        }
    }
    const DWORD last = nextFreeTlsIndex();
    const bool stillLoaded = GetModuleHandleW(modulePath.c_str()) != nullptr;
    runner.check("the module stays loaded after FreeLibrary (pinned on its first call)", stillLoaded);
    runner.check(std::to_string(cycles) + " load/call/unload cycles in one process, the next free TLS index stays put",
                 firstMoved == 0,
                 "before " + std::to_string(before) + ", after cycle 1 " + std::to_string(afterFirst) + ", after cycle " +
                     std::to_string(cycles) + " " + std::to_string(last) +
                     (firstMoved == 0 ? "" : "; first moved after cycle " + std::to_string(firstMoved)));
    return runner.failures;
}

std::wstring ownFolder() {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    return std::filesystem::path(std::wstring(own, length)).parent_path().wstring();
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring modulePath = ownFolder() + L"\\loadkvf.mexw64";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    moduletest::Runner runner;
    runner.folder = utf8Of(std::wstring(temp)) + "loadkvf-wine-" + std::to_string(GetCurrentProcessId());
    runner.separator = '\\';
    runner.writeFile = writeFile;
    makeFolder(runner.folder);

    int failures = 0;
    if (argc == 3 && std::strcmp(argv[1], "--cycles") == 0) {
        failures = runCycles(modulePath, runner, std::atoi(argv[2]));
    } else {
        const HMODULE module = LoadLibraryW(modulePath.c_str());
        if (module == nullptr) {
            std::printf("FAIL loading loadkvf.mexw64 (error %lu)\n", GetLastError());
            return 100;
        }
        runner.entry = entryOf(module);
        if (runner.entry == nullptr) {
            std::printf("FAIL finding mexFunction in loadkvf.mexw64\n");
            return 101;
        }
        moduletest::runCases(runner, moduletest::moduleCases());
        moduletest::runCases(runner, windowsCases);
        failures = runner.failures;
        std::printf("%d case(s) failed\n", failures);
    }
    std::error_code ignored;
    std::filesystem::remove_all(L"\\\\?\\" + wideOf(runner.folder), ignored);
    return failures;
}
