// A file replaced whole or not at all: the new bytes go to a temporary file
// in the target's folder, named after the target and ending in ".kvf-part",
// which replaces the target only when every write, the flush to the disk
// and the close have succeeded (rename on POSIX; ReplaceFileW, or
// MoveFileExW for a new file, on Windows). On any failure, and when the
// object ends without commit(), the temporary file is closed and removed
// and the target is as it was; a process killed meanwhile leaves at most
// the temporary file.
//
// The target is the file the name leads to (on POSIX, a leading "~" names
// the user's home folder, as Octave's file functions take it): a symbolic link is followed,
// link after link, and stays a link. A replaced file keeps its permission
// bits (all nine on POSIX; on Windows what ReplaceFileW keeps); a new file
// gets those of the umask. A file that may not be written is refused, as is
// a name that is a folder.
#ifndef LOADKVF_WRITER_FILE_REPLACEMENT_H
#define LOADKVF_WRITER_FILE_REPLACEMENT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "writer/write_failure.h"

class FileReplacement {
public:
    // Finds the target and makes the temporary file; failure() says whether that worked.
    FileReplacement(const char* fileName, bool syncBeforeRename);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Appends bytes to the temporary file; false (and failure() set) when that failed.
    bool write(const char* bytes, std::size_t count);
    // Flushes (when asked to), closes and puts the temporary file in the target's place.
    bool commit();

    const WriteFailure& failure() const { return failure_; }
    const std::string& temporaryName() const { return temporaryName_; }

private:
    void fail(WriteFailureKind kind, int systemError);
    void discard() noexcept;

    std::string target_;
    std::string temporaryName_;
    WriteFailure failure_;
    bool syncBeforeRename_;
    bool targetExists_ = false;
    std::intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Windows
};

#endif  // LOADKVF_WRITER_FILE_REPLACEMENT_H
