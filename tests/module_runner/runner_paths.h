// The Windows module runners' own way to their files (writekvf_runner.cpp,
// tests/windows/mexw64_runner.cpp): UTF-8 names to UTF-16 and back, and a
// long path in its "\\?\" form, independently of the modules they test.
#ifndef LOADKVF_TESTS_MODULE_RUNNER_RUNNER_PATHS_H
#define LOADKVF_TESTS_MODULE_RUNNER_RUNNER_PATHS_H

#if defined(_WIN32)
#include <windows.h>

#include <string>

namespace moduletest {

inline std::wstring wideOf(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

inline std::string utf8Of(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// A path as the runner gives it to the system: a short one as it is, a
// longer one as the "\\?\" form of its absolute path.
inline std::wstring runnerPathOf(const std::string& utf8Path) {
    const std::wstring wide = wideOf(utf8Path);
    if (wide.size() < MAX_PATH) {
        return wide;
    }
    std::wstring absolute(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
    absolute.resize(GetFullPathNameW(wide.c_str(), static_cast<DWORD>(absolute.size()), &absolute[0], nullptr));
    return L"\\\\?\\" + absolute;
}

}  // namespace moduletest

#endif

#endif  // LOADKVF_TESTS_MODULE_RUNNER_RUNNER_PATHS_H
