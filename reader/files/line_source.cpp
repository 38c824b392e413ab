#include "reader/files/line_source.h"

#include <algorithm>
#include <cstring>

#include "reader/read_failure.h"
#include "reader/read_tuning.h"

std::size_t cutLine(const char* start, std::size_t available, Line& line) {
    const std::size_t window = std::min(available, kLineLookahead);
    if (const void* found = std::memchr(start, '\n', window)) {
        const std::size_t rawLength = static_cast<std::size_t>(static_cast<const char*>(found) - start);
        std::size_t length = rawLength;
        if (length > 0 && start[length - 1] == '\r') {
            --length;
        }
        if (length < kLineCapacity) {  // the characters and the newline fit
            line = Line{start, length, true};
            return rawLength + 1;
        }
    }
    // No newline fits: the line is taken in pieces of at most 1023 characters.
    const std::size_t length = std::min(available, kLineCapacity);
    line = Line{start, length, false};
    return length;
}

namespace {

// The read block: a file read on one thread needs no large one to share
// among threads, and takes one small enough to stay in the heap.
std::size_t readBlockBytesFor(std::optional<std::uint64_t> fileSize, std::size_t readBlockBytes) {
    if (fileSize && *fileSize < 2 * kBytesPerThread) {
        return std::min(readBlockBytes, kOneThreadReadBlockBytes);
    }
    return readBlockBytes;
}

}  // namespace

std::size_t readBufferSize(std::optional<std::uint64_t> fileSize, std::size_t readBlockBytes) {
    // A line's lookahead, twice: a refill at half the buffer leaves it there.
    constexpr std::size_t kSmallestBuffer = 2 * kLineLookahead;
    const std::size_t block = std::max(readBlockBytesFor(fileSize, readBlockBytes), kSmallestBuffer);
    if (!fileSize || *fileSize >= block) {
        return block;
    }
    // Sizes in steps of powers of two: the files of a folder differ by a few
    // bytes, and buffers of one size are handed out again by the heap, where
    // each new size would map and fault in fresh pages on every call.
    std::size_t size = kSmallestBuffer;
    while (size < *fileSize + 1 && size < block) {
        size *= 2;
    }
    return std::min(size, block);
}

LineSource::LineSource(ReopenableFile& file, const LineBuffers& buffers)
    : file_(file),
      buffer_(buffers.buffer),
      spare_(buffers.spare),
      capacity_(buffers.capacity) {}

void LineSource::acceptRead(std::size_t wanted, std::size_t got, bool failed) {
    end_ += got;
    std::memset(buffer_ + end_, 0, kBufferPadding);
    if (got < wanted) {
        if (failed) {
            throw failureOf(ReadFailureKind::ReadFailed);
        }
        atEnd_ = true;
        file_.finish();  // every byte is read: the file is not needed again
    }
}

void LineSource::refill() {
    file_.resume();
    const std::size_t unread = end_ - begin_;
    std::memmove(buffer_, buffer_ + begin_, unread);
    bufferStart_ += begin_;
    begin_ = 0;
    end_ = unread;
    const std::size_t wanted = capacity_ - unread;
    bool failed = false;
    if (bufferStart_ + end_ == 0 && !file_.facts().regularFileSize) {
        // A pipe's first bytes are taken as they come, so that a first line
        // that is not "P2" is told while its writer still holds it open.
        const std::size_t got = file_.readAvailable(buffer_, wanted, failed);
        acceptRead(got == 0 ? wanted : got, got, failed);
        return;
    }
    const std::size_t got = file_.read(buffer_ + unread, wanted, failed);
    acceptRead(wanted, got, failed);
}

// Whether the unread bytes show where the next line ends: they hold a line's
// lookahead, an LF, or all the file has left.
bool LineSource::nextLineEndKnown() const {
    const std::size_t unread = end_ - begin_;
    return atEnd_ || unread >= kLineLookahead || std::memchr(buffer_ + begin_, '\n', unread) != nullptr;
}

bool LineSource::readLine(Line& line) {
    while (!nextLineEndKnown()) {
        refill();
    }
    const std::size_t available = end_ - begin_;
    if (available == 0) {
        return false;
    }
    begin_ += cutLine(buffer_ + begin_, available, line);
    return true;
}

std::optional<std::uint64_t> LineSource::bytesLeft() const {
    const std::optional<std::uint64_t> fileSize = file_.knownLength();
    if (!fileSize) {
        return std::nullopt;
    }
    return *fileSize > position() ? *fileSize - position() : 0;
}

void LineSource::seek(std::uint64_t offset) {
    if (offset >= bufferStart_ && offset <= bufferStart_ + end_) {
        begin_ = static_cast<std::size_t>(offset - bufferStart_);
        return;
    }
    file_.seek(offset);
    bufferStart_ = offset;
    begin_ = 0;
    end_ = 0;
    atEnd_ = false;
}

void LineSource::endStep() { file_.endStep(); }

namespace {

// Where a chunk of `length` bytes at `start` ends: just after its last LF; 0
// when it holds none.
std::size_t bytesThroughLastNewline(const char* start, std::size_t length) {
    for (std::size_t end = length; end > 0; --end) {
        if (start[end - 1] == '\n') {
            return end;
        }
    }
    return 0;
}

Chunk chunkOf(const char* start, std::size_t available, bool atEnd) {
    return Chunk{start, atEnd ? available : bytesThroughLastNewline(start, available)};
}

}  // namespace

Chunk LineSource::nextChunk() {
    if (end_ - begin_ < capacity_ / 2 && !atEnd_) {
        refill();
    }
    return chunkOf(buffer_ + begin_, end_ - begin_, atEnd_);
}

void LineSource::startReadAhead(std::size_t chunkLength) {
    file_.resume();
    ahead_.start = bufferStart_ + begin_ + chunkLength;
    ahead_.tail = end_ - begin_ - chunkLength;
    std::memcpy(spare_, buffer_ + begin_ + chunkLength, ahead_.tail);
    ahead_.wanted = capacity_ - ahead_.tail;
    ahead_.got = 0;
    ahead_.failed = false;
}

Chunk LineSource::readAhead() noexcept {
    ahead_.got = file_.read(spare_ + ahead_.tail, ahead_.wanted, ahead_.failed);
    std::memset(spare_ + ahead_.tail + ahead_.got, 0, kBufferPadding);
    return chunkOf(spare_, ahead_.tail + ahead_.got, ahead_.got < ahead_.wanted);
}

void LineSource::finishReadAhead() {
    std::swap(buffer_, spare_);
    bufferStart_ = ahead_.start;
    begin_ = 0;
    end_ = ahead_.tail;
    acceptRead(ahead_.wanted, ahead_.got, ahead_.failed);
}
