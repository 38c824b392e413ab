// Checking and opening the file the reader reads, with the platform's own
// calls (no <filesystem>: older C++ runtimes lack it or fail on long Windows
// paths). File names are UTF-8 on Windows and the system's bytes elsewhere.
#ifndef LOADKVF_READER_FILE_ACCESS_H
#define LOADKVF_READER_FILE_ACCESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// A folder counts as a file that cannot be opened; a regular file's size bounds
// how many lines it can still hold.
struct FileKind {
    bool isFolder = false;
    std::optional<std::uint64_t> regularFileSize;
};

// What the system tells of the file; nothing is known when it cannot tell.
FileKind kindOfFile(const std::string& fileName);

// The file opened for binary reading, or nullptr.
std::FILE* openForReading(const std::string& fileName);

// The longest Windows path that needs no "\\?\" form: 260 characters less
// the terminating zero.
constexpr std::size_t kLongestPlainWindowsPath = 259;

// The form of an absolute Windows path that is not held to kLongestPlainWindowsPath:
// "\\?\C:\..." for a drive path, "\\?\UNC\server\share\..." for a network path;
// a path already in a device form ("\\?\..." or "\\.\...") stays as it is.
// The system takes such a path literally, so it must be absolute, with
// backslashes and without "." or ".." parts (as GetFullPathNameW makes it).
std::wstring extendedLengthPath(const std::wstring& absolutePath);

#if defined(_WIN32)
// The UTF-16 path the system is given for a UTF-8 file name: the name as it
// is, or, when its absolute form is longer than kLongestPlainWindowsPath,
// that absolute form as an extended-length path.
std::wstring systemPathOf(const std::string& fileName);
#endif

#endif  // LOADKVF_READER_FILE_ACCESS_H
