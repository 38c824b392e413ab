#include "reader/format/kvf_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "reader/blocks/block_reader.h"
#include "reader/files/file_access.h"
#include "reader/instruction_sets/instruction_set_routines.h"
#include "reader/integer_text.h"
#include "reader/files/line_source.h"
#include "reader/layout/matrix_layout.h"
#include "reader/blocks/value_lines.h"

namespace {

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

// Each integer the size line gives replaces its size, sizes the line does
// not give keep their value.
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

// Pieces of a chunk that start at its front: about `pieceBytes` each,
// through the first LF from there (lines never run past an LF, so each is
// counted on its own), taken while they hold at most `most` lines in all.
// Returns the lines taken; fewer than a piece's lines are left of `most`.
std::uint64_t takeCountedPieces(LineSource& source, const Chunk& chunk, std::ptrdiff_t pieceBytes,
                                std::uint64_t most) {
    const char* position = source.unread();
    const char* const end = chunk.start + chunk.length;
    std::uint64_t taken = 0;
    while (end - position > pieceBytes) {
        const char* from = position + pieceBytes - 1;
        const void* newline = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
        const char* pieceEnd = newline != nullptr ? static_cast<const char*>(newline) + 1 : end;
        const std::uint64_t lines = countLines(position, pieceEnd);
        if (lines > most - taken) {
            break;
        }
        taken += lines;
        position = pieceEnd;
    }
    source.take(static_cast<std::size_t>(position - source.unread()));
    return taken;
}

}  // namespace

KvfRead::KvfRead(const char* fileName, ReadMemory& memory, const ReadTuning& tuning)
    : file_(fileName),
      buffers_(memory, tuning.sizeBeforeOpening ? sizeHintOf(fileName) : std::nullopt, tuning.readBlockBytes),
      source_(file_, buffers_.lineBuffers()),
      tuning_(tuning),
      kept_(memory) {}

// Every step ends here, after its last read: the check that the file did
// not change, then a regular file is closed (opened again by the next step
// that reads), and a file that cannot be opened twice is closed only when
// no step reads it again. What is left to give after its end, the comments,
// is read again from a regular file or was kept.
void KvfRead::endStep(bool readGoesOn) {
    if (readGoesOn) {
        file_.endStep();
    } else {
        file_.finish();
    }
}

// A file that is not KVF, or that ends before its values, is read no further.
KvfHeader KvfRead::header() try {
    header_ = readHeaderLines();
    endStep(header_.outcome == ReadOutcome::Read && header_.hasSize);
    return header_;
} catch (...) {
    rethrowAsReadFailure();
}

bool KvfRead::nextComment(CommentText& comment) try {
    const bool more = nextCommentLine(comment);
    endStep(true);
    return more;
} catch (...) {
    rethrowAsReadFailure();
}

KvfSecondBlock KvfRead::readFirstBlock(const MatrixView& image) try {
    source_.seek(valuesStart_);
    readBlockValues(1, header_.size, header_.canHoldValues, image);
    second_ = readSecondSizeLine();
    endStep(second_.follows);
    return second_;
} catch (...) {
    rethrowAsReadFailure();
}

KvfSecondBlock KvfRead::skipFirstBlock() try {
    source_.seek(valuesStart_);
    passFirstBlock();
    endStep(false);
    return second_;
} catch (...) {
    rethrowAsReadFailure();
}

void KvfRead::readSecondBlock(const MatrixView& raw) try {
    readBlockValues(2, second_.size, second_.canHoldValues, raw);
    endStep(false);
} catch (...) {
    rethrowAsReadFailure();
}

KvfOutline KvfRead::outline() try {
    keepAllComments_ = true;
    header_ = readHeaderLines();
    if (header_.outcome == ReadOutcome::Read && header_.hasSize) {
        passFirstBlock();
    }
    endStep(false);
    return KvfOutline{header_, second_};
} catch (...) {
    rethrowAsReadFailure();
}

// The first block's value lines passed over, and what follows them read
// when they are all there.
void KvfRead::passFirstBlock() {
    if (skipValueLines(header_.size.values()) == header_.size.values()) {
        second_ = readSecondSizeLine();
    }
}

// The magic line, the comment lines (counted, to be read again one by one,
// or kept from a file that cannot be opened twice) and the first size line.
KvfHeader KvfRead::readHeaderLines() {
    KvfHeader header;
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
    commentsKept_ = keepAllComments_ || !file_.canBeOpenedAgain();
    while (haveLine && isCommentLine(line)) {
        ++header.commentCount;
        if (commentsKept_) {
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

bool KvfRead::nextCommentLine(CommentText& comment) {
    if (commentsGiven_ == header_.commentCount) {
        return false;
    }
    if (commentsKept_) {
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
// block whose values the file could not hold when it was opened, and that
// is all there now, was written meanwhile: its matrix was never made.
void KvfRead::readBlockValues(int block, const BlockSize& size, bool canHoldValues, const MatrixView& matrix) {
    const std::uint64_t count = size.values();
    const std::uint64_t found = BlockReader(source_, tuning_, routines_).read(count, matrix);
    if (found < count) {
        ReadFailure failure = failureOf(ReadFailureKind::EndsInBlock, block);
        failure.found = found;
        failure.expected = count;
        throw failure;
    }
    if (!canHoldValues && count > 0) {
        throw failureOf(ReadFailureKind::FileChanged, block);
    }
}

// Takes up to `count` lines and returns how many there were: each chunk
// that ends before the count is reached is only counted, and so are the
// pieces of the one where it is reached, up to the piece where it is
// reached, which is cut line by line, as is a line longer than the buffer.
std::uint64_t KvfRead::skipValueLines(std::uint64_t count) {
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
        if (lines > 0) {
            for (const std::ptrdiff_t pieceBytes : {512, 64}) {
                skipped += takeCountedPieces(source_, chunk, pieceBytes, count - skipped);
            }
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
KvfSecondBlock KvfRead::readSecondSizeLine() {
    KvfSecondBlock second;
    Line line;
    if (!source_.readLine(line) || !isMagicLine(line)) {
        return second;
    }
    if (!source_.readLine(line)) {
        throw failureOf(ReadFailureKind::EndsAfterMagic, 2);
    }
    second.follows = true;
    second.size = header_.size;  // a size line that gives fewer numbers keeps the first block's
    readSizeLine(2, line, second.size);
    second.canHoldValues = fileCanHold(source_, second.size.values());
    return second;
}
