#include "reader/file_access.h"

#include <filesystem>
#include <system_error>

namespace {

// File names are UTF-8 on Windows (the module takes the host's UTF-16 name)
// and the system's bytes elsewhere.
std::filesystem::path pathOf(const std::string& fileName) {
#if defined(_WIN32)
    return std::filesystem::u8path(fileName);
#else
    return std::filesystem::path(fileName);
#endif
}

}  // namespace

std::FILE* openForReading(const std::string& fileName) {
#if defined(_WIN32)
    return _wfopen(pathOf(fileName).c_str(), L"rb");
#else
    return std::fopen(fileName.c_str(), "rb");
#endif
}

FileKind kindOfFile(const std::string& fileName) {
    FileKind kind;
    std::error_code error;
    const std::filesystem::path path = pathOf(fileName);
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        return kind;
    }
    kind.isFolder = std::filesystem::is_directory(status);
    if (std::filesystem::is_regular_file(status)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error) {
            kind.regularFileSize = size;
        }
    }
    return kind;
}
