// Writes a KVF file: "P2", each comment line, the image's size line "W H"
// and its values row after row, one a line, and with a second block "P2",
// its size line and its values; lines end in LF. The file replaces the
// target whole or not at all (writer/file_replacement.h). The caller has
// checked the values (checkValues) and the comments.
#ifndef LOADKVF_WRITER_KVF_WRITER_H
#define LOADKVF_WRITER_KVF_WRITER_H

#include <cstddef>

#include "writer/value_matrix.h"
#include "writer/write_failure.h"

// One comment line's text, without its '#' and its newline; the caller's bytes.
struct CommentText {
    const char* bytes;
    std::size_t length;
};

struct KvfContent {
    const CommentText* comments = nullptr;
    std::size_t commentCount = 0;
    ValueMatrix image;
    bool hasRaw = false;
    ValueMatrix raw;
};

struct WriteTuning {
    std::size_t blockBytes = std::size_t{1} << 20;  // the bytes of one write
    // The data flushed to the disk before the file takes the name. Off: on
    // this project's measurements (the README's "Writing a KVF file") the
    // flush costs more than the whole write of a 4096-by-4096 image.
    bool syncBeforeRename = false;
};

// The file's text in blocks of tuning.blockBytes, each handed to
// `takeBlock(bytes, count)`, which returns false to stop; false then.
// Throws std::bad_alloc.
template <typename TakeBlock>
bool produceKvfText(const KvfContent& content, const WriteTuning& tuning, const TakeBlock& takeBlock);

// Writes the file `fileName` names (UTF-8 on Windows); kind None on success.
WriteFailure writeKvfFile(const char* fileName, const KvfContent& content, const WriteTuning& tuning) noexcept;

#include "writer/kvf_text.h"

#endif  // LOADKVF_WRITER_KVF_WRITER_H
