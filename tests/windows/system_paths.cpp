// Which path the reader gives Windows for a file name (systemPathOf), run
// under Wine: names whose absolute form passes 259 characters go through
// their "\\?\" form, local or network; shorter ones stay as they are. (Wine
// itself opens long plain paths too, so the module's run cannot tell the two
// forms apart.) Prints one line per case; the exit code is the number of
// failed cases.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reader/files/file_access.h"

namespace {

std::string utf8Of(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// Folders of 40 characters, then a file name, `length` characters in all after `start`.
std::wstring longTail(std::size_t length, wchar_t separator) {
    std::wstring tail;
    while (tail.size() + 41 + 10 < length) {
        tail += std::wstring(40, L'd') + separator;
    }
    tail += std::wstring(length - tail.size() - 4, L'f') + L".kvf";
    return tail;
}

struct PathCase {
    std::string description;
    std::wstring name;
    std::wstring expected;
};

}  // namespace

int main() {
    wchar_t currentFolder[MAX_PATH];
    const DWORD currentLength = GetCurrentDirectoryW(MAX_PATH, currentFolder);
    const std::wstring here(currentFolder, currentLength);
    const std::wstring hereWithSeparator = here.back() == L'\\' ? here : here + L'\\';

    const std::wstring drive = L"C:\\";
    const std::wstring tail300 = longTail(300 - drive.size(), L'\\');
    const std::wstring slashed300 = longTail(300 - drive.size(), L'/');
    const std::wstring share = L"\\\\server\\share\\";
    const std::wstring shareTail = longTail(300 - share.size(), L'\\');
    const std::wstring relative = longTail(270, L'\\');
    const std::wstring slashedPath = L"C:/" + slashed300;

    const std::vector<PathCase> cases = {
        {"a short relative name stays as it is", L"scan.kvf", L"scan.kvf"},
        {"a short absolute name stays as it is", L"C:\\data\\scan.kvf", L"C:\\data\\scan.kvf"},
        {"an absolute path of 259 characters stays as it is", drive + longTail(259 - drive.size(), L'\\'),
         drive + longTail(259 - drive.size(), L'\\')},
        {"an absolute path of 260 characters takes the \\\\?\\ form", drive + longTail(260 - drive.size(), L'\\'),
         L"\\\\?\\" + drive + longTail(260 - drive.size(), L'\\')},
        {"a 300-character drive path takes the \\\\?\\ form", drive + tail300, L"\\\\?\\" + drive + tail300},
        {"a 300-character path with slashes takes the \\\\?\\ form with backslashes", slashedPath,
         L"\\\\?\\" + drive + tail300},
        {"a 300-character path with .. parts is resolved first", drive + L"up\\..\\" + tail300, L"\\\\?\\" + drive + tail300},
        {"a 300-character network path takes the \\\\?\\UNC\\ form", share + shareTail,
         L"\\\\?\\UNC\\server\\share\\" + shareTail},
        {"a long relative name takes the \\\\?\\ form of its absolute path", relative,
         L"\\\\?\\" + hereWithSeparator + relative},
        {"a long name already in the \\\\?\\ form stays as it is", L"\\\\?\\" + drive + tail300,
         L"\\\\?\\" + drive + tail300},
        {"a long non-ASCII name keeps its characters", drive + tail300.substr(0, 200) + L"\u00e9\u65e5" + tail300.substr(200),
         L"\\\\?\\" + drive + tail300.substr(0, 200) + L"\u00e9\u65e5" + tail300.substr(200)},
    };
    int failures = 0;
    for (const PathCase& pathCase : cases) {
        const std::wstring got = systemPathOf(utf8Of(pathCase.name));
        const bool passed = got == pathCase.expected;
        std::printf("%s %s (%zu characters)\n", passed ? "ok  " : "FAIL", pathCase.description.c_str(), pathCase.name.size());
        if (!passed) {
            std::printf("     got      %s\n     expected %s\n", utf8Of(got).c_str(), utf8Of(pathCase.expected).c_str());
            ++failures;
        }
    }
    std::printf("%d case(s) failed\n", failures);
    return failures;
}
