// Reader for KVF files: a line-oriented text image format.
//
//   P2                  magic line (the rest of the line is ignored)
//   # comment           zero or more comment lines
//   W H                 size line, read as by "%d %d" (anything after H ignored)
//   v                   W*H value lines, row after row, each read as by atoi
//   P2                  optional second block: magic line,
//   W2 H2               its size line (no comments here)
//   v                   and W2*H2 value lines
//
// Lines are what a 1024-byte fgets buffer in text mode takes: a CR directly
// before LF is dropped, and a line longer than 1023 characters is taken as
// several pieces of at most 1023 characters, each counting as a line.
#ifndef LOADKVF_READER_KVF_READER_H
#define LOADKVF_READER_KVF_READER_H

#include <cstddef>
#include <cstdint>

#include "reader/matrix_view.h"
#include "reader/read_failure.h"
#include "reader/read_memory.h"
#include "reader/read_tuning.h"

// One comment line as read: up to its first zero byte, "#" and newline
// included, and a terminating zero.
struct CommentText {
    char text[1025];  // a line's 1023 characters, its newline and the zero
    std::size_t length = 0;
};

// The comment lines of the file, one by one for the target: read again from
// a regular file, which is closed between them; from a file that cannot be
// read twice (a pipe, a device), those kept when the header was read
// (ReopenableFile says which files those are).
class CommentLines {
public:
    virtual std::size_t count() const = 0;
    // The next comment; false after the last. Throws ReadFailure only.
    virtual bool next(CommentText& comment) = 0;

protected:
    ~CommentLines() = default;
};

// Where the values go: the caller makes a block's matrix once the reader has
// read the block's size line and the file can hold its values. The target is
// called only while the reader holds no thread and no memory but the buffers
// from its ReadMemory, and no open file but the one handle of a file that
// cannot be read twice (a pipe, a device: read once, never opened again);
// what the target throws passes through the reader unchanged.
class KvfValueTarget {
public:
    // The first block, `height` rows by `width` columns, after the comment
    // lines. It returns the matrix for the values, or one without data when
    // the values are only to be read and checked.
    virtual MatrixView imageMatrix(CommentLines& comments, std::int32_t width, std::int32_t height) = 0;
    // The second block, the same way.
    virtual MatrixView rawMatrix(std::int32_t width, std::int32_t height) = 0;

protected:
    ~KvfValueTarget() = default;
};

enum class ReadOutcome {
    Read,        // the file was read (it may hold no size line or no values)
    NotOpened,   // it cannot be opened, or is a folder
    NotKvfFile,  // its first line does not begin with "P2"
};

// Reads the KVF file `fileName` into `target`, its buffers from `memory`
// (but for a file that fits whole in the smallest read block, whose block
// lies within the read). Of its own it throws ReadFailure alone; the file is
// closed on every path.
ReadOutcome readKvfFile(const char* fileName, KvfValueTarget& target, const ReadTuning& tuning = ReadTuning{},
                        ReadMemory& memory = heapReadMemory());

// What the lines before and between a file's blocks say, read without
// converting a value. A second block is found by passing over the first
// block's value lines, which are only counted (their LFs, a chunk at a time)
// and never converted; a first block that ends early has no second block.
struct KvfHeader {
    ReadOutcome outcome = ReadOutcome::Read;
    bool hasSize = false;  // false when the file ends before its size line
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool hasSecondBlock = false;
    std::int32_t secondWidth = 0;
    std::int32_t secondHeight = 0;
};

// Where the comment lines of a header go: called once the file is found to
// be a KVF file, with the file closed (as for KvfValueTarget), before the
// value lines are passed over.
class KvfHeaderTarget {
public:
    virtual void comments(CommentLines& comments) = 0;

protected:
    ~KvfHeaderTarget() = default;
};

// Reads the header of the KVF file `fileName` (its magic line, comment
// lines and size lines), with the grammar readKvfFile reads. Of its own it
// throws ReadFailure alone (a size line that is not valid, a second block
// that ends after its P2 line); the file is closed on every path.
KvfHeader readKvfHeader(const char* fileName, KvfHeaderTarget& target, const ReadTuning& tuning = ReadTuning{},
                        ReadMemory& memory = heapReadMemory());

#endif  // LOADKVF_READER_KVF_READER_H
