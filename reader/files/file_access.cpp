#include "reader/files/file_access.h"

#include "platform/windows_paths.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <climits>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)

FileKind kindOfFile(const char* fileName) {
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


// Shared for reading and writing as _wfopen shares a file, so that a writer
// may hold it open meanwhile; not inherited by a process the host starts.
FileDescriptor openForReading(const char* fileName) {
    const std::wstring path = systemPathOf(fileName);
    if (path.empty()) {
        errno = ENOENT;
        return kNoFile;
    }
    return _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

void closeFile(FileDescriptor file) noexcept { _close(file); }

OpenFileFacts factsOfOpenFile(FileDescriptor file) {
    OpenFileFacts facts;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));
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

// FILETIME counts 100-nanosecond ticks from 1601.
std::int64_t modifiedSecondsSince1970(const OpenFileFacts& facts) {
    constexpr std::uint64_t kTicksASecond = 10000000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    return static_cast<std::int64_t>(facts.modified / kTicksASecond) - kSecondsFrom1601To1970;
}

namespace {

bool seekFile(FileDescriptor file, std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(LLONG_MAX) &&
           _lseeki64(file, static_cast<long long>(offset), SEEK_SET) == static_cast<long long>(offset);
}

// One read of the system's, up to `bytes` bytes (at most INT_MAX a call); 0
// at the end of the file.
std::size_t readOnce(FileDescriptor file, char* into, std::size_t bytes, bool& failed) noexcept {
    const int got = _read(file, into, static_cast<unsigned>(std::min<std::size_t>(bytes, INT_MAX)));
    if (got < 0) {
        failed = true;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

}  // namespace

#else

FileKind kindOfFile(const char* fileName) {
    FileKind kind;
    struct stat status;
    if (stat(fileName, &status) != 0) {
        return kind;
    }
    kind.isFolder = S_ISDIR(status.st_mode);
    if (S_ISREG(status.st_mode)) {
        kind.regularFileSize = static_cast<std::uint64_t>(status.st_size);
    }
    return kind;
}


// Not inherited by a program the host starts while the file is open.
FileDescriptor openForReading(const char* fileName) { return ::open(fileName, O_RDONLY | O_CLOEXEC); }

void closeFile(FileDescriptor file) noexcept { ::close(file); }

OpenFileFacts factsOfOpenFile(FileDescriptor file) {
    OpenFileFacts facts;
    struct stat status;
    if (fstat(file, &status) != 0) {
        return facts;
    }
    facts.isFolder = S_ISDIR(status.st_mode);
    if (S_ISREG(status.st_mode)) {
        facts.regularFileSize = static_cast<std::uint64_t>(status.st_size);
    }
    facts.volume = static_cast<std::uint64_t>(status.st_dev);
    facts.index = static_cast<std::uint64_t>(status.st_ino);
    constexpr std::uint64_t kNanoseconds = 1000000000;
#if defined(__APPLE__)
    const struct timespec& modified = status.st_mtimespec;  // macOS's names of the POSIX times
    const struct timespec& changed = status.st_ctimespec;
#else
    const struct timespec& modified = status.st_mtim;
    const struct timespec& changed = status.st_ctim;
#endif
    facts.modified = static_cast<std::uint64_t>(modified.tv_sec) * kNanoseconds +
                     static_cast<std::uint64_t>(modified.tv_nsec);
    facts.changed =
        static_cast<std::uint64_t>(changed.tv_sec) * kNanoseconds + static_cast<std::uint64_t>(changed.tv_nsec);
    return facts;
}

// `modified` holds the nanoseconds from 1970 in two's complement (before
// 1970 too), so the seconds are rounded down.
std::int64_t modifiedSecondsSince1970(const OpenFileFacts& facts) {
    constexpr std::int64_t kNanoseconds = 1000000000;
    const auto nanoseconds = static_cast<std::int64_t>(facts.modified);
    const std::int64_t seconds = nanoseconds / kNanoseconds;
    return nanoseconds % kNanoseconds < 0 ? seconds - 1 : seconds;
}

namespace {

bool seekFile(FileDescriptor file, std::uint64_t offset) {
    return static_cast<off_t>(offset) >= 0 && lseek(file, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// One read of the system's, up to `bytes` bytes; 0 at the end of the file.
std::size_t readOnce(FileDescriptor file, char* into, std::size_t bytes, bool& failed) noexcept {
    ssize_t got = 0;
    do {
        got = ::read(file, into, bytes);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        failed = true;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

}  // namespace

#endif

bool sameFileUnchanged(const OpenFileFacts& then, const OpenFileFacts& now) {
    return now.volume == then.volume && now.index == then.index && now.isFolder == then.isFolder &&
           now.regularFileSize == then.regularFileSize && now.modified == then.modified && now.changed == then.changed;
}

namespace {

// Why a file could not be opened, when the reason is the process's and not
// the file's: out of memory, or of file descriptors (the process's or the
// system's). Those are reported; a file that is not there or may not be
// read is not.
void throwIfOutOfResources(int error) {
    if (error == ENOMEM) {
        throw failureOf(ReadFailureKind::OutOfMemory);
    }
    if (error == EMFILE || error == ENFILE) {
        throw failureOf(ReadFailureKind::NoFileDescriptor);
    }
}

}  // namespace

bool ReopenableFile::open() {
    errno = 0;
    file_ = openForReading(fileName_);
    if (file_ == kNoFile) {
        throwIfOutOfResources(errno);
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

// A short count is taken for the end of the file only when the next read
// gives nothing (a network file system may return fewer bytes than asked
// before the end). The size recorded at the opening does not end a read:
// a file of /proc records 0 and holds more.
std::size_t ReopenableFile::read(char* into, std::size_t bytes, bool& failed) noexcept {
    std::size_t got = 0;
    failed = false;
    while (got < bytes) {
        const std::size_t more = readOnce(file_, into + got, bytes - got, failed);
        got += more;
        if (failed || more == 0) {
            break;
        }
    }
    offset_ += got;
    if (facts_.regularFileSize && offset_ > *facts_.regularFileSize) {
        lengthPassed_ = true;
    }
    return got;
}

std::size_t ReopenableFile::readAvailable(char* into, std::size_t bytes, bool& failed) noexcept {
    failed = false;
    const std::size_t got = readOnce(file_, into, bytes, failed);
    offset_ += got;
    return got;
}

void ReopenableFile::resume() {
    if (file_ != kNoFile || !opened_) {
        return;
    }
    if (!canBeOpenedAgain()) {
        throw failureOf(ReadFailureKind::ReadFailed);  // read to its end once: there is no more
    }
    errno = 0;
    file_ = openForReading(fileName_);
    if (file_ == kNoFile) {
        const int error = errno;
        throwIfOutOfResources(error);
        throw failureOf(ReadFailureKind::NotOpenedAgain);
    }
    checkUnchanged();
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

// A file rewritten in place while it was read changes its times (and
// perhaps its size) but not its name or number: only the open handle tells.
void ReopenableFile::checkUnchanged() {
    if (!sameFileUnchanged(facts_, factsOfOpenFile(file_))) {
        close();
        throw failureOf(ReadFailureKind::FileChanged);
    }
}

void ReopenableFile::endStep() {
    if (file_ != kNoFile && canBeOpenedAgain()) {
        checkUnchanged();
        close();
    }
}

void ReopenableFile::finish() {
    if (file_ != kNoFile && canBeOpenedAgain()) {
        checkUnchanged();
    }
    close();
}

void ReopenableFile::close() noexcept {
    if (file_ != kNoFile) {
        closeFile(file_);
        file_ = kNoFile;
    }
}
