// Checking and opening the file the reader reads, with the platform's own
// calls (no <filesystem>: older C++ runtimes lack it or fail on long Windows
// paths). File names are UTF-8 on Windows and the system's bytes elsewhere.
#ifndef LOADKVF_READER_FILE_ACCESS_H
#define LOADKVF_READER_FILE_ACCESS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "reader/read_failure.h"

// A folder counts as a file that cannot be opened; a regular file's size bounds
// how many lines it can still hold.
struct FileKind {
    bool isFolder = false;
    std::optional<std::uint64_t> regularFileSize;
};

// What the system tells of the file; nothing is known when it cannot tell.
FileKind kindOfFile(const char* fileName);

// An open file of the system's: a POSIX descriptor, or on Windows one of the
// C runtime's, which holds the system's handle. The reader reads in blocks
// of its own, so a plain descriptor is all it needs: no stream, no buffer,
// nothing allocated to open or close the file.
using FileDescriptor = int;
constexpr FileDescriptor kNoFile = -1;

// The file opened for binary reading, or kNoFile (errno tells why).
FileDescriptor openForReading(const char* fileName);
void closeFile(FileDescriptor file) noexcept;

// What the system tells of a file once it is open: taken from the handle,
// so that it is the file the bytes come from, whatever happens to its name.
struct OpenFileFacts {
    bool isFolder = false;
    std::optional<std::uint64_t> regularFileSize;  // a regular file's size when it was opened
    std::uint64_t volume = 0;                      // with `index`, which file it is
    std::uint64_t index = 0;
    // When its data and its entry last changed, in the system's units: a
    // file number is soon given to a new file once the old one is gone.
    std::uint64_t modified = 0;
    std::uint64_t changed = 0;
};

// Whether `now` is the file `then` was, as it was: the same file, not
// changed since (a regular file's size, data and entry).
bool sameFileUnchanged(const OpenFileFacts& then, const OpenFileFacts& now);
OpenFileFacts factsOfOpenFile(FileDescriptor file);

// The file a read goes on in. Between the steps of a read the caller may
// close a regular file (one that can be opened again) with pause(); the next
// read opens it again where it was left, after checking that the name still
// names the same file. Anything else (a pipe, a device) stays open.
class ReopenableFile {
public:
    explicit ReopenableFile(const char* fileName) : fileName_(fileName) {}
    ~ReopenableFile() { close(); }
    ReopenableFile(const ReopenableFile&) = delete;
    ReopenableFile& operator=(const ReopenableFile&) = delete;

    // The first opening; false when the file cannot be opened or is a
    // folder; ReadFailure (OutOfMemory) when the system had no memory for it.
    bool open();
    const OpenFileFacts& facts() const { return facts_; }

    // Reads up to `bytes` bytes at the current offset; fewer only at the end
    // of the file or on a read error (`failed`). The file must be open
    // (resume() opens it); it allocates nothing, so that another thread may
    // read while the caller works.
    std::size_t read(char* into, std::size_t bytes, bool& failed) noexcept;
    // Up to `bytes` bytes, as many as the system has at hand (a pipe's writer
    // may not have written more yet); 0 only at the end.
    std::size_t readAvailable(char* into, std::size_t bytes, bool& failed) noexcept;
    // Opens the file again if it is paused; throws ReadFailure: FileChanged
    // when its name now names another file or the file has changed since it
    // was opened, NotOpenedAgain when it cannot be opened, ReadFailed when
    // not at the offset.
    void resume();
    // Goes on at `offset` instead (resuming the file first).
    void seek(std::uint64_t offset);
    void pause() noexcept;
    void close() noexcept;

private:
    const char* fileName_;
    FileDescriptor file_ = kNoFile;
    OpenFileFacts facts_;
    std::uint64_t offset_ = 0;  // of the next byte read
    bool opened_ = false;
};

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
std::wstring systemPathOf(const char* fileName);
inline std::wstring systemPathOf(const std::string& fileName) { return systemPathOf(fileName.c_str()); }
#endif

#endif  // LOADKVF_READER_FILE_ACCESS_H
