// Opening a KVF file, and what kind of file a name is.
#ifndef LOADKVF_READER_FILE_ACCESS_H
#define LOADKVF_READER_FILE_ACCESS_H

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

FileKind kindOfFile(const std::string& fileName);

// Opens the file for reading in binary; nullptr when it cannot be opened.
// Names are UTF-8 on Windows and the system's bytes elsewhere.
std::FILE* openForReading(const std::string& fileName);

#endif  // LOADKVF_READER_FILE_ACCESS_H
