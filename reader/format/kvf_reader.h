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

#include "reader/files/file_access.h"
#include "reader/instruction_sets/instruction_set_routines.h"
#include "reader/files/line_source.h"
#include "reader/matrix_view.h"
#include "reader/files/read_buffers.h"
#include "reader/read_failure.h"
#include "reader/files/read_memory.h"
#include "reader/read_tuning.h"

// How a file begins. A file that cannot be opened and one that is not a KVF
// file are no failure of the read: loadkvf gives the empty result for them.
enum class ReadOutcome {
    Read,        // a KVF file (it may hold no size line or no values)
    NotOpened,   // it cannot be opened, or is a folder
    NotKvfFile,  // its first line does not begin with "P2"
};

// A block's size, read as "%d %d" reads it.
struct BlockSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t values() const { return static_cast<std::uint64_t>(std::int64_t{width} * height); }
};

// What the lines up to the first block's values say.
struct KvfHeader {
    ReadOutcome outcome = ReadOutcome::Read;
    std::size_t commentCount = 0;
    bool hasSize = false;  // false when the file ends after its magic or comment lines
    BlockSize size;
    // The file, as large as it was when opened, has a byte for each value
    // (every value line takes one at least); a block it cannot hold ends
    // early, and its matrix is not worth making.
    bool canHoldValues = false;
};

// What follows the first block: a second block's size line, or nothing.
struct KvfSecondBlock {
    bool follows = false;
    BlockSize size;
    bool canHoldValues = false;
};

// What a file's lines say of its blocks, read without converting a value:
// the header and what follows the first block.
struct KvfOutline {
    KvfHeader header;
    KvfSecondBlock second;
};

// One read of one file, pulled by the caller step by step: the caller asks
// for the header, makes what it needs (the comment cell, the block's matrix)
// between the steps and hands the matrix to the step that fills it. The
// reader never calls the caller back.
//
// Between the steps, at every call of the caller's, the read holds:
//   - no open file: each step returns with the file closed (a regular file,
//     opened again where it was left by the next step, after a check that
//     it is the same file, unchanged; every step ends in endStep). A file
//     that cannot be opened twice (a pipe, a device:
//     ReopenableFile::canBeOpenedAgain) keeps its one handle open until no
//     step reads it again and is never opened again; its comment lines are
//     kept while the header is read, for nextComment;
//   - no thread: a block's threads are gone when its step returns;
//   - no memory but the buffers from the caller's ReadMemory (the host's in
//     the module) and, for a tiny file, a block within this object.
// So a caller that keeps this object on its stack may make host calls that
// leave it without running its destructor. Each step checks, after its last
// read, that the file did not change (FileChanged), and throws ReadFailure
// alone: its own allocations that fail are OutOfMemory; what the caller's
// ReadMemory throws passes as it is.
//
// The steps, in order: header(); nextComment() until it gives false (or
// not at all); then readFirstBlock(image) or skipFirstBlock(); then, when a
// second block follows, readSecondBlock(raw). A view without data has the
// values read and checked, not kept. Or, to tell of the file without
// reading its values: outline(), then nextComment() until it gives false.
class KvfRead {
public:
    KvfRead(const char* fileName, ReadMemory& memory = heapReadMemory(), const ReadTuning& tuning = ReadTuning{});
    KvfRead(const KvfRead&) = delete;
    KvfRead& operator=(const KvfRead&) = delete;

    // The magic line, the comment lines (counted) and the first size line.
    KvfHeader header();
    // The next comment line; false after the last.
    bool nextComment(CommentText& comment);
    // The first block's values into `image` (rows by columns of the header's
    // size, or no data), and the line after them.
    KvfSecondBlock readFirstBlock(const MatrixView& image);
    // Passes over the first block's value lines without converting them, and
    // reads the line after them; no second block when the block ends early.
    KvfSecondBlock skipFirstBlock();
    // The second block's values into `raw`.
    void readSecondBlock(const MatrixView& raw);

    // header() and skipFirstBlock() in one step, so that a regular file is
    // opened once: the comment lines are kept as they are read (their text
    // and a byte each, in the caller's memory), for nextComment.
    KvfOutline outline();
    // What the system told of the file when it was opened (outline(), header()).
    const OpenFileFacts& openedFile() const { return file_.facts(); }

private:
    void endStep(bool readGoesOn);
    KvfHeader readHeaderLines();
    bool nextCommentLine(CommentText& comment);
    void readBlockValues(int block, const BlockSize& size, bool canHoldValues, const MatrixView& matrix);
    KvfSecondBlock readSecondSizeLine();
    void passFirstBlock();
    std::uint64_t skipValueLines(std::uint64_t count);

    ReopenableFile file_;
    ReadBuffers buffers_;
    LineSource source_;
    const ReadTuning tuning_;
    KeptComments kept_;  // of a file that cannot be opened twice, or of an outline
    bool keepAllComments_ = false;
    bool commentsKept_ = false;
    InstructionSetRoutines routines_{};
    KvfHeader header_;
    KvfSecondBlock second_;
    std::uint64_t commentsStart_ = 0;
    std::size_t commentsGiven_ = 0;
    std::uint64_t valuesStart_ = 0;
};

#endif  // LOADKVF_READER_KVF_READER_H
