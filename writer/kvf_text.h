// The text of a KVF file in blocks (included by kvf_writer.h).
#ifndef LOADKVF_WRITER_KVF_TEXT_H
#define LOADKVF_WRITER_KVF_TEXT_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "writer/decimal_text.h"
#include "writer/kvf_writer.h"

// Rows converted to integers at a time: enough that each column's rows fill
// a cache line, few enough that they stay in the cache while written out.
constexpr std::size_t kRowsAStep = 16;

// The output buffer: bytes are appended, and handed on whenever the next
// line might not fit.
template <typename TakeBlock>
class TextBlocks {
public:
    TextBlocks(std::size_t blockBytes, const TakeBlock& takeBlock)
        : capacity_(std::max<std::size_t>(blockBytes, 4096)),
          buffer_(new char[capacity_]),
          takeBlock_(takeBlock) {}

    // Room for `bytes` more (at most 4096), handing on what is there when needed.
    bool makeRoom(std::size_t bytes) { return capacity_ - used_ >= bytes || handOn(); }
    char* end() { return buffer_.get() + used_; }
    void advanceTo(char* newEnd) { used_ = static_cast<std::size_t>(newEnd - buffer_.get()); }
    std::size_t room() const { return capacity_ - used_; }

    bool append(const char* bytes, std::size_t count) {
        while (count > 0) {
            if (used_ == capacity_ && !handOn()) {
                return false;
            }
            const std::size_t taken = std::min(count, capacity_ - used_);
            std::memcpy(buffer_.get() + used_, bytes, taken);
            used_ += taken;
            bytes += taken;
            count -= taken;
        }
        return true;
    }
    bool handOn() {
        const bool taken = used_ == 0 || takeBlock_(buffer_.get(), used_);
        used_ = 0;
        return taken;
    }

private:
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::unique_ptr<char[]> buffer_;
    const TakeBlock& takeBlock_;
};

template <typename Blocks>
bool appendSizeLine(Blocks& blocks, const ValueMatrix& matrix) {
    if (!blocks.makeRoom(42)) {
        return false;
    }
    char* out = writeSize(blocks.end(), matrix.columns);
    *out++ = ' ';
    out = writeSize(out, matrix.rows);
    *out++ = '\n';
    blocks.advanceTo(out);
    return true;
}

// The size line and the values, row after row.
template <typename Blocks>
bool appendBlock(Blocks& blocks, const ValueMatrix& matrix) {
    if (!appendSizeLine(blocks, matrix)) {
        return false;
    }
    if (matrix.rows == 0 || matrix.columns == 0) {
        return true;
    }
    const std::size_t stepRows = std::min(kRowsAStep, matrix.rows);
    std::unique_ptr<std::int32_t[]> integers(new std::int32_t[stepRows * matrix.columns]);
    for (std::size_t firstRow = 0; firstRow < matrix.rows; firstRow += stepRows) {
        const std::size_t rowCount = std::min(stepRows, matrix.rows - firstRow);
        copyRowsAsIntegers(matrix, firstRow, rowCount, integers.get());
        const std::int32_t* value = integers.get();
        const std::int32_t* const last = value + rowCount * matrix.columns;
        while (value < last) {
            if (!blocks.makeRoom(kLongestValueLine * 64)) {
                return false;
            }
            // As many values as surely fit, with no test of the room between them.
            const std::size_t fitting = std::min<std::size_t>(blocks.room() / kLongestValueLine,
                                                              static_cast<std::size_t>(last - value));
            char* out = blocks.end();
            for (const std::int32_t* const stop = value + fitting; value < stop; ++value) {
                out = writeValueLine(out, *value);
            }
            blocks.advanceTo(out);
        }
    }
    return true;
}

template <typename TakeBlock>
bool produceKvfText(const KvfContent& content, const WriteTuning& tuning, const TakeBlock& takeBlock) {
    TextBlocks<TakeBlock> blocks(tuning.blockBytes, takeBlock);
    bool written = blocks.append("P2\n", 3);
    for (std::size_t k = 0; written && k < content.commentCount; ++k) {
        written = blocks.append("#", 1) && blocks.append(content.comments[k].bytes, content.comments[k].length) &&
                  blocks.append("\n", 1);
    }
    written = written && appendBlock(blocks, content.image);
    if (content.hasRaw) {
        written = written && blocks.append("P2\n", 3) && appendBlock(blocks, content.raw);
    }
    return written && blocks.handOn();
}

#endif  // LOADKVF_WRITER_KVF_TEXT_H
