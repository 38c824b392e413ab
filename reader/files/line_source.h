// The file as lines: read in large binary blocks, each line cut from the
// block as a text-mode fgets into a 1024-byte buffer takes it.
#ifndef LOADKVF_READER_LINE_SOURCE_H
#define LOADKVF_READER_LINE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "reader/files/file_access.h"

// Characters one read takes: a 1024-byte line buffer less its terminating zero.
constexpr std::size_t kLineCapacity = 1023;
// Raw bytes that decide where a line ends: up to 1022 characters, a CR, the LF.
constexpr std::size_t kLineLookahead = kLineCapacity + 1;
// Zero bytes kept behind the bytes read, so that a line's first 8 bytes can
// always be loaded at once; the loaded bytes past the end are never used.
constexpr std::size_t kBufferPadding = 16;

// One line as a text-mode fgets into a 1024-byte buffer returns it, newline left off.
struct Line {
    const char* text = nullptr;  // valid until the buffer moves on
    std::size_t length = 0;      // characters before the newline, the CR of a CRLF dropped
    bool hasNewline = false;
};

// Cuts the line at `start` from the `available` bytes there, which hold at
// least kLineLookahead bytes unless the file or the chunk ends with them (a
// chunk ends just after an LF, so a line never runs past it). Returns the bytes
// the line takes.
std::size_t cutLine(const char* start, std::size_t available, Line& line);

// The buffer size for a file: a small file needs no full read block, just its
// size and one byte to see the end.
std::size_t readBufferSize(std::optional<std::uint64_t> fileSize, std::size_t readBlockBytes);

// The memory of a line source's buffers, capacity + kBufferPadding bytes
// each; it belongs to the caller, who may keep it across host operations.
struct LineBuffers {
    char* buffer = nullptr;
    char* spare = nullptr;  // for reading ahead; without one, a block is read without
    std::size_t capacity = 0;
};

// A run of whole lines in a buffer.
struct Chunk {
    const char* start = nullptr;
    std::size_t length = 0;
};

class LineSource {
public:
    LineSource(ReopenableFile& file, const LineBuffers& buffers);

    // The next line; false at the end of the file, when no character is left.
    bool readLine(Line& line);

    // The bytes the file still holds after those taken; unknown for a pipe
    // and for a file whose bytes ran past its recorded size.
    std::optional<std::uint64_t> bytesLeft() const;

    // The offset in the file of the first byte not taken.
    std::uint64_t position() const { return bufferStart_ + begin_; }
    // Goes back or on to `offset`: within the bytes read, without reading.
    void seek(std::uint64_t offset);
    // Ends a step of the read (ReopenableFile::endStep): FileChanged when the
    // file changed; a regular file is closed until more bytes are needed.
    // The bytes read stay.
    void endStep();

    // The bytes read and not taken yet, followed by kBufferPadding zeros.
    const char* unread() const { return buffer_ + begin_; }
    std::size_t unreadBytes() const { return end_ - begin_; }
    bool atEnd() const { return atEnd_; }
    void take(std::size_t bytes) { begin_ += bytes; }

    // Moves the unread bytes to the front of the buffer and reads behind them.
    void refill();

    // The unread bytes through their last LF (all of them at the end of the
    // file), after a refill when fewer than half the buffer is left; a line
    // never runs past an LF, so a chunk splits into lines on its own. Of
    // length 0 while bytes are left: they hold no LF, a line longer than the
    // buffer.
    Chunk nextChunk();

    // Reading ahead while the caller converts the chunk at the front of the
    // unread bytes: startReadAhead copies the bytes behind the chunk to the
    // spare buffer, readAhead (on another thread; it allocates nothing and
    // throws nothing) reads behind them and gives the chunk they hold, and
    // finishReadAhead makes the spare buffer the buffer, the chunk taken.
    // Only with a spare buffer and a regular file.
    bool canReadAhead() const { return spare_ != nullptr && file_.facts().regularFileSize.has_value(); }
    void startReadAhead(std::size_t chunkLength);
    Chunk readAhead() noexcept;
    void finishReadAhead();

private:
    void acceptRead(std::size_t wanted, std::size_t got, bool failed);
    bool nextLineEndKnown() const;

    ReopenableFile& file_;
    char* buffer_;                           // capacity_ + kBufferPadding bytes, not cleared
    char* spare_;                            // the next bytes are read into it meanwhile
    std::size_t capacity_ = 0;
    std::uint64_t bufferStart_ = 0;          // offset in the file of buffer_[0]
    std::size_t begin_ = 0;                  // first unread byte in buffer_
    std::size_t end_ = 0;                    // one past the last byte read into buffer_
    bool atEnd_ = false;
    // The read ahead: the bytes behind the chunk converted meanwhile (the
    // tail) copied to the spare buffer, and a read behind them.
    struct ReadAhead {
        std::uint64_t start = 0;  // offset in the file of spare_[0]
        std::size_t tail = 0;
        std::size_t wanted = 0;
        std::size_t got = 0;
        bool failed = false;
    } ahead_;
};

#endif  // LOADKVF_READER_LINE_SOURCE_H
