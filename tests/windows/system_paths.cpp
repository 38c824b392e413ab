// Which path the reader and the writer give Windows for a file name, run
// under Wine: names whose absolute form passes 259 characters go through
// their "\\?\" form, local or network; shorter ones stay as they are
// (systemPathOf, which the reader opens its file by); the writer's
// temporary file takes that form where its own path passes 259 characters,
// also beside a target whose path does not, and the file is written. (Wine
// itself opens long plain paths too, so the modules' runs cannot tell the
// two forms apart.) Prints one line per case; the exit code is the number
// of failed cases.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows_paths.h"
#include "writer/file_replacement.h"

namespace {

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

int report(bool passed, const std::string& description, std::size_t length) {
    std::printf("%s %s (%zu characters)\n", passed ? "ok  " : "FAIL", description.c_str(), length);
    return passed ? 0 : 1;
}

// Folders below the temporary folder, 40 characters a name, to a path of
// `length` characters (made with their "\\?\" form); the folders, outermost first.
std::vector<std::wstring> foldersTo(const std::wstring& base, std::size_t length) {
    std::vector<std::wstring> folders = {base};
    while (folders.back().size() < length) {
        const std::size_t rest = length - folders.back().size() - 1;
        folders.push_back(folders.back() + L"\\" + std::wstring(rest > 80 ? 40 : rest, L'w'));
    }
    for (const std::wstring& folder : folders) {
        CreateDirectoryW(extendedLengthPath(folder).c_str(), nullptr);
    }
    return folders;
}

// The writer beside targets of 30, 250 and 300 characters: the temporary
// file's path passes 259 characters in the last two; each target written.
int checkWriterPaths() {
    std::wstring temporaryFolder(MAX_PATH + 1, L'\0');
    temporaryFolder.resize(GetTempPathW(MAX_PATH + 1, &temporaryFolder[0]));
    const std::wstring base = absolutePathOf(temporaryFolder) + L"loadkvf-writer-paths-" +
                              std::to_wstring(GetCurrentProcessId());
    int failures = 0;
    for (const std::size_t length : {base.size() + 10, std::size_t{250}, std::size_t{300}}) {
        const std::wstring name = L"t.kvf";
        const std::vector<std::wstring> folders = foldersTo(base, length - name.size() - 1);
        const std::wstring target = folders.back() + L"\\" + name;
        std::wstring temporary;
        bool written = false;
        {
            FileReplacement file(utf8Of(target).c_str(), false);
            temporary = utf16Of(file.temporaryName().c_str());
            written = file.failure().kind == WriteFailureKind::None && file.write("P2\n", 3) && file.commit();
        }
        written = written && GetFileAttributesW(extendedLengthPath(target).c_str()) != INVALID_FILE_ATTRIBUTES;
        const bool wantExtended = plainPath(temporary).size() > kLongestPlainWindowsPath;
        const bool extended = temporary != plainPath(temporary);
        failures += report(written && extended == wantExtended && (length == 250) == (target.size() <= 259 && wantExtended),
                           std::string("the writer's temporary file of ") + std::to_string(plainPath(temporary).size()) +
                               " characters is " + (wantExtended ? "in the \\\\?\\ form" : "plain") +
                               ", and the target written",
                           target.size());
        DeleteFileW(extendedLengthPath(target).c_str());
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
            RemoveDirectoryW(extendedLengthPath(*folder).c_str());
        }
    }
    return failures;
}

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
        failures += report(got == pathCase.expected, pathCase.description, pathCase.name.size());
        if (got != pathCase.expected) {
            std::printf("     got      %s\n     expected %s\n", utf8Of(got).c_str(), utf8Of(pathCase.expected).c_str());
        }
    }
    failures += checkWriterPaths();
    std::printf("%d case(s) failed\n", failures);
    return failures;
}
