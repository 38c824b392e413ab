#include "reader/kvf_reader.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "reader/block_reader.h"
#include "reader/file_access.h"
#include "reader/integer_text.h"
#include "reader/line_source.h"
#include "reader/message_text.h"

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool isMagicLine(const Line& line) { return line.length >= 2 && line.text[0] == 'P' && line.text[1] == '2'; }

bool isCommentLine(const Line& line) { return line.length >= 1 && line.text[0] == '#'; }

[[noreturn]] void throwInvalidSize(const std::string& fileName, int block, const std::string& detail) {
    throw KvfError(ReadFailureKind::InvalidSize, "Invalid size in block " + std::to_string(block) + " of " +
                                                     quotedFileName(fileName) + ": " + detail + ".");
}

std::int32_t checkedSizeNumber(const std::string& fileName, int block, const char* name,
                               const ScannedInteger& number) {
    const std::string text(number.textBegin, std::min<std::size_t>(number.textEnd - number.textBegin, 40));
    if (number.value > kInt32Max || number.value < kInt32Min) {
        throwInvalidSize(fileName, block, std::string(name) + " " + text + " is outside the 32-bit range");
    }
    if (number.value < 0) {
        throwInvalidSize(fileName, block, std::string(name) + " " + text + " is below 0");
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

void readSizeLine(const std::string& fileName, int block, const Line& line, BlockSize& size) {
    const char* end = line.text + line.length;
    const ScannedInteger first = scanInteger(line.text, end);
    if (!first.found) {
        return;
    }
    size.width = checkedSizeNumber(fileName, block, "width", first);
    const ScannedInteger second = scanInteger(first.textEnd, end);
    if (second.found) {
        size.height = checkedSizeNumber(fileName, block, "height", second);
    }
    if (std::int64_t{size.width} * size.height > kInt32Max) {
        throwInvalidSize(fileName, block,
                         "width " + std::to_string(size.width) + " by height " + std::to_string(size.height) +
                             " is more than 2147483647 values");
    }
}

// Every value line takes a byte at least, so a file with fewer bytes left
// than values ends inside the block: its matrix is not worth making.
bool fileCanHold(const LineSource& source, std::uint64_t values) {
    const std::optional<std::uint64_t> left = source.bytesLeft();
    return !left || *left >= values;
}

// Reads the block's values into `matrix`, its threads gone on return.
void readBlockValues(LineSource& source, int block, const BlockSize& size, const MatrixView& matrix,
                     const ReadTuning& tuning, const BlockRoutines& routines) {
    const std::uint64_t count = size.values();
    std::uint64_t found = 0;
    try {
        found = BlockReader(source, tuning, routines).read(count, matrix);
    } catch (const std::bad_alloc&) {
        throw BlockOutOfMemory(block, size.width, size.height);
    }
    if (found < count) {
        throw KvfError(ReadFailureKind::TruncatedFile,
                       "The file " + quotedFileName(source.fileName()) + " ends early: block " +
                           std::to_string(block) + " holds " + std::to_string(found) + " of " +
                           std::to_string(count) + " values.");
    }
}

// The lines after the magic line: comments, the first block, a second block.
void readBlocks(LineSource& source, const std::string& fileName, KvfValueTarget& target, const ReadTuning& tuning,
                const BlockRoutines& routines) {
    Line line;
    std::vector<std::string> comments;
    bool haveLine = source.readLine(line);
    while (haveLine && isCommentLine(line)) {
        comments.push_back(lineText(line));
        haveLine = source.readLine(line);
    }
    if (!haveLine) {
        return;  // the file ends after its magic or comment lines: no size, no values
    }
    BlockSize size;
    readSizeLine(fileName, 1, line, size);
    const MatrixView image =
        fileCanHold(source, size.values()) ? target.imageMatrix(comments, size.width, size.height) : MatrixView{};
    std::vector<std::string>().swap(comments);
    readBlockValues(source, 1, size, image, tuning, routines);

    if (!source.readLine(line) || !isMagicLine(line)) {
        return;
    }
    if (!source.readLine(line)) {
        throw KvfError(ReadFailureKind::TruncatedFile,
                       "The file " + quotedFileName(fileName) +
                           " ends early: block 2 stops after its P2 line, before its size line (0 values found).");
    }
    readSizeLine(fileName, 2, line, size);  // starts from the first block's size
    const MatrixView raw = fileCanHold(source, size.values()) ? target.rawMatrix(size.width, size.height) : MatrixView{};
    readBlockValues(source, 2, size, raw, tuning, routines);
}

}  // namespace

ReadOutcome readKvfFile(const std::string& fileName, KvfValueTarget& target, const ReadTuning& tuning) {
    const FileKind kind = kindOfFile(fileName);
    if (kind.isFolder) {
        return ReadOutcome::NotOpened;
    }
    const FileHandle file(openForReading(fileName));
    if (!file) {
        return ReadOutcome::NotOpened;
    }
    LineSource source(file.get(), fileName, kind.regularFileSize,
                      readBufferSize(kind.regularFileSize, tuning.readBlockBytes));
    Line line;
    if (!source.readLine(line) || !isMagicLine(line)) {
        return ReadOutcome::NotKvfFile;
    }
    // The processor is asked once per file (in a virtual machine each cpuid
    // is a trip to the hypervisor).
    const InstructionSet set = plainLinesInstructionSet(tuning.instructionSetCap);
    readBlocks(source, fileName, target, tuning, BlockRoutines{plainLinesConverterOf(set), wholeRowsLayout(set)});
    return ReadOutcome::Read;
}
