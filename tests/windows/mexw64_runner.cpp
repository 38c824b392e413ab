// Loads loadkvf.mexw64 as MATLAB does (LoadLibrary, then mexFunction by
// name) beside the test host's libmx.dll and libmex.dll, and runs a table of
// cases against files it writes. Prints one line per case; the exit code is
// the number of failed cases.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hosts/testhost/test_host.h"

namespace {

struct Runner {
    testhost::MexEntry entry = nullptr;
    std::filesystem::path folder;
    int failures = 0;

    void check(const std::string& name, bool passed, const std::string& detail = "") {
        std::printf("%s %s%s%s\n", passed ? "ok  " : "FAIL", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
        failures += passed ? 0 : 1;
    }

    // Writes the bytes to a file named by its UTF-8 name in the folder; returns its UTF-8 path.
    std::string write(const std::string& utf8Name, const std::string& bytes) const {
        const std::filesystem::path path = folder / std::filesystem::u8path(utf8Name);
        std::FILE* file = _wfopen(path.c_str(), L"wb");
        if (file != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return path.u8string();
    }
};

struct Call {
    const mxArray* output = nullptr;
    std::size_t unowned = 0;
    std::string error;  // identifier of the host error, if any
    std::string message;
    std::string printed;
};

Call call(Runner& runner, testhost::Session& session, int nlhs, const std::vector<const mxArray*>& inputs) {
    Call result;
    try {
        const testhost::CallResult r = testhost::callMexFunctionWith(runner.entry, session, nlhs, inputs);
        result.output = r.output;
        result.unowned = r.unownedArrays;
    } catch (const testhost::MexError& error) {
        result.error = error.identifier;
        result.message = error.what();
        result.unowned = session.unownedAfterLastCall;
    }
    result.printed = session.printed;
    session.printed.clear();
    return result;
}

const mxArray* text(testhost::Session& session, const std::string& utf8) {
    testhost::SessionScope scope(session);
    return mxCreateString(utf8.c_str());
}

bool emptyField(const mxArray* result, const char* name) {
    const mxArray* value = testhost::field(result, name);
    return value == nullptr || testhost::elementCount(value) == 0;
}

bool allEmpty(const mxArray* result) {
    return result != nullptr && emptyField(result, "image") && emptyField(result, "raw") && emptyField(result, "comment");
}

// Row r, column c of a double matrix.
double at(const mxArray* matrix, std::size_t r, std::size_t c) { return matrix->real[r + c * testhost::rows(matrix)]; }

bool hasShape(const mxArray* matrix, std::size_t rows, std::size_t columns) {
    return matrix != nullptr && testhost::rows(matrix) == rows && testhost::columns(matrix) == columns;
}

std::string commentText(const mxArray* result, std::size_t index) {
    const mxArray* cells = testhost::field(result, "comment");
    if (cells == nullptr || index >= cells->cells.size() || cells->cells[index] == nullptr) {
        return "<none>";
    }
    return testhost::utf8Text(cells->cells[index]);
}

void runCases(Runner& runner) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    testhost::Session session;

    {
        const Call c = call(runner, session, 1, {text(session, runner.write("lf.kvf", "P2\n#x\n3 2\n1\n2\n3\n4\n5\n6\n"))});
        const mxArray* image = c.output ? testhost::field(c.output, "image") : nullptr;
        runner.check("LF file: 2 rows by 3 columns, row after row",
                     c.error.empty() && hasShape(image, 2, 3) && at(image, 0, 0) == 1 && at(image, 0, 2) == 3 &&
                         at(image, 1, 0) == 4 && at(image, 1, 2) == 6 && commentText(c.output, 0) == "x\n" &&
                         c.unowned == 0,
                     c.error);
    }
    {
        const std::string bytes = "P2\r\n# scan\r\n#\r\n2 2\r\n10\r\n-20\r\n30\r\n40\r\nP2\r\n1 3\r\n7\r\n8\r\n9\r\n";
        const Call c = call(runner, session, 1, {text(session, runner.write("crlf.kvf", bytes))});
        const mxArray* image = c.output ? testhost::field(c.output, "image") : nullptr;
        const mxArray* raw = c.output ? testhost::field(c.output, "raw") : nullptr;
        runner.check("CRLF file with comments and both blocks, each in its own shape",
                     c.error.empty() && hasShape(image, 2, 2) && at(image, 0, 1) == -20 && at(image, 1, 1) == 40 &&
                         hasShape(raw, 3, 1) && at(raw, 2, 0) == 9 && commentText(c.output, 0) == " scan\n" &&
                         commentText(c.output, 1) == "\n",
                     c.error);
    }
    {
        const mxArray* name = text(session, runner.write("x.kvf", "P2\n#x\n1 1\n1\n"));
        const mxArray* number = nullptr;
        {
            testhost::SessionScope scope(session);
            number = mxCreateDoubleMatrix_700(1, 1, mxREAL);
        }
        const Call none = call(runner, session, 1, {});
        const Call two = call(runner, session, 2, {name});
        const Call numeric = call(runner, session, 1, {number});
        runner.check("argument errors",
                     none.error == "Ombrix:transform:invalidNumInputs" && none.message == "One input required." &&
                         two.error == "MATLAB:transform:maxlhs" && two.message == "Too many output arguments." &&
                         numeric.error == "Ombrix:transform:invalidInput" && numeric.message == "String is required.",
                     none.error + " / " + two.error + " / " + numeric.error);
    }
    {
        const Call c = call(runner, session, 1, {text(session, runner.write("short.kvf", "P2\n#t\n3 3\n1\n2\n"))});
        runner.check("truncated file is a host error",
                     c.error == "Ombrix:loadkvf:truncatedFile" && c.message.find("holds 2 of 9 values") != std::string::npos &&
                         c.unowned == 0,
                     c.error + " " + c.message);
    }
    {
        const Call c = call(runner, session, 1, {text(session, (runner.folder / "missing.kvf").u8string())});
        runner.check("missing file gives empty fields and prints nothing", c.error.empty() && allEmpty(c.output) && c.printed.empty(),
                     c.error + c.printed);
    }
    {
        const Call c = call(runner, session, 1, {text(session, runner.write("p5.kvf", "P5\n#x\n1 1\n1\n"))});
        runner.check("wrong magic prints its note", c.error.empty() && allEmpty(c.output) && c.printed == "Not a valid KVF file\n",
                     c.printed);
    }
    {
        const std::string name = u8"bild-\u00e9-\u65e5\u672c.kvf";
        const std::string path = runner.write(name, "P2\n#u\n1 1\n42\n");
        const mxArray* input = text(session, path);
        char ansi[2048];
        {
            testhost::SessionScope scope(session);
            mxGetString_700(input, ansi, sizeof ansi);
        }
        const Call c = call(runner, session, 1, {input});
        const mxArray* image = c.output ? testhost::field(c.output, "image") : nullptr;
        runner.check("non-ASCII file name (" + name + ") opens", c.error.empty() && hasShape(image, 1, 1) && at(image, 0, 0) == 42,
                     c.error);
        std::printf("     (the same name through mxGetString, in the ANSI code page: %s)\n",
                    std::string(ansi) == path ? "unchanged" : "changed, so it would not open");
    }
    {
        // Large enough for the threaded reading and layout.
        const auto valueAt = [](int k) { return static_cast<int>(static_cast<long long>(k) * 7919 % 100003) - 50000; };
        const int width = 1500;
        const int height = 1400;
        std::string bytes = "P2\r\n# large\r\n" + std::to_string(width) + " " + std::to_string(height) + "\r\n";
        for (int k = 0; k < width * height; ++k) {
            bytes += std::to_string(valueAt(k)) + (k % 2 ? "\r\n" : "\n");
        }
        const Call c = call(runner, session, 1, {text(session, runner.write("large.kvf", bytes))});
        const mxArray* image = c.output ? testhost::field(c.output, "image") : nullptr;
        bool same = c.error.empty() && hasShape(image, static_cast<std::size_t>(height), static_cast<std::size_t>(width));
        for (int k = 0; same && k < width * height; ++k) {
            same = at(image, static_cast<std::size_t>(k / width), static_cast<std::size_t>(k % width)) ==
                   static_cast<double>(valueAt(k));
        }
        runner.check("large file (1500 by 1400, mixed line ends) read whole", same, c.error);
    }
}

}  // namespace

int main() {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    const std::filesystem::path folder = std::filesystem::path(std::wstring(own, length)).parent_path();
    const HMODULE module = LoadLibraryW((folder / L"loadkvf.mexw64").c_str());
    if (module == nullptr) {
        std::printf("FAIL loading loadkvf.mexw64 (error %lu)\n", GetLastError());
        return 100;
    }
    Runner runner;
    runner.entry = reinterpret_cast<testhost::MexEntry>(reinterpret_cast<void*>(GetProcAddress(module, "mexFunction")));
    if (runner.entry == nullptr) {
        std::printf("FAIL finding mexFunction in loadkvf.mexw64\n");
        return 101;
    }
    runner.folder = std::filesystem::temp_directory_path() / ("loadkvf-wine-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(runner.folder);
    runCases(runner);
    std::error_code ignored;
    std::filesystem::remove_all(runner.folder, ignored);
    std::printf("%d case(s) failed\n", runner.failures);
    return runner.failures;
}
