#include "gateway/file_details.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include "reader/files/file_access.h"
#else
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace {

// As MATLAB's datestr(t) and Octave's dir give a date, whatever the locale.
std::string dateText(std::time_t time) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
#if defined(_WIN32)
    if (localtime_s(&local, &time) != 0) {
        return std::string();
    }
#else
    if (localtime_r(&time, &local) == nullptr) {
        return std::string();
    }
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d", local.tm_mday, kMonths[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

#if defined(_WIN32)
std::string utf8Of(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length, nullptr,
                            nullptr);
    }
    return utf8;
}

// The absolute form of the path the system is given, without the "\\?\"
// prefix that a long path takes.
std::string fullPathOf(const std::wstring& systemPath, const std::string& fileName) {
    const DWORD needed = GetFullPathNameW(systemPath.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return fileName;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(systemPath.c_str(), needed, &full[0], nullptr);
    full.resize(length < needed ? length : 0);
    if (full.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        full = L"\\\\" + full.substr(8);
    } else if (full.compare(0, 4, L"\\\\?\\") == 0) {
        full = full.substr(4);
    }
    return full.empty() ? fileName : utf8Of(full);
}
#endif

}  // namespace

#if defined(_WIN32)
std::size_t utf16OfUtf8(const char* text, char16_t* units) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 code units as Windows has them");
    const std::size_t bytes = std::strlen(text);
    if (bytes == 0 || bytes > static_cast<std::size_t>(INT_MAX)) {
        return 0;
    }
    const int length = static_cast<int>(bytes);
    const int count = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    if (count > 0 && units != nullptr) {
        MultiByteToWideChar(CP_UTF8, 0, text, length, reinterpret_cast<wchar_t*>(units), count);
    }
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}
#endif

FileDetails detailsOfFile(const std::string& fileName) {
    FileDetails details;
    details.fullPath = fileName;
#if defined(_WIN32)
    const std::wstring systemPath = systemPathOf(fileName);
    details.fullPath = fullPathOf(systemPath, fileName);
    struct _stat64 status;
    if (_wstat64(systemPath.c_str(), &status) == 0) {
        details.modificationDate = dateText(static_cast<std::time_t>(status.st_mtime));
        details.size = static_cast<std::uint64_t>(status.st_size);
    }
#else
    if (char* resolved = realpath(fileName.c_str(), nullptr)) {
        details.fullPath = resolved;
        std::free(resolved);
    }
    struct stat status;
    if (stat(fileName.c_str(), &status) == 0) {
        details.modificationDate = dateText(status.st_mtime);
        details.size = static_cast<std::uint64_t>(status.st_size);
    }
#endif
    return details;
}
