// Checking and opening the file the reader reads, with the platform's own
// calls (no <filesystem>: older C++ runtimes lack it or fail on long Windows
// paths). File names are UTF-8 on Windows (platform/windows_paths.h: the
// path the system is given) and the system's bytes elsewhere.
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
// When the file's data last changed (`modified`), in whole seconds since
// 1970 (UTC), as stat gives st_mtime.
std::int64_t modifiedSecondsSince1970(const OpenFileFacts& facts);

// The file a read goes on in, from its first opening to its end.
//
// Which files are opened again: a regular file alone. Between the steps of
// a read the caller ends each step with endStep(), which closes a regular
// file; the next read opens it again where it was left, after checking that
// the name still names the same file. Any other file (a pipe, a character
// device) cannot be read twice: it is read once, from its one handle, which
// stays open between the steps until its end is read and is then closed,
// never opened again. What a later step needs of such a file it keeps from
// the first reading (the reader keeps its comment lines).
//
// A file is taken as changed only when what the system tells of it (which
// file, its size, its times) differs from what it told at the first
// opening: that is compared after the last read of every step, on the open
// handle, and at every opening again. A regular file whose bytes run past
// the size recorded when it was opened (files of /proc and /sys, some FUSE
// and network file systems) is read to its end like any other; its length
// is then unknown.
class ReopenableFile {
public:
    explicit ReopenableFile(const char* fileName) : fileName_(fileName) {}
    ~ReopenableFile() { close(); }
    ReopenableFile(const ReopenableFile&) = delete;
    ReopenableFile& operator=(const ReopenableFile&) = delete;

    // The first opening; false when the file cannot be opened (it is not
    // there, may not be read, ...) or is a folder. ReadFailure when the
    // process is out of a resource to open it: OutOfMemory when the system
    // had no memory for it, NoFileDescriptor when no file descriptor is free.
    bool open();
    const OpenFileFacts& facts() const { return facts_; }
    // Whether the file may be closed between steps and opened again: a
    // regular file. The one place that decides it.
    bool canBeOpenedAgain() const { return facts_.regularFileSize.has_value(); }
    // The file's length as recorded when it was opened, while the bytes read
    // have not run past it; unknown for a file that is not regular.
    std::optional<std::uint64_t> knownLength() const {
        return lengthPassed_ ? std::nullopt : facts_.regularFileSize;
    }

    // Reads up to `bytes` bytes at the current offset; fewer only at the end
    // of the file or on a read error (`failed`). The file must be open
    // (resume() opens it); it allocates nothing, so that another thread may
    // read while the caller works.
    std::size_t read(char* into, std::size_t bytes, bool& failed) noexcept;
    // Up to `bytes` bytes, as many as the system has at hand (a pipe's writer
    // may not have written more yet); 0 only at the end.
    std::size_t readAvailable(char* into, std::size_t bytes, bool& failed) noexcept;
    // Opens a regular file again if it was closed after a step; throws
    // ReadFailure: FileChanged when its name now names another file or the
    // file has changed since it was opened, NotOpenedAgain when it cannot be
    // opened, NoFileDescriptor or OutOfMemory when the process is out of
    // them, ReadFailed when not at the offset, or for a file that cannot be
    // opened again and was closed at its end.
    void resume();
    // Goes on at `offset` instead (resuming the file first).
    void seek(std::uint64_t offset);
    // After the last read of a step: FileChanged when the open file is no
    // longer as it was at the first opening; a regular file is then closed
    // until the next step reads.
    void endStep();
    // After the last read of all (the end of the file, or all that is
    // needed): the same check, then the file is closed for good.
    void finish();
    void close() noexcept;

private:
    void checkUnchanged();

    const char* fileName_;
    FileDescriptor file_ = kNoFile;
    OpenFileFacts facts_;
    std::uint64_t offset_ = 0;  // of the next byte read
    bool opened_ = false;
    bool lengthPassed_ = false;  // bytes were read beyond the recorded size
};

#endif  // LOADKVF_READER_FILE_ACCESS_H
