// How writing a file fails, as facts: which step, what the system said and,
// for the steps that concern it, the folder of the temporary file. The
// writer words no message; the gateway does, naming the file as the caller
// gave it.
#ifndef LOADKVF_WRITER_WRITE_FAILURE_H
#define LOADKVF_WRITER_WRITE_FAILURE_H

#include <string>

enum class WriteFailureKind {
    None,
    TooManyLinks,       // the name leads through more symbolic links than are followed
    IsFolder,           // the name (or the file a link names) is a folder
    ReadOnlyFile,       // the file exists and may not be written: it is left as it is
    FolderMissing,      // the folder of the file does not exist (`folder`)
    FolderNotWritable,  // the temporary file cannot be made in `folder`: `reason`
    WriteFailed,        // a write, the flush to the disk or the close failed: `reason`
    RenameFailed,       // the temporary file could not replace the file: `reason`
    OutOfMemory,        // the writer's own buffers
};

struct WriteFailure {
    WriteFailureKind kind = WriteFailureKind::None;
    std::string reason;  // the system's text for its error
    std::string folder;  // absolute
};

#endif  // LOADKVF_WRITER_WRITE_FAILURE_H
