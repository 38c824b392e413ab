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

namespace {

constexpr const char* kInvalidSize = "Ombrix:loadkvf:invalidSize";
constexpr const char* kTruncatedFile = "Ombrix:loadkvf:truncatedFile";
constexpr const char* kReadFailed = "Ombrix:loadkvf:readFailed";

// Characters one read takes: a 1024-byte line buffer less its terminating zero.
constexpr std::size_t kLineCapacity = 1023;
// Raw bytes that decide where a line ends: up to 1022 characters, a CR, the LF.
constexpr std::size_t kLineLookahead = kLineCapacity + 1;
constexpr std::size_t kReadBlockSize = std::size_t{1} << 20;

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
    std::vector<char> buffer;
    std::size_t begin = 0;  // first unread byte in buffer
    std::size_t end = 0;    // one past the last byte read into buffer
    std::uint64_t bytesRead = 0;
    bool atEnd = false;
};

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

void refill(LineSource& source) {
    const std::size_t unread = source.end - source.begin;
    std::memmove(source.buffer.data(), source.buffer.data() + source.begin, unread);
    source.begin = 0;
    source.end = unread;
    const std::size_t wanted = source.buffer.size() - unread;
    const std::size_t got = std::fread(source.buffer.data() + unread, 1, wanted, source.file);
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

// Returns false at the end of the file, when no character is left.
bool readLine(LineSource& source, Line& line) {
    ensureLookahead(source);
    const std::size_t available = source.end - source.begin;
    if (available == 0) {
        return false;
    }
    const char* start = source.buffer.data() + source.begin;
    const std::size_t window = std::min(available, kLineLookahead);
    if (const void* found = std::memchr(start, '\n', window)) {
        const std::size_t rawLength = static_cast<std::size_t>(static_cast<const char*>(found) - start);
        std::size_t length = rawLength;
        if (length > 0 && start[length - 1] == '\r') {
            --length;
        }
        if (length < kLineCapacity) {  // the characters and the newline fit
            line = Line{start, length, true};
            source.begin += rawLength + 1;
            return true;
        }
    }
    // No newline fits: the line is taken in pieces of at most 1023 characters.
    const std::size_t length = std::min(available, kLineCapacity);
    line = Line{start, length, false};
    source.begin += length;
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

// The common value line, read without cutting it out first: an optional "-",
// one to nine digits (no saturation needed), then LF or CRLF. Returns false,
// consuming nothing, for any other line; readLine and valueOfLine take it.
bool readPlainValueLine(LineSource& source, float& value) {
    constexpr std::ptrdiff_t kMostDigits = 9;
    ensureLookahead(source);
    const char* start = source.buffer.data() + source.begin;
    const char* end = source.buffer.data() + source.end;
    const char* position = start;
    const bool negative = position != end && *position == '-';
    if (negative) {
        ++position;
    }
    const char* digitsBegin = position;
    std::int32_t magnitude = 0;
    while (position != end && isDigit(*position) && position - digitsBegin < kMostDigits) {
        magnitude = magnitude * 10 + (*position - '0');
        ++position;
    }
    if (position == digitsBegin || position == end) {
        return false;
    }
    if (*position == '\r' && position + 1 != end && position[1] == '\n') {
        ++position;
    } else if (*position != '\n') {
        return false;
    }
    value = static_cast<float>(negative ? -magnitude : magnitude);
    source.begin += static_cast<std::size_t>(position - start) + 1;
    return true;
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

void readBlockValues(LineSource& source, int block, std::int32_t width, std::int32_t height,
                     std::vector<float>& values) {
    const std::uint64_t count = static_cast<std::uint64_t>(std::int64_t{width} * height);
    // Every line takes at least one byte: reserve only what the file can hold,
    // so a size line that claims far more than the file has costs no memory.
    const std::optional<std::uint64_t> left = bytesLeft(source);
    if (left && *left >= count) {
        values.reserve(count);
    }
    Line line;
    float value = 0.0f;
    while (values.size() < count) {
        if (readPlainValueLine(source, value)) {
            values.push_back(value);
        } else if (readLine(source, line)) {
            values.push_back(valueOfLine(line));
        } else {
            break;
        }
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
    const FileKind kind = kindOfFile(fileName);
    if (kind.isFolder) {
        return;
    }
    const FileHandle file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        return;
    }
    LineSource source{file.get(), fileName, kind.regularFileSize, std::vector<char>(readBufferSize(kind))};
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
    readBlockValues(source, 1, width, height, imageValues);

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
    readBlockValues(source, 2, rawWidth, rawHeight, rawValues);
}
