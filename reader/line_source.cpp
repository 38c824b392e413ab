#include "reader/line_source.h"

#include <algorithm>
#include <cstring>

#include "reader/message_text.h"
#include "reader/read_failure.h"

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

std::string lineText(const Line& line) {
    if (const void* zero = std::memchr(line.text, '\0', line.length)) {
        return std::string(line.text, static_cast<std::size_t>(static_cast<const char*>(zero) - line.text));
    }
    std::string text(line.text, line.length);
    if (line.hasNewline) {
        text += '\n';
    }
    return text;
}

std::size_t readBufferSize(std::optional<std::uint64_t> fileSize, std::size_t readBlockBytes) {
    // A line's lookahead, twice: a refill at half the buffer leaves it there.
    constexpr std::size_t kSmallestBuffer = 2 * kLineLookahead;
    const std::size_t block = std::max(readBlockBytes, kSmallestBuffer);
    if (!fileSize || *fileSize >= block) {
        return block;
    }
    return std::max<std::size_t>(static_cast<std::size_t>(*fileSize) + 1, kSmallestBuffer);
}

LineSource::LineSource(std::FILE* file, const std::string& fileName, std::optional<std::uint64_t> fileSize,
                       std::size_t bufferSize)
    : file_(file),
      fileName_(fileName),
      fileSize_(fileSize),
      buffer_(new char[bufferSize + kBufferPadding]),
      capacity_(bufferSize) {}

void LineSource::acceptRead(std::size_t wanted, std::size_t got, bool failed) {
    end_ += got;
    bytesRead_ += got;
    std::memset(buffer_.get() + end_, 0, kBufferPadding);
    if (got < wanted) {
        if (failed) {
            throw KvfError(ReadFailureKind::ReadFailed, "Reading the file " + quotedFileName(fileName_) + " failed.");
        }
        atEnd_ = true;
    }
}

void LineSource::refill() {
    const std::size_t unread = end_ - begin_;
    std::memmove(buffer_.get(), buffer_.get() + begin_, unread);
    begin_ = 0;
    end_ = unread;
    const std::size_t wanted = capacity_ - unread;
    const std::size_t got = std::fread(buffer_.get() + unread, 1, wanted, file_);
    acceptRead(wanted, got, std::ferror(file_) != 0);
}

bool LineSource::readLine(Line& line) {
    if (end_ - begin_ < kLineLookahead && !atEnd_) {
        refill();  // enough unread bytes to see where the next line ends
    }
    const std::size_t available = end_ - begin_;
    if (available == 0) {
        return false;
    }
    begin_ += cutLine(buffer_.get() + begin_, available, line);
    return true;
}

std::optional<std::uint64_t> LineSource::bytesLeft() const {
    if (!fileSize_) {
        return std::nullopt;
    }
    const std::uint64_t consumed = bytesRead_ - (end_ - begin_);
    return *fileSize_ > consumed ? *fileSize_ - consumed : 0;
}

void LineSource::startReadAhead(std::size_t chunkLength) {
    if (!spare_) {
        spare_.reset(new char[capacity_ + kBufferPadding]);
    }
    aheadTail_ = end_ - begin_ - chunkLength;
    std::memcpy(spare_.get(), buffer_.get() + begin_ + chunkLength, aheadTail_);
    aheadWanted_ = capacity_ - aheadTail_;
    aheadGot_ = 0;
    aheadFailed_ = false;
}

void LineSource::readAhead() noexcept {
    aheadGot_ = std::fread(spare_.get() + aheadTail_, 1, aheadWanted_, file_);
    aheadFailed_ = std::ferror(file_) != 0;
    std::memset(spare_.get() + aheadTail_ + aheadGot_, 0, kBufferPadding);
}

void LineSource::finishReadAhead() {
    std::swap(buffer_, spare_);
    begin_ = 0;
    end_ = aheadTail_;
    acceptRead(aheadWanted_, aheadGot_, aheadFailed_);
}
