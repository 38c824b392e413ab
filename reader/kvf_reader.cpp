#include "reader/kvf_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "reader/block_reader.h"
#include "reader/file_access.h"
#include "reader/instruction_set_routines.h"
#include "reader/integer_text.h"
#include "reader/line_source.h"
#include "reader/matrix_layout.h"
#include "reader/value_lines.h"

namespace {

static_assert(sizeof(CommentText::text) == kLineCapacity + 2, "a comment line, its newline and a zero");

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

bool isMagicLine(const Line& line) { return line.length >= 2 && line.text[0] == 'P' && line.text[1] == '2'; }

bool isCommentLine(const Line& line) { return line.length >= 1 && line.text[0] == '#'; }

std::int32_t checkedSizeNumber(int block, const char* name, const ScannedInteger& number) {
    if (number.value > kInt32Max || number.value < kInt32Min || number.value < 0) {
        ReadFailure failure = failureOf(number.value < kInt32Min || number.value > kInt32Max
                                            ? ReadFailureKind::SizeOutside32Bits
                                            : ReadFailureKind::SizeBelowZero,
                                        block);
        failure.sizeName = name;
        copyText(failure.sizeText, number.textBegin, static_cast<std::size_t>(number.textEnd - number.textBegin));
        throw failure;
    }
    return static_cast<std::int32_t>(number.value);
}

// A block's size, read as "%d %d" reads it: each integer found replaces its
// size, sizes the line does not give keep their value.
struct BlockSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t values() const { return static_cast<std::uint64_t>(std::int64_t{width} * height); }
};

void readSizeLine(int block, const Line& line, BlockSize& size) {
    const char* end = line.text + line.length;
    const ScannedInteger first = scanInteger(line.text, end);
    if (!first.found) {
        return;
    }
    size.width = checkedSizeNumber(block, "width", first);
    const ScannedInteger second = scanInteger(first.textEnd, end);
    if (second.found) {
        size.height = checkedSizeNumber(block, "height", second);
    }
    if (std::int64_t{size.width} * size.height > kInt32Max) {
        ReadFailure failure = failureOf(ReadFailureKind::TooManyValues, block);
        failure.width = size.width;
        failure.height = size.height;
        throw failure;
    }
}

// Every value line takes a byte at least, so a file with fewer bytes left
// than values ends inside the block: its matrix is not worth making.
bool fileCanHold(const LineSource& source, std::uint64_t values) {
    const std::optional<std::uint64_t> left = source.bytesLeft();
    return !left || *left >= values;
}

// Called in a catch-all handler of a step of the reader's own work (no
// host operation in it), so that the step throws only ReadFailure: any
// allocation of its own that fails is the reader's OutOfMemory, any other
// standard exception Unexpected; anything else passes as it is.
[[noreturn]] void rethrowAsReadFailure() {
    try {
        throw;
    } catch (const ReadFailure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw failureOf(ReadFailureKind::OutOfMemory);
    } catch (const std::exception& error) {
        ReadFailure failure = failureOf(ReadFailureKind::Unexpected);
        copyText(failure.detail, error.what(), std::strlen(error.what()));
        throw failure;
    }
}

// The size of the file `fileName` names, before it is opened: for the size
// of the read blocks alone, which are made before the file is opened.
std::optional<std::uint64_t> sizeHintOf(const char* fileName) try {
    return kindOfFile(fileName).regularFileSize;
} catch (...) {
    rethrowAsReadFailure();
}

// The buffers of one read: for a small file one block of the next power of
// two above its size, for a larger regular file two read blocks (one to read
// ahead into), for a pipe (never read ahead) one read block. They come from
// the caller's memory, but for a file that fits whole in the smallest block:
// that block lies within the read itself, so that a call for a tiny file
// makes no allocation of the host's for it (memory of the call's own stack
// needs no release when the host leaves the call with an error).
class ReadBuffers {
public:
    ReadBuffers(ReadMemory& memory, std::optional<std::uint64_t> sizeHint, std::size_t readBlockBytes)
        : memory_(memory) {
        buffers_.capacity = readBufferSize(sizeHint, readBlockBytes);
        const bool fitsWhole = sizeHint && *sizeHint < buffers_.capacity;
        buffers_.buffer = fitsWhole && buffers_.capacity <= kInlineCapacity ? inlineBlock_ : takeBlock(bufferTaken_);
        if (sizeHint && *sizeHint >= buffers_.capacity) {  // a pipe is read without reading ahead
            buffers_.spare = takeBlock(spareTaken_);
        }
    }
    ~ReadBuffers() {
        memory_.release(spareTaken_);
        memory_.release(bufferTaken_);
    }
    ReadBuffers(const ReadBuffers&) = delete;
    ReadBuffers& operator=(const ReadBuffers&) = delete;
    const LineBuffers& lineBuffers() const { return buffers_; }

private:
    // The smallest block readBufferSize gives.
    static constexpr std::size_t kInlineCapacity = 2 * kLineLookahead;
    // Read blocks start on a 64-byte boundary: read() copies from the page
    // cache several times slower into memory 1 to 31 bytes past the file
    // offset's place in its page, and a heap's large block starts 16 bytes
    // past a page, just where the first read of a file lands.
    static constexpr std::size_t kBlockAlignment = 64;

    // A read block of the caller's memory, aligned within what is taken (kept
    // in `taken`, to be released).
    char* takeBlock(void*& taken) {
        taken = memory_.allocate(buffers_.capacity + kBufferPadding + kBlockAlignment - 1);
        if (taken == nullptr) {
            return nullptr;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(taken);
        return reinterpret_cast<char*>((start + kBlockAlignment - 1) & ~std::uintptr_t{kBlockAlignment - 1});
    }

    ReadMemory& memory_;
    LineBuffers buffers_;
    void* bufferTaken_ = nullptr;  // none for the inline block
    void* spareTaken_ = nullptr;
    alignas(kBlockAlignment) char inlineBlock_[kInlineCapacity + kBufferPadding];
};

// A comment line's text as the target gets it: up to its first zero byte,
// its newline where the line has one (and no zero byte), and a zero.
void commentTextOf(const Line& line, CommentText& comment) {
    const void* zero = std::memchr(line.text, '\0', line.length);
    comment.length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - line.text) : line.length;
    std::memcpy(comment.text, line.text, comment.length);
    if (zero == nullptr && line.hasNewline) {
        comment.text[comment.length++] = '\n';
    }
    comment.text[comment.length] = '\0';
}

// The comment lines of a file that cannot be read twice, kept as they are
// read, for the target to take after the header: each text and its zero,
// one after another, in one block of the caller's memory (the host's in
// the module, so that it may be held across host operations), which grows
// by doubling. A comment costs its text and one byte.
class KeptComments {
public:
    explicit KeptComments(ReadMemory& memory) : memory_(memory) {}
    ~KeptComments() { memory_.release(block_); }
    KeptComments(const KeptComments&) = delete;
    KeptComments& operator=(const KeptComments&) = delete;

    void add(const Line& line) {
        CommentText comment;
        commentTextOf(line, comment);
        const std::size_t bytes = comment.length + 1;
        if (capacity_ - used_ < bytes) {
            grow(used_ + bytes);
        }
        std::memcpy(block_ + used_, comment.text, bytes);
        used_ += bytes;
    }

    // The next comment kept; false after the last.
    bool next(CommentText& comment) {
        if (given_ == used_) {
            return false;
        }
        comment.length = std::strlen(block_ + given_);
        std::memcpy(comment.text, block_ + given_, comment.length + 1);
        given_ += comment.length + 1;
        return true;
    }

private:
    void grow(std::size_t needed) {
        std::size_t capacity = std::max<std::size_t>(capacity_, kFirstCapacity);
        while (capacity < needed) {
            capacity *= 2;
        }
        char* larger = static_cast<char*>(memory_.allocate(capacity));
        if (used_ > 0) {
            std::memcpy(larger, block_, used_);
        }
        memory_.release(block_);
        block_ = larger;
        capacity_ = capacity;
    }

    static constexpr std::size_t kFirstCapacity = 4096;
    ReadMemory& memory_;
    char* block_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t given_ = 0;
};

// What the lines up to the first block's values give.
struct Header {
    ReadOutcome outcome = ReadOutcome::Read;
    bool hasSize = false;  // false when the file ends after its magic or comment lines
    BlockSize size;
    bool canHoldValues = false;
};

// What follows the first block: a second block's size line, or nothing.
struct SecondBlock {
    bool follows = false;
    BlockSize size;
    bool canHoldValues = false;
};

// One read of a file, in steps between which the caller makes the host's
// arrays: the reader then holds the file closed (a regular one; a file
// that cannot be read twice keeps its one handle, ReopenableFile) and only
// the buffers from the caller's memory. Each step ends with the check that
// the file did not change while it was read, and throws only the reader's
// failures.
class KvfFileRead final : public CommentLines {
public:
    KvfFileRead(const char* fileName, ReadMemory& memory, const ReadTuning& tuning)
        : file_(fileName),
          buffers_(memory, sizeHintOf(fileName), tuning.readBlockBytes),
          tuning_(tuning),
          kept_(memory) {}

    Header readHeader() try {
        Header header = readHeaderLines();
        source_.endStep();
        return header;
    } catch (...) {
        rethrowAsReadFailure();
    }

    std::size_t count() const override { return commentCount_; }

    bool next(CommentText& comment) override try {
        const bool more = nextCommentLine(comment);
        source_.endStep();
        return more;
    } catch (...) {
        rethrowAsReadFailure();
    }

    SecondBlock readFirstBlock(const Header& header, const MatrixView& image) try {
        source_.seek(valuesStart_);
        readBlockValues(1, header.size, header.canHoldValues, image);
        SecondBlock second = readSecondSizeLine(header.size);
        source_.endStep();
        return second;
    } catch (...) {
        rethrowAsReadFailure();
    }

    // Passes over the first block's value lines without converting them and
    // reads what follows them; no second block when the block ends early.
    SecondBlock passFirstBlock(const Header& header) try {
        source_.seek(valuesStart_);
        SecondBlock second;
        if (skipValueLines(header.size.values()) == header.size.values()) {
            second = readSecondSizeLine(header.size);
        }
        file_.finish();
        return second;
    } catch (...) {
        rethrowAsReadFailure();
    }

    void readSecondBlock(const SecondBlock& second, const MatrixView& raw) try {
        readBlockValues(2, second.size, second.canHoldValues, raw);
        file_.finish();
    } catch (...) {
        rethrowAsReadFailure();
    }

private:
    Header readHeaderLines();
    bool nextCommentLine(CommentText& comment);
    void readBlockValues(int block, const BlockSize& size, bool sizeFitTheFile, const MatrixView& matrix);
    SecondBlock readSecondSizeLine(const BlockSize& firstSize);
    std::uint64_t skipValueLines(std::uint64_t count);

    ReopenableFile file_;
    ReadBuffers buffers_;
    LineSource source_{file_, buffers_.lineBuffers()};
    const ReadTuning& tuning_;
    KeptComments kept_;  // of a file that cannot be read twice
    BlockRoutines routines_{};
    std::size_t commentCount_ = 0;
    std::uint64_t commentsStart_ = 0;
    std::size_t commentsGiven_ = 0;
    std::uint64_t valuesStart_ = 0;
};

// The magic line, the comment lines (counted, to be read again for the
// target, or kept for it from a file that cannot be read twice) and the
// first size line.
Header KvfFileRead::readHeaderLines() {
    Header header;
    if (tuning_.beforeOpening) {
        tuning_.beforeOpening(tuning_.testContext);
    }
    if (!file_.open()) {
        header.outcome = ReadOutcome::NotOpened;
        return header;
    }
    Line line;
    if (!source_.readLine(line) || !isMagicLine(line)) {
        header.outcome = ReadOutcome::NotKvfFile;
        return header;
    }
    routines_ = routinesFor(tuning_.mostInstructionSet);
    commentsStart_ = source_.position();
    bool haveLine = source_.readLine(line);
    const bool keepComments = !file_.canBeOpenedAgain();
    while (haveLine && isCommentLine(line)) {
        ++commentCount_;
        if (keepComments) {
            kept_.add(line);
        }
        haveLine = source_.readLine(line);
    }
    if (!haveLine) {
        return header;  // the file ends after its magic or comment lines: no size, no values
    }
    readSizeLine(1, line, header.size);
    header.hasSize = true;
    valuesStart_ = source_.position();
    header.canHoldValues = fileCanHold(source_, header.size.values());
    return header;
}

bool KvfFileRead::nextCommentLine(CommentText& comment) {
    if (commentsGiven_ == commentCount_) {
        return false;
    }
    if (!file_.canBeOpenedAgain()) {
        ++commentsGiven_;
        return kept_.next(comment);
    }
    if (commentsGiven_ == 0) {
        source_.seek(commentsStart_);
    }
    Line line;
    if (!source_.readLine(line) || !isCommentLine(line)) {
        throw failureOf(ReadFailureKind::FileChanged);
    }
    ++commentsGiven_;
    commentTextOf(line, comment);
    return true;
}

// Reads the block's values into `matrix`, its threads gone on return. A
// block whose values the file was too short to hold when it was opened, and
// that is all there now, was written meanwhile: its matrix was never made.
void KvfFileRead::readBlockValues(int block, const BlockSize& size, bool sizeFitTheFile, const MatrixView& matrix) {
    const std::uint64_t count = size.values();
    std::uint64_t found = 0;
    found = BlockReader(source_, tuning_, routines_).read(count, matrix);
    if (found < count) {
        ReadFailure failure = failureOf(ReadFailureKind::EndsInBlock, block);
        failure.found = found;
        failure.expected = count;
        throw failure;
    }
    if (!sizeFitTheFile && count > 0) {
        throw failureOf(ReadFailureKind::FileChanged, block);
    }
}

// Takes up to `count` lines and returns how many there were: each chunk
// that ends before the count is reached is only counted, the one where it is
// reached is cut line by line, as is a line longer than the buffer.
std::uint64_t KvfFileRead::skipValueLines(std::uint64_t count) {
    std::uint64_t skipped = 0;
    Line line;
    while (skipped < count) {
        const Chunk chunk = source_.nextChunk();
        const std::uint64_t lines = chunk.length == 0 ? 0 : countLines(chunk.start, chunk.start + chunk.length);
        if (lines > 0 && lines <= count - skipped) {
            source_.take(chunk.length);
            skipped += lines;
            continue;
        }
        const std::uint64_t cutHere = lines == 0 ? 1 : count - skipped;
        for (std::uint64_t i = 0; i < cutHere; ++i) {
            if (!source_.readLine(line)) {
                return skipped;  // the end of the file
            }
            ++skipped;
        }
    }
    return skipped;
}

// The line after the first block: a second block's "P2" and size line, or
// anything else, which ends the reading.
SecondBlock KvfFileRead::readSecondSizeLine(const BlockSize& firstSize) {
    SecondBlock second;
    Line line;
    if (!source_.readLine(line) || !isMagicLine(line)) {
        return second;
    }
    if (!source_.readLine(line)) {
        throw failureOf(ReadFailureKind::EndsAfterMagic, 2);
    }
    second.follows = true;
    second.size = firstSize;  // a size line that gives fewer numbers keeps the first block's
    readSizeLine(2, line, second.size);
    second.canHoldValues = fileCanHold(source_, second.size.values());
    return second;
}

}  // namespace

ReadOutcome readKvfFile(const char* fileName, KvfValueTarget& target, const ReadTuning& tuning, ReadMemory& memory) {
    KvfFileRead read(fileName, memory, tuning);
    const Header header = read.readHeader();
    if (header.outcome != ReadOutcome::Read || !header.hasSize) {
        return header.outcome;
    }
    const MatrixView image =
        header.canHoldValues ? target.imageMatrix(read, header.size.width, header.size.height) : MatrixView{};
    const SecondBlock second = read.readFirstBlock(header, image);
    if (!second.follows) {
        return ReadOutcome::Read;
    }
    const MatrixView raw =
        second.canHoldValues ? target.rawMatrix(second.size.width, second.size.height) : MatrixView{};
    read.readSecondBlock(second, raw);
    return ReadOutcome::Read;
}

KvfHeader readKvfHeader(const char* fileName, KvfHeaderTarget& target, const ReadTuning& tuning, ReadMemory& memory) {
    KvfFileRead read(fileName, memory, tuning);
    const Header header = read.readHeader();
    KvfHeader facts;
    facts.outcome = header.outcome;
    if (header.outcome != ReadOutcome::Read) {
        return facts;
    }
    target.comments(read);
    if (!header.hasSize) {
        return facts;
    }
    facts.hasSize = true;
    facts.width = header.size.width;
    facts.height = header.size.height;
    const SecondBlock second = read.passFirstBlock(header);
    facts.hasSecondBlock = second.follows;
    facts.secondWidth = second.size.width;
    facts.secondHeight = second.size.height;
    return facts;
}
