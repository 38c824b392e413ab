#include "reader/kvf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "gateway/mex_api.h"
#include "parallel/parallel_tasks.h"

namespace {

constexpr const char* kInvalidSize = "Ombrix:loadkvf:invalidSize";
constexpr const char* kTruncatedFile = "Ombrix:loadkvf:truncatedFile";
constexpr const char* kReadFailed = "Ombrix:loadkvf:readFailed";

// Characters one read takes: a 1024-byte line buffer less its terminating zero.
constexpr std::size_t kLineCapacity = 1023;
// Raw bytes that decide where a line ends: up to 1022 characters, a CR, the LF.
constexpr std::size_t kLineLookahead = kLineCapacity + 1;
constexpr std::size_t kReadBlockSize = std::size_t{8} << 20;
// Below this many bytes a task is not worth a thread of its own.
constexpr std::size_t kBytesPerTask = std::size_t{256} << 10;

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// One line as a text-mode fgets into a 1024-byte buffer returns it, newline left off.
struct Line {
    const char* text = nullptr;  // valid until the next readLine
    std::size_t length = 0;      // characters before the newline, the CR of a CRLF dropped
    bool hasNewline = false;
};

// The file read in large binary blocks; lines are cut from the block buffer.
struct LineSource {
    std::FILE* file;
    const std::string& fileName;
    std::optional<std::uint64_t> fileSize;  // known for regular files
    std::unique_ptr<char[]> buffer;         // left uninitialised: only bytes read are looked at
    std::size_t capacity = 0;
    std::size_t begin = 0;  // first unread byte in buffer
    std::size_t end = 0;    // one past the last byte read into buffer
    std::uint64_t bytesRead = 0;
    bool atEnd = false;
};

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

void refill(LineSource& source) {
    const std::size_t unread = source.end - source.begin;
    std::memmove(source.buffer.get(), source.buffer.get() + source.begin, unread);
    source.begin = 0;
    source.end = unread;
    const std::size_t wanted = source.capacity - unread;
    const std::size_t got = std::fread(source.buffer.get() + unread, 1, wanted, source.file);
    source.end += got;
    source.bytesRead += got;
    if (got < wanted) {
        if (std::ferror(source.file)) {
            throw KvfError(kReadFailed, "Reading the file " + inQuotes(source.fileName) + " failed.");
        }
        source.atEnd = true;
    }
}

// Keeps enough unread bytes in the buffer to see where the next line ends.
void ensureLookahead(LineSource& source) {
    if (source.end - source.begin < kLineLookahead && !source.atEnd) {
        refill(source);
    }
}

// Cuts the line at `start` from the `available` bytes there, which hold at
// least kLineLookahead bytes unless the file or the chunk ends with them (a
// chunk ends just after an LF, so a line never runs past it). Returns the bytes
// the line takes.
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

// Returns false at the end of the file, when no character is left.
bool readLine(LineSource& source, Line& line) {
    ensureLookahead(source);
    const std::size_t available = source.end - source.begin;
    if (available == 0) {
        return false;
    }
    source.begin += cutLine(source.buffer.get() + source.begin, available, line);
    return true;
}

std::optional<std::uint64_t> bytesLeft(const LineSource& source) {
    if (!source.fileSize) {
        return std::nullopt;
    }
    const std::uint64_t consumed = source.bytesRead - (source.end - source.begin);
    return *source.fileSize > consumed ? *source.fileSize - consumed : 0;
}

bool isMagicLine(const Line& line) {
    return line.length >= 2 && line.text[0] == 'P' && line.text[1] == '2';
}

bool isCommentLine(const Line& line) { return line.length >= 1 && line.text[0] == '#'; }

// The line as read, up to its first zero byte.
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

// White space as isspace sees it in the C locale.
bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer as strtol finds it: white space, an optional sign, digits.
// The magnitude saturates just above the 32-bit range, enough to tell overflow.
struct ScannedInteger {
    bool found = false;
    std::int64_t value = 0;
    const char* textBegin = nullptr;  // the sign or first digit
    const char* textEnd = nullptr;    // one past the last digit
};

ScannedInteger scanInteger(const char* position, const char* end) {
    constexpr std::int64_t kSaturatedMagnitude = std::int64_t{1} << 32;
    while (position != end && isCSpace(*position)) {
        ++position;
    }
    ScannedInteger result;
    result.textBegin = position;
    bool negative = false;
    if (position != end && (*position == '+' || *position == '-')) {
        negative = *position == '-';
        ++position;
    }
    std::int64_t magnitude = 0;
    const char* digitsBegin = position;
    for (; position != end && isDigit(*position); ++position) {
        if (magnitude < kSaturatedMagnitude) {
            magnitude = magnitude * 10 + (*position - '0');
        }
    }
    result.found = position != digitsBegin;
    result.value = negative ? -magnitude : magnitude;
    result.textEnd = position;
    return result;
}

// atoi as the Windows C runtime has it: out-of-range values saturate.
float valueOfLine(const Line& line) {
    const ScannedInteger scanned = scanInteger(line.text, line.text + line.length);
    const std::int64_t clamped = std::clamp(scanned.value, kInt32Min, kInt32Max);
    return static_cast<float>(static_cast<std::int32_t>(clamped));
}

[[noreturn]] void throwInvalidSize(const LineSource& source, int block, const std::string& detail) {
    throw KvfError(kInvalidSize, "Invalid size in block " + std::to_string(block) + " of " +
                                     inQuotes(source.fileName) + ": " + detail + ".");
}

std::int32_t checkedSizeNumber(const LineSource& source, int block, const char* name,
                               const ScannedInteger& number) {
    const std::string text(number.textBegin, std::min<std::size_t>(number.textEnd - number.textBegin, 40));
    if (number.value > kInt32Max || number.value < kInt32Min) {
        throwInvalidSize(source, block, std::string(name) + " " + text + " is outside the 32-bit range");
    }
    if (number.value < 0) {
        throwInvalidSize(source, block, std::string(name) + " " + text + " is below 0");
    }
    return static_cast<std::int32_t>(number.value);
}

// Reads a size line as "%d %d" would: each integer found replaces its size,
// sizes the line does not give keep their value.
void readSizeLine(const LineSource& source, int block, const Line& line, std::int32_t& width,
                  std::int32_t& height) {
    const char* end = line.text + line.length;
    const ScannedInteger first = scanInteger(line.text, end);
    if (!first.found) {
        return;
    }
    width = checkedSizeNumber(source, block, "width", first);
    const ScannedInteger second = scanInteger(first.textEnd, end);
    if (second.found) {
        height = checkedSizeNumber(source, block, "height", second);
    }
    if (std::int64_t{width} * height > kInt32Max) {
        throwInvalidSize(source, block,
                         "width " + std::to_string(width) + " by height " + std::to_string(height) +
                             " is more than 2147483647 values");
    }
}

// The common value line, converted where it lies: an optional "-", one to
// nine digits (no saturation needed), then LF or CRLF. Returns false, moving
// nothing, for any other line, which cutLine and valueOfLine then take.
inline bool convertPlainValueLine(const char*& position, const char* end, float& value) {
    const char* cursor = position;
    const bool negative = cursor != end && *cursor == '-';
    cursor += negative ? 1 : 0;
    const char* digitsEnd = cursor + std::min<std::ptrdiff_t>(end - cursor, 9);
    const char* digitsBegin = cursor;
    std::int32_t magnitude = 0;
    while (cursor != digitsEnd && static_cast<unsigned char>(*cursor - '0') < 10) {
        magnitude = magnitude * 10 + (*cursor - '0');
        ++cursor;
    }
    if (cursor == digitsBegin || cursor == end) {
        return false;
    }
    if (*cursor == '\r' && cursor + 1 != end && cursor[1] == '\n') {
        ++cursor;
    } else if (*cursor != '\n') {
        return false;
    }
    value = static_cast<float>(negative ? -magnitude : magnitude);
    position = cursor + 1;
    return true;
}

// Converts up to `most` value lines from [position, end), which starts a line
// and ends after an LF or at the end of the file; hands each value to
// `store`. Returns where it stopped; `converted` gets the count.
template <typename Store>
const char* convertValueLines(const char* position, const char* end, std::size_t most, std::size_t& converted,
                              Store&& store) {
    std::size_t count = 0;
    float value = 0.0f;
    while (count < most && position != end) {
        if (!convertPlainValueLine(position, end, value)) {
            Line line;
            position += cutLine(position, static_cast<std::size_t>(end - position), line);
            value = valueOfLine(line);
        }
        store(value);
        ++count;
    }
    converted = count;
    return position;
}

std::size_t countLinesOneByOne(const char* begin, const char* end) {
    std::size_t lines = 0;
    Line line;
    for (const char* position = begin; position != end; ++lines) {
        position += cutLine(position, static_cast<std::size_t>(end - position), line);
    }
    return lines;
}

// The lines in [begin, end), bounded as for convertValueLines. A line is cut
// into several only when it holds 1023 characters or more; such a line
// leaves at least one whole 512-byte block without an LF, so while every
// block has one the lines are the LFs (and a last line without one).
std::size_t countLines(const char* begin, const char* end) {
    constexpr std::ptrdiff_t kBlock = 512;
    std::size_t lines = 0;
    const char* position = begin;
    for (; end - position >= kBlock; position += kBlock) {
        unsigned newlines = 0;
        for (std::ptrdiff_t i = 0; i < kBlock; ++i) {
            newlines += position[i] == '\n' ? 1u : 0u;
        }
        if (newlines == 0) {
            return countLinesOneByOne(begin, end);
        }
        lines += newlines;
    }
    for (; position != end; ++position) {
        lines += *position == '\n' ? 1u : 0u;
    }
    if (end != begin && end[-1] != '\n') {
        ++lines;
    }
    return lines;
}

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

struct Segment {
    const char* begin = nullptr;
    const char* end = nullptr;
    std::size_t lines = 0;
    std::size_t firstValue = 0;  // index of its first value within the chunk
    std::size_t converted = 0;
    const char* stop = nullptr;
};

// Splits a chunk into `count` segments that each start a line.
std::vector<Segment> splitIntoSegments(const char* begin, const char* end, std::size_t count) {
    std::vector<Segment> segments(count);
    const std::size_t length = static_cast<std::size_t>(end - begin);
    const char* segmentBegin = begin;
    for (std::size_t i = 0; i < count; ++i) {
        const char* segmentEnd = end;
        if (i + 1 < count) {
            const char* nominal = std::max(segmentBegin, begin + length / count * (i + 1));
            const void* newline = std::memchr(nominal, '\n', static_cast<std::size_t>(end - nominal));
            segmentEnd = newline ? static_cast<const char*>(newline) + 1 : end;
        }
        segments[i].begin = segmentBegin;
        segments[i].end = segmentEnd;
        segmentBegin = segmentEnd;
    }
    return segments;
}

// Converts up to `most` value lines of the chunk [start, start + length) on
// several threads: each segment's lines are counted, the counts give every
// segment the place of its first value, then each converts in place.
// Returns the bytes of the lines converted.
std::size_t convertChunkInParallel(const char* start, std::size_t length, std::size_t most, std::size_t tasks,
                                   std::vector<float>& values) {
    std::vector<Segment> segments = splitIntoSegments(start, start + length, tasks);
    parallel::runTasks(tasks, [&segments](std::size_t i) {
        segments[i].lines = countLines(segments[i].begin, segments[i].end);
    });
    std::size_t total = 0;
    for (Segment& segment : segments) {
        segment.firstValue = total;
        total += segment.lines;
    }
    const std::size_t taken = std::min(total, most);
    const std::size_t firstIndex = values.size();
    values.resize(firstIndex + taken);
    float* const chunkValues = values.data() + firstIndex;
    parallel::runTasks(tasks, [&segments, taken, chunkValues](std::size_t i) {
        Segment& segment = segments[i];
        const std::size_t wanted = segment.firstValue < taken ? std::min(segment.lines, taken - segment.firstValue) : 0;
        float* target = chunkValues + segment.firstValue;
        segment.stop = convertValueLines(segment.begin, segment.end, wanted, segment.converted,
                                         [&target](float value) { *target++ = value; });
    });
    const char* stop = start;
    std::size_t converted = 0;
    for (const Segment& segment : segments) {
        converted += segment.converted;
        if (segment.converted > 0) {
            stop = segment.stop;
        }
    }
    if (converted != taken) {
        throw std::logic_error("value lines counted and converted differ");
    }
    return static_cast<std::size_t>(stop - start);
}

std::size_t tasksForChunk(std::size_t length, unsigned threads) {
    const std::size_t most = threads == 0 ? parallel::availableThreads() : threads;
    return std::max<std::size_t>(1, std::min(most, length / kBytesPerTask));
}

// Converts up to `most` value lines of the chunk, appending to `values`;
// returns the bytes of the lines converted.
std::size_t convertChunk(const char* start, std::size_t length, std::size_t most, unsigned threads,
                         std::vector<float>& values) {
    const std::size_t tasks = tasksForChunk(length, threads);
    if (tasks > 1) {
        return convertChunkInParallel(start, length, most, tasks, values);
    }
    std::size_t converted = 0;
    const char* stop = convertValueLines(start, start + length, most, converted,
                                         [&values](float value) { values.push_back(value); });
    return static_cast<std::size_t>(stop - start);
}

// Reads the block's W*H value lines a chunk at a time: the buffered bytes up
// to their last LF, or all that is left at the end of the file.
void readBlockValues(LineSource& source, int block, std::int32_t width, std::int32_t height, unsigned threads,
                     std::vector<float>& values) {
    const std::uint64_t count = static_cast<std::uint64_t>(std::int64_t{width} * height);
    // Every line takes at least one byte: reserve only what the file can hold,
    // so a size line that claims far more than the file has costs no memory.
    const std::optional<std::uint64_t> left = bytesLeft(source);
    if (left && *left >= count) {
        values.reserve(count);
    }
    while (values.size() < count) {
        if (source.end - source.begin < source.capacity / 2 && !source.atEnd) {
            refill(source);
        }
        const char* start = source.buffer.get() + source.begin;
        const std::size_t available = source.end - source.begin;
        if (available == 0) {
            break;
        }
        const std::size_t chunk = source.atEnd ? available : bytesThroughLastNewline(start, available);
        if (chunk == 0) {  // a line longer than the buffer: take its next piece
            Line line;
            source.begin += cutLine(start, available, line);
            values.push_back(valueOfLine(line));
            continue;
        }
        source.begin += convertChunk(start, chunk, static_cast<std::size_t>(count - values.size()), threads, values);
    }
    if (values.size() < count) {
        throw KvfError(kTruncatedFile, "The file " + inQuotes(source.fileName) + " ends early: block " +
                                           std::to_string(block) + " holds " +
                                           std::to_string(values.size()) + " of " +
                                           std::to_string(count) + " values.");
    }
}

// A folder counts as a file that cannot be opened; a regular file's size bounds
// how many lines it can still hold.
struct FileKind {
    bool isFolder = false;
    std::optional<std::uint64_t> regularFileSize;
};

FileKind kindOfFile(const std::string& fileName) {
    FileKind kind;
    std::error_code error;
    const std::filesystem::path path(fileName);
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        return kind;
    }
    kind.isFolder = std::filesystem::is_directory(status);
    if (std::filesystem::is_regular_file(status)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error) {
            kind.regularFileSize = size;
        }
    }
    return kind;
}

// A small file needs no full read block: its size and one byte to see the end.
std::size_t readBufferSize(const FileKind& kind) {
    constexpr std::size_t kSmallestBuffer = 4 * kLineLookahead;
    if (!kind.regularFileSize || *kind.regularFileSize >= kReadBlockSize) {
        return kReadBlockSize;
    }
    return std::max<std::size_t>(static_cast<std::size_t>(*kind.regularFileSize) + 1, kSmallestBuffer);
}

}  // namespace

void readKvfFile(std::string fileName, std::vector<float>& imageValues,
                 std::vector<float>& rawValues, std::int32_t& width, std::int32_t& height,
                 std::int32_t& rawWidth, std::int32_t& rawHeight,
                 std::vector<std::string>& comments) {
    readKvfFile(std::move(fileName), imageValues, rawValues, width, height, rawWidth, rawHeight, comments, 0);
}

void readKvfFile(std::string fileName, std::vector<float>& imageValues,
                 std::vector<float>& rawValues, std::int32_t& width, std::int32_t& height,
                 std::int32_t& rawWidth, std::int32_t& rawHeight,
                 std::vector<std::string>& comments, unsigned threads) {
    const FileKind kind = kindOfFile(fileName);
    if (kind.isFolder) {
        return;
    }
    const FileHandle file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        return;
    }
    const std::size_t bufferSize = readBufferSize(kind);
    LineSource source{file.get(), fileName, kind.regularFileSize, std::unique_ptr<char[]>(new char[bufferSize]), bufferSize};
    Line line;
    if (!readLine(source, line) || !isMagicLine(line)) {
        mexPrintf("Not a valid KVF file\n");
        return;
    }
    bool haveLine = readLine(source, line);
    while (haveLine && isCommentLine(line)) {
        comments.push_back(lineText(line));
        haveLine = readLine(source, line);
    }
    if (!haveLine) {
        return;  // the file ends after its magic or comment lines: no size, no values
    }
    readSizeLine(source, 1, line, width, height);
    readBlockValues(source, 1, width, height, threads, imageValues);

    if (!readLine(source, line) || !isMagicLine(line)) {
        return;
    }
    rawWidth = width;
    rawHeight = height;
    if (!readLine(source, line)) {
        throw KvfError(kTruncatedFile, "The file " + inQuotes(fileName) +
                                           " ends early: block 2 stops after its P2 line, before "
                                           "its size line (0 values found).");
    }
    readSizeLine(source, 2, line, rawWidth, rawHeight);
    readBlockValues(source, 2, rawWidth, rawHeight, threads, rawValues);
}
