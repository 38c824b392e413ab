// Loads loadkvf.mexw64 as MATLAB does (LoadLibrary, then mexFunction by
// name) beside the test host's libmx.dll and libmex.dll, and runs the shared
// case table (tests/module_runner) and the Windows cases against files it
// writes, then kvfinfo.mexw64's cases. Prints one line per case; the exit code is the number of failed
// cases.
//
//   loadkvf_mexw64_runner.exe              the cases
//   loadkvf_mexw64_runner.exe --cycles N   N rounds of LoadLibraryW, calls and FreeLibrary,
//                                          as MATLAB's "clear mex" between calls
//   loadkvf_mexw64_runner.exe --host-leaves-by-longjmp
//       each host call that can fail in a read, failed by a longjmp of the
//       host past the module (as MATLAB on Windows leaves a MEX call, with an
//       unwind that runs no destructor of a MinGW frame): the host's error
//       reaches the host, and the module holds no open file, no memory that
//       adds up and no thread then
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "tests/module_runner/module_cases.h"
#include "tests/module_runner/runner_paths.h"

namespace {

using moduletest::runnerPathOf;
using moduletest::utf8Of;
using moduletest::wideOf;

// Through the system, not msvcrt: a module that leaves its FILEs open can
// use up msvcrt's streams, which the runner shares.
bool writeFile(const std::string& utf8Path, const std::string& bytes) {
    const HANDLE file = CreateFileW(runnerPathOf(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    return CloseHandle(file) && whole;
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

// The struct's field by name, nullptr when the call gave none or has no such field.
const mxArray* infoField(const moduletest::Call& c, const char* name) {
    if (c.output == nullptr || c.output->arrayClass != ArrayClass::Struct) {
        return nullptr;
    }
    for (std::size_t f = 0; f < c.output->fieldNames.size(); ++f) {
        if (c.output->fieldNames[f] == name) {
            return c.output->fieldValues[f];
        }
    }
    return nullptr;
}

bool holdsText(const mxArray* value, const std::u16string& expected) {
    return value != nullptr && value->arrayClass == ArrayClass::Char && value->characters == expected &&
           testhost::rows(value) == 1;
}

// What the system calls the file's full path, as UTF-16.
std::u16string systemFullPathOf(const std::string& utf8Path) {
    const std::wstring wide = wideOf(utf8Path);
    wchar_t full[4096];
    const DWORD length = GetFullPathNameW(wide.c_str(), 4096, full, nullptr);
    return std::u16string(full, full + length);
}

// kvfinfo's Filename of a path outside every ANSI code page (Greek, CJK, and
// a character beyond the BMP, a surrogate pair in UTF-16): MATLAB may take
// mxCreateString's bytes in the ANSI code page, so the module writes the
// path's UTF-16 into a char array instead, which comes back whole.
moduletest::Outcome kvfinfoNonAsciiFullPath(moduletest::Runner& runner, testhost::Session& session) {
    const std::string folder = runner.pathOf("\xce\xb1\xce\xb2 \xe6\x97\xa5\xe6\x9c\xac");
    makeFolder(folder);
    const std::string path = folder + "\\gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80.kvf";
    runner.writeFile(path, "P2\n#c\n2 1\n5\n6\nP2\n1 1\n7\n");
    const moduletest::Call c = moduletest::callWithName(runner, session, withForwardSlashes(path));
    const mxArray* filename = infoField(c, "Filename");
    const std::u16string expected = systemFullPathOf(path);
    const bool whole = holdsText(filename, expected);
    const bool asCharArray = filename != nullptr && filename->madeAsCharArray;
    return {c.error.empty() && whole && asCharArray && expected.find(u'\\') != std::u16string::npos,
            c.error + (whole ? "" : " Filename is not the full path, character for character") +
                (asCharArray ? "" : " Filename was not written as UTF-16 into a char array")};
}

// The fields imfinfo gives of every format, then KVF's; HasRawBlock a logical scalar.
moduletest::Outcome kvfinfoFields(moduletest::Runner& runner, testhost::Session& session) {
    const moduletest::Call two =
        moduletest::callWithName(runner, session, runner.write("info-two.kvf", "P2\n#c\n2 1\n5\n6\nP2\n1 3\n7\n8\n9\n"));
    const moduletest::Call one = moduletest::callWithName(runner, session, runner.write("info-one.kvf", "P2\n#c\n2 1\n5\n6\n"));
    const std::vector<std::string> names = {"Filename", "FileModDate", "FileSize",    "Format",   "FormatVersion",
                                            "Width",    "Height",      "BitDepth",    "ColorType", "Comment",
                                            "HasRawBlock", "RawWidth", "RawHeight"};
    const auto logicalOf = [](const mxArray* value) {
        return value != nullptr && value->arrayClass == ArrayClass::Logical && testhost::elementCount(value) == 1
                   ? static_cast<int>(value->logicals[0])
                   : -1;
    };
    const auto numberOf = [](const mxArray* value) {
        return value != nullptr && value->arrayClass == ArrayClass::Double && testhost::elementCount(value) == 1
                   ? value->real[0]
                   : -1.0;
    };
    const bool fields = two.output != nullptr && two.output->fieldNames == names;
    const bool values = holdsText(infoField(two, "Format"), u"kvf") && holdsText(infoField(two, "FormatVersion"), u"P2") &&
                        holdsText(infoField(two, "ColorType"), u"grayscale") && numberOf(infoField(two, "BitDepth")) == 64 &&
                        numberOf(infoField(two, "Width")) == 2 && numberOf(infoField(two, "RawHeight")) == 3 &&
                        numberOf(infoField(two, "FileSize")) == 27;
    const int hasTwo = logicalOf(infoField(two, "HasRawBlock"));
    const int hasOne = logicalOf(infoField(one, "HasRawBlock"));
    return {two.error.empty() && one.error.empty() && fields && values && hasTwo == 1 && hasOne == 0 &&
                two.unowned == 0 && one.unowned == 0,
            two.error + one.error + (fields ? "" : " the fields differ") + (values ? "" : " a value differs") +
                " HasRawBlock " + std::to_string(hasTwo) + " and " + std::to_string(hasOne) + " (-1: not a logical scalar)"};
}

// A MATLAB string scalar names the file as a char vector does (the host's
// char(name), destroyed again); a string array of another size, or another
// class, is refused.
moduletest::Outcome kvfinfoStringScalarName(moduletest::Runner& runner, testhost::Session& session) {
    const std::string path = runner.write("string \xc3\xa9.kvf", "P2\n#c\n2 1\n5\n6\n");
    const mxArray* name = nullptr;
    const mxArray* number = nullptr;
    {
        testhost::SessionScope scope(session);
        name = testhost::stringScalar(path);
        number = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    }
    const moduletest::Call byString = moduletest::call(runner, session, 1, {name});
    const moduletest::Call byChar = moduletest::callWithName(runner, session, path);
    const moduletest::Call byNumber = moduletest::call(runner, session, 1, {number});
    const bool same = byString.output != nullptr && byChar.output != nullptr &&
                      testhost::utf8Text(infoField(byString, "Filename")) == testhost::utf8Text(infoField(byChar, "Filename"));
    return {byString.error.empty() && same && byString.unowned == 0 && byNumber.error == "Ombrix:kvfinfo:invalidFileName" &&
                byNumber.message.find("string scalar") != std::string::npos,
            byString.error + " " + byString.message + (same ? "" : " not the file a char name reads") + " / " + byNumber.error};
}

const std::vector<moduletest::ModuleCase> kvfinfoCases = {
    {"kvfinfo: imfinfo's fields, then KVF's; HasRawBlock a logical", kvfinfoFields},
    {"kvfinfo: a non-ASCII full path comes back as its UTF-16", kvfinfoNonAsciiFullPath},
    {"kvfinfo: a string scalar names the file as a char vector does", kvfinfoStringScalarName},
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

// The ids of this process's threads now ({0} when the system gave no list).
std::set<DWORD> threadsOfProcess() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return {0};
    }
    std::set<DWORD> threads;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
            threads.insert(entry.th32ThreadID);
        }
    }
    CloseHandle(snapshot);
    return threads;
}

// The threads listed now that were not in `before`, once those that have
// ended are gone: a thread that has ended may leave the system's list a
// while later (on a loaded machine, long), while one left running stays,
// however long this waits. A thread of `before` that has gone since (one of
// an earlier call, or one of Wine's own) is no thread of this call's.
std::vector<DWORD> newThreadsOnceEndedAreGone(const std::set<DWORD>& before) {
    std::vector<DWORD> added;
    for (int attempt = 0; attempt < 500; ++attempt) {
        added.clear();
        for (const DWORD thread : threadsOfProcess()) {
            if (before.count(thread) == 0) {
                added.push_back(thread);
            }
        }
        if (added.empty()) {
            break;
        }
        Sleep(10);
    }
    return added;
}

// The process's private committed memory, in bytes: PagefileUsage, which
// Windows reports as the same number as PrivateUsage; Wine reports
// PrivateUsage as 0 but PagefileUsage from the process's private pages.
long long privateBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return -1;
    }
    return static_cast<long long>(counters.PagefileUsage);
}

// Whether the file can be renamed and then deleted: msvcrt opens a file
// without delete sharing, so a file the module left open refuses both.
bool renameAndDelete(const std::string& utf8Path, std::string& detail) {
    const std::wstring path = runnerPathOf(utf8Path);
    const std::wstring moved = path + L".moved";
    if (!MoveFileExW(path.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        detail = "MoveFileExW failed, error " + std::to_string(GetLastError());
        detail += DeleteFileW(path.c_str()) ? "" : "; DeleteFileW failed too, error " + std::to_string(GetLastError());
        return false;
    }
    if (!DeleteFileW(moved.c_str())) {
        detail = "renamed, then DeleteFileW failed, error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

// A file of the host-leaving checks, and the calls of its memory check: the
// first `warmUpCalls` settle the heaps, then memory is compared after
// `calls` in all.
struct LeavingFile {
    int width;
    int height;
    int warmUpCalls;
    int calls;
};

// The most the process's private memory may grow from the end of the
// warm-up to the last call: the heaps' own slack (a heap grows by a segment
// at a time, of 64 KiB and more). A normal read, measured the same way as a
// control, stays within it; a call that left the module's memory behind
// (a FILE and its 4 KiB buffer, the read block of at least the file's size,
// the name and the comments: 4.3 KiB a call and more under Wine) exceeds it
// within 900 calls of the small file, within 25 of the large one (a 3 MiB
// read block each).
constexpr long long kMemorySlack = 256 * 1024;

std::string fileLabel(const LeavingFile& file) {
    return std::to_string(file.width) + "-by-" + std::to_string(file.height) + " file";
}

std::string callLabel(const LeavingFile& file, int number, int count) {
    return fileLabel(file) + ", host call " + std::to_string(number) + " of " + std::to_string(count) + " fails";
}

// `calls` calls on the name, each in a session of its own, with host call
// `number` failing by longjmp (0: none fails); the growth of private memory
// from the warm-up's end to the last call, and the calls that did not go as
// they should (the host's error reaching the host, or with none failing the
// file read whole).
struct MemoryRun {
    long long growth = 0;
    int callsAmiss = 0;
};

MemoryRun memoryOverCalls(const moduletest::Runner& runner, const mxArray* name, const LeavingFile& file,
                          int number) {
    MemoryRun run;
    long long afterWarmUp = 0;
    for (int k = 1; k <= file.calls; ++k) {
        testhost::Session session;
        bool asIntended = false;
        if (number == 0) {
            asIntended = moduletest::hostCallsThatCanFailOf(runner, session, name, file.width, file.height) > 0;
        } else {
            const moduletest::FailedCall failed =
                moduletest::callFailingHostCall(runner, session, name, number, testhost::HostLeaving::LongJump);
            asIntended = failed.failingCallReached && failed.hostErrorReachedHost;
        }
        run.callsAmiss += asIntended ? 0 : 1;
        afterWarmUp = k == file.warmUpCalls ? privateBytes() : afterWarmUp;
    }
    run.growth = privateBytes() - afterWarmUp;
    return run;
}

std::string memoryDetail(const LeavingFile& file, const MemoryRun& run) {
    return "private memory grew by " + std::to_string(run.growth) + " bytes from call " +
           std::to_string(file.warmUpCalls) + " to call " + std::to_string(file.calls) + " (slack " +
           std::to_string(kMemorySlack) + "); " + std::to_string(run.callsAmiss) + " call(s) went otherwise";
}

void checkLongJumpAt(moduletest::Runner& runner, testhost::Session& names, const LeavingFile& file, int number,
                     int count) {
    const std::string label = callLabel(file, number, count);
    const std::string path = runner.write("leaving-" + std::to_string(file.width) + "-" + std::to_string(number) + ".kvf",
                                          moduletest::commentsAndTwoBlocksBytes(file.width, file.height));
    const std::set<DWORD> threadsBefore = threadsOfProcess();
    testhost::Session session;
    const moduletest::FailedCall failed = moduletest::callFailingHostCall(
        runner, session, moduletest::text(names, path), number, testhost::HostLeaving::LongJump);
    const std::vector<DWORD> threadsLeft = newThreadsOnceEndedAreGone(threadsBefore);
    std::string fileDetail;
    const bool released = renameAndDelete(path, fileDetail);
    runner.check(label + ": the host's error reaches the host", failed.failingCallReached && failed.hostErrorReachedHost,
                 failed.failingCallReached ? failed.instead : "the call made fewer host calls");
    runner.check(label + ": the file can be renamed and deleted after it", released, fileDetail);
    runner.check(label + ": no thread of the module is left", threadsLeft.empty(),
                 std::to_string(threadsLeft.size()) + " thread(s) started by the call still running 5 s after it");

    const std::string memoryPath = runner.write("memory-" + std::to_string(file.width) + ".kvf",
                                                moduletest::commentsAndTwoBlocksBytes(file.width, file.height));
    const MemoryRun run = memoryOverCalls(runner, moduletest::text(names, memoryPath), file, number);
    runner.check(label + ": memory does not add up over " + std::to_string(file.calls) + " such calls",
                 run.growth <= kMemorySlack && run.callsAmiss == 0, memoryDetail(file, run));
}

constexpr LeavingFile kLeavingFiles[] = {{3, 2, 100, 1000}, {1500, 1400, 5, 30}};

// The runner itself with the arguments; its exit code, or -1 when it could
// not be started.
long long runSelf(const std::wstring& arguments) {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(own, length) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

// The child: host call `number` of `count` of a read of the file fails.
int hostLeavesByLongJumpAt(moduletest::Runner& runner, int fileIndex, int number, int count) {
    testhost::Session names;
    checkLongJumpAt(runner, names, kLeavingFiles[fileIndex], number, count);
    return runner.failures;
}

// For each file and each host call that can fail in its read, a process of
// its own (the runner once more), so that what one leaves behind (msvcrt's
// streams run out after about 500 FILEs left open) does not decide the next.
void hostLeavesByLongJump(moduletest::Runner& runner) {
    testhost::Session names;  // the file names, kept over the calls' own sessions
    for (int fileIndex = 0; fileIndex < 2; ++fileIndex) {
        const LeavingFile& file = kLeavingFiles[fileIndex];
        const std::string path = runner.write("leaving-" + std::to_string(file.width) + ".kvf",
                                              moduletest::commentsAndTwoBlocksBytes(file.width, file.height));
        const mxArray* name = moduletest::text(names, path);
        testhost::Session session;
        const int count = moduletest::hostCallsThatCanFailOf(runner, session, name, file.width, file.height);
        runner.check("a normal read of the " + fileLabel(file) + " gives the file", count > 0);
        const MemoryRun control = memoryOverCalls(runner, name, file, 0);
        runner.check(fileLabel(file) + ", normal reads: memory does not add up over " + std::to_string(file.calls) +
                         " calls (the control of the slack)",
                     control.growth <= kMemorySlack && control.callsAmiss == 0, memoryDetail(file, control));
        for (int number = 1; number <= count; ++number) {
            const long long exitCode = runSelf(L"--host-leaves-by-longjmp-at " + std::to_wstring(fileIndex) + L" " +
                                               std::to_wstring(number) + L" " + std::to_wstring(count));
            const std::string label = "own process, " + callLabel(file, number, count);
            if (exitCode < 0 || exitCode >= 0xC0000000LL) {
                runner.check(label + ": the process lives", false,
                             exitCode < 0 ? std::string("it could not be started") : "it ended with exception code " +
                                                                                       std::to_string(exitCode));
            } else {
                runner.check(label + ": every check in it passed", exitCode == 0, std::to_string(exitCode) + " failed");
            }
        }
        runner.check("after them, a normal read of the " + fileLabel(file) + " gives the file",
                     moduletest::hostCallsThatCanFailOf(runner, session, name, file.width, file.height) == count);
    }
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
    } else if ((argc == 2 && std::strcmp(argv[1], "--host-leaves-by-longjmp") == 0) ||
               (argc == 5 && std::strcmp(argv[1], "--host-leaves-by-longjmp-at") == 0)) {
        const HMODULE module = LoadLibraryW(modulePath.c_str());
        runner.entry = module == nullptr ? nullptr : entryOf(module);
        if (runner.entry == nullptr) {
            std::printf("FAIL loading loadkvf.mexw64 and finding mexFunction (error %lu)\n", GetLastError());
            return 100;
        }
        if (argc == 5) {
            failures = hostLeavesByLongJumpAt(runner, std::atoi(argv[2]) == 1 ? 1 : 0, std::atoi(argv[3]),
                                              std::atoi(argv[4]));
        } else {
            hostLeavesByLongJump(runner);
            failures = runner.failures;
            std::printf("%d case(s) failed\n", failures);
        }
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
        const HMODULE kvfinfo = LoadLibraryW((ownFolder() + L"\\kvfinfo.mexw64").c_str());
        runner.entry = kvfinfo == nullptr ? nullptr : entryOf(kvfinfo);
        runner.check("kvfinfo.mexw64 loads and has mexFunction", runner.entry != nullptr,
                     "error " + std::to_string(GetLastError()));
        if (runner.entry != nullptr) {
            moduletest::runCases(runner, kvfinfoCases);
        }
        failures = runner.failures;
        std::printf("%d case(s) failed\n", failures);
    }
    std::error_code ignored;
    std::filesystem::remove_all(L"\\\\?\\" + wideOf(runner.folder), ignored);
    return failures;
}
