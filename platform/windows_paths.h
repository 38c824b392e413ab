// The Windows system's side of a file name, shared by the reader, the writer
// and the gateway: file names are UTF-8 and go to the system as UTF-16, a
// long one in the extended-length form.
#ifndef LOADKVF_PLATFORM_WINDOWS_PATHS_H
#define LOADKVF_PLATFORM_WINDOWS_PATHS_H

#include "platform/windows_system.h"

#if defined(_WIN32)
#include <climits>
#include <cstring>
#endif

#include <cstddef>
#include <string>

// The longest Windows path that needs no "\\?\" form: 260 characters less
// the terminating zero.
constexpr std::size_t kLongestPlainWindowsPath = 259;

inline bool pathBeginsWith(const std::wstring& path, const wchar_t* prefix) { return path.rfind(prefix, 0) == 0; }

// The form of an absolute Windows path that is not held to kLongestPlainWindowsPath:
// "\\?\C:\..." for a drive path, "\\?\UNC\server\share\..." for a network path;
// a path already in a device form ("\\?\..." or "\\.\...") stays as it is.
// The system takes such a path literally, so it must be absolute, with
// backslashes and without "." or ".." parts (as GetFullPathNameW makes it).
inline std::wstring extendedLengthPath(const std::wstring& absolutePath) {
    if (pathBeginsWith(absolutePath, L"\\\\?\\") || pathBeginsWith(absolutePath, L"\\\\.\\")) {
        return absolutePath;
    }
    if (pathBeginsWith(absolutePath, L"\\\\")) {  // \\server\share\...
        return L"\\\\?\\UNC\\" + absolutePath.substr(2);
    }
    return L"\\\\?\\" + absolutePath;
}

// The path as a user writes it: an extended-length path without its "\\?\"
// (or "\\?\UNC\", which becomes "\\"); any other path as it is.
inline std::wstring plainPath(const std::wstring& path) {
    if (pathBeginsWith(path, L"\\\\?\\UNC\\")) {
        return L"\\\\" + path.substr(8);
    }
    return pathBeginsWith(path, L"\\\\?\\") ? path.substr(4) : path;
}

#if defined(_WIN32)
// The UTF-16 code units of UTF-8 text, bytes that are not UTF-8 becoming
// U+FFFD: their count, and the units themselves written to `units` when it
// is not null (it holds the count). Allocates nothing.
inline std::size_t utf16UnitsOf(const char* utf8, wchar_t* units) {
    const std::size_t bytes = std::strlen(utf8);
    if (bytes == 0 || bytes > static_cast<std::size_t>(INT_MAX)) {
        return 0;
    }
    const int length = static_cast<int>(bytes);
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8, length, nullptr, 0);
    if (count > 0 && units != nullptr) {
        MultiByteToWideChar(CP_UTF8, 0, utf8, length, units, count);
    }
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

inline std::wstring utf16Of(const char* utf8) {
    std::wstring wide(utf16UnitsOf(utf8, nullptr), L'\0');
    if (!wide.empty()) {
        utf16UnitsOf(utf8, &wide[0]);
    }
    return wide;
}

inline std::string utf8Of(const std::wstring& wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::string();
    }
    const int length = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &utf8[0], bytes, nullptr, nullptr);
    }
    return utf8;
}

// The length GetFullPathNameW gives the absolute form of `name`, its
// terminating zero counted; 0 when the system cannot make it.
inline DWORD absolutePathRoom(const std::wstring& name) { return GetFullPathNameW(name.c_str(), 0, nullptr, nullptr); }

// The absolute form of a name as GetFullPathNameW makes it ("." and ".."
// parts resolved, slashes made backslashes), `needed` being its
// absolutePathRoom; empty when the system cannot make it.
inline std::wstring absolutePathOf(const std::wstring& name, DWORD needed) {
    if (needed == 0) {
        return std::wstring();
    }
    std::wstring absolute(needed, L'\0');
    const DWORD written = GetFullPathNameW(name.c_str(), needed, &absolute[0], nullptr);
    absolute.resize(written < needed ? written : 0);
    return absolute;
}

inline std::wstring absolutePathOf(const std::wstring& name) { return absolutePathOf(name, absolutePathRoom(name)); }

// The path the system is given for a name: the name as it is, or, when its
// absolute form is longer than kLongestPlainWindowsPath, that absolute form
// as an extended-length path.
inline std::wstring systemPathOf(const std::wstring& name) {
    if (name.empty()) {
        return name;
    }
    const DWORD needed = absolutePathRoom(name);
    if (needed == 0 || needed - 1 <= kLongestPlainWindowsPath) {
        return name;
    }
    const std::wstring absolute = absolutePathOf(name, needed);
    return absolute.empty() ? name : extendedLengthPath(absolute);
}

// The same for a UTF-8 file name.
inline std::wstring systemPathOf(const char* fileName) { return systemPathOf(utf16Of(fileName)); }
inline std::wstring systemPathOf(const std::string& fileName) { return systemPathOf(fileName.c_str()); }
#endif

#endif  // LOADKVF_PLATFORM_WINDOWS_PATHS_H
