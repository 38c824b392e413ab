#include "reader/file_access.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>
#include <sys/stat.h>

#include <climits>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>


namespace {

bool startsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// The reader reads in blocks of its own, so the stream needs no buffer: an
// unbuffered stream reads straight into the reader's block and allocates
// nothing on the thread that reads first.
std::FILE* unbuffered(std::FILE* file) {
    if (file != nullptr) {
        std::setvbuf(file, nullptr, _IONBF, 0);
    }
    return file;
}

}  // namespace

std::wstring extendedLengthPath(const std::wstring& absolutePath) {
    if (startsWith(absolutePath, L"\\\\?\\") || startsWith(absolutePath, L"\\\\.\\")) {
        return absolutePath;
    }
    if (startsWith(absolutePath, L"\\\\")) {  // \\server\share\...
        return L"\\\\?\\UNC\\" + absolutePath.substr(2);
    }
    return L"\\\\?\\" + absolutePath;
}

#if defined(_WIN32)

namespace {

// UTF-16 of UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::wstring wideOf(const std::string& utf8) {
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::wstring();
    }
    const int length = static_cast<int>(utf8.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (wideLength <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, &wide[0], wideLength);
    return wide;
}

}  // namespace

std::wstring systemPathOf(const std::string& fileName) {
    const std::wstring name = wideOf(fileName);
    if (name.empty()) {
        return name;
    }
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);  // counts the terminating zero
    if (needed == 0 || needed - 1 <= kLongestPlainWindowsPath) {
        return name;
    }
    std::wstring absolute(needed, L'\0');
    const DWORD written = GetFullPathNameW(name.c_str(), needed, &absolute[0], nullptr);
    if (written == 0 || written >= needed) {
        return name;
    }
    absolute.resize(written);
    return extendedLengthPath(absolute);
}

FileKind kindOfFile(const std::string& fileName) {
    FileKind kind;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(systemPathOf(fileName).c_str(), GetFileExInfoStandard, &data)) {
        return kind;
    }
    kind.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A link (reparse point) reports its own size, not that of the file it names.
    const DWORD notPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    if ((data.dwFileAttributes & notPlainFile) == 0) {
        kind.regularFileSize = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return kind;
}


std::FILE* openForReading(const std::string& fileName) {
    const std::wstring path = systemPathOf(fileName);
    return path.empty() ? nullptr : unbuffered(_wfopen(path.c_str(), L"rb"));
}

OpenFileFacts factsOfOpenFile(std::FILE* file) {
    OpenFileFacts facts;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) {
        return facts;
    }
    facts.isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!facts.isFolder && GetFileType(handle) == FILE_TYPE_DISK) {
        facts.regularFileSize = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    }
    facts.volume = information.dwVolumeSerialNumber;
    facts.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    facts.modified = (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
                     information.ftLastWriteTime.dwLowDateTime;
    facts.changed = (static_cast<std::uint64_t>(information.ftCreationTime.dwHighDateTime) << 32) |
                    information.ftCreationTime.dwLowDateTime;
    return facts;
}

namespace {

bool seekFile(std::FILE* file, std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(LLONG_MAX) && _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
}

}  // namespace

#else

FileKind kindOfFile(const std::string& fileName) {
    FileKind kind;
    struct stat status;
    if (stat(fileName.c_str(), &status) != 0) {
        return kind;
    }
    kind.isFolder = S_ISDIR(status.st_mode);
    if (S_ISREG(status.st_mode)) {
        kind.regularFileSize = static_cast<std::uint64_t>(status.st_size);
    }
    return kind;
}


std::FILE* openForReading(const std::string& fileName) { return unbuffered(std::fopen(fileName.c_str(), "rb")); }

OpenFileFacts factsOfOpenFile(std::FILE* file) {
    OpenFileFacts facts;
    struct stat status;
    if (fstat(fileno(file), &status) != 0) {
        return facts;
    }
    facts.isFolder = S_ISDIR(status.st_mode);
    if (S_ISREG(status.st_mode)) {
        facts.regularFileSize = static_cast<std::uint64_t>(status.st_size);
    }
    facts.volume = static_cast<std::uint64_t>(status.st_dev);
    facts.index = static_cast<std::uint64_t>(status.st_ino);
    constexpr std::uint64_t kNanoseconds = 1000000000;
    facts.modified = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * kNanoseconds +
                     static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
    facts.changed = static_cast<std::uint64_t>(status.st_ctim.tv_sec) * kNanoseconds +
                    static_cast<std::uint64_t>(status.st_ctim.tv_nsec);
    return facts;
}

namespace {

bool seekFile(std::FILE* file, std::uint64_t offset) {
    return static_cast<off_t>(offset) >= 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace

#endif

bool sameFileUnchanged(const OpenFileFacts& then, const OpenFileFacts& now) {
    return now.volume == then.volume && now.index == then.index && now.isFolder == then.isFolder &&
           now.regularFileSize == then.regularFileSize && now.modified == then.modified && now.changed == then.changed;
}

bool ReopenableFile::open() {
    errno = 0;
    file_ = openForReading(fileName_);
    if (file_ == nullptr) {
        if (errno == ENOMEM) {
            throw failureOf(ReadFailureKind::OutOfMemory);  // the file is there; the memory to open it is not
        }
        return false;
    }
    facts_ = factsOfOpenFile(file_);
    if (facts_.isFolder) {
        close();
        return false;
    }
    opened_ = true;
    return true;
}

namespace {

// One read of the system's, up to `bytes` bytes; 0 at the end of the file.
std::size_t readOnce(std::FILE* file, char* into, std::size_t bytes, bool& failed) noexcept {
#if defined(_WIN32)
    const std::size_t got = std::fread(into, 1, bytes, file);
    if (std::ferror(file) != 0) {
        failed = true;
    }
    std::clearerr(file);  // a short count that set the end: the next read asks again
    return got;
#else
    ssize_t got = 0;
    do {
        got = ::read(fileno(file), into, bytes);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        failed = true;
        return 0;
    }
    return static_cast<std::size_t>(got);
#endif
}

}  // namespace

// A short count is taken for the end of the file only when the next read
// gives nothing (a network file system may return fewer bytes than asked
// before the end), or when the bytes read reach the size the regular file
// had when it was opened: those are all the bytes it held then, so a read
// of a whole small file takes one call of the system's and not two.
std::size_t ReopenableFile::read(char* into, std::size_t bytes, bool& failed) noexcept {
    std::size_t got = 0;
    failed = false;
    while (got < bytes) {
        const std::size_t more = readOnce(file_, into + got, bytes - got, failed);
        got += more;
        if (failed || more == 0 || offset_ + got == facts_.regularFileSize) {
            break;
        }
    }
    offset_ += got;
    return got;
}

std::size_t ReopenableFile::readAvailable(char* into, std::size_t bytes, bool& failed) noexcept {
    failed = false;
#if defined(_WIN32)
    const int got = _read(_fileno(file_), into, static_cast<unsigned>(std::min<std::size_t>(bytes, INT_MAX)));
#else
    ssize_t got = 0;
    do {
        got = ::read(fileno(file_), into, bytes);
    } while (got < 0 && errno == EINTR);
#endif
    if (got < 0) {
        failed = true;
        return 0;
    }
    offset_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

void ReopenableFile::resume() {
    if (file_ != nullptr || !opened_) {
        return;
    }
    errno = 0;
    file_ = openForReading(fileName_);
    if (file_ == nullptr) {
        throw failureOf(errno == ENOMEM ? ReadFailureKind::OutOfMemory : ReadFailureKind::NotOpenedAgain);
    }
    if (!sameFileUnchanged(facts_, factsOfOpenFile(file_))) {
        close();
        throw failureOf(ReadFailureKind::FileChanged);
    }
    if (!seekFile(file_, offset_)) {
        close();
        throw failureOf(ReadFailureKind::ReadFailed);
    }
}

void ReopenableFile::seek(std::uint64_t offset) {
    resume();
    if (!seekFile(file_, offset)) {
        throw failureOf(ReadFailureKind::ReadFailed);
    }
    offset_ = offset;
}

void ReopenableFile::pause() noexcept {
    if (facts_.regularFileSize) {
        close();
    }
}

void ReopenableFile::close() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}
