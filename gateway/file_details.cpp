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
