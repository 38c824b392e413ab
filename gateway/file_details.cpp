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

// Two digits of `number` (0 to 99) at `into`.
char* twoDigits(char* into, int number) {
    into[0] = static_cast<char>('0' + number / 10);
    into[1] = static_cast<char>('0' + number % 10);
    return into + 2;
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

// As MATLAB's datestr(t) and Octave's dir give a date, whatever the locale.
void dateTextInto(std::int64_t secondsSince1970, char (&into)[kDateTextRoom]) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    into[0] = '\0';
    const auto time = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
#if defined(_WIN32)
    if (localtime_s(&local, &time) != 0) {
        return;
    }
#else
    if (localtime_r(&time, &local) == nullptr) {
        return;
    }
#endif
    const int year = local.tm_year + 1900;
    if (year < 0 || year > 9999) {
        return;
    }
    char* at = twoDigits(into, local.tm_mday);
    *at++ = '-';
    std::memcpy(at, kMonths[local.tm_mon % 12], 3);
    at += 3;
    *at++ = '-';
    at = twoDigits(twoDigits(at, year / 100), year % 100);
    *at++ = ' ';
    at = twoDigits(at, local.tm_hour);
    *at++ = ':';
    at = twoDigits(at, local.tm_min);
    *at++ = ':';
    at = twoDigits(at, local.tm_sec);
    *at = '\0';
}

std::size_t fullPathInto(const char* fileName, char* into, std::size_t room) {
#if defined(_WIN32)
    const std::string full = fullPathOf(systemPathOf(fileName), fileName);
    const char* path = full.c_str();
    std::size_t length = full.size();
#else
    static_assert(PATH_MAX <= kFullPathRoom, "realpath writes up to PATH_MAX bytes");
    const char* path = room >= kFullPathRoom ? realpath(fileName, into) : nullptr;
    if (path != nullptr) {
        return std::strlen(into);
    }
    path = fileName;
    std::size_t length = std::strlen(fileName);
#endif
    if (length > room - 1) {
        length = room - 1;
    }
    std::memmove(into, path, length);
    into[length] = '\0';
    return length;
}
