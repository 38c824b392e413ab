#include "gateway/file_details.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/windows_paths.h"

#if defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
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
// The absolute form of the path the system is given, without the "\\?\"
// prefix that a long path takes.
std::string fullPathOf(const std::wstring& systemPath, const std::string& fileName) {
    const std::wstring absolute = absolutePathOf(systemPath);
    return absolute.empty() ? fileName : utf8Of(plainPath(absolute));
}
#endif

}  // namespace

#if defined(_WIN32)
std::size_t utf16OfUtf8(const char* text, char16_t* units) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 code units as Windows has them");
    return utf16UnitsOf(text, reinterpret_cast<wchar_t*>(units));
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
