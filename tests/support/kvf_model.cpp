#include "tests/support/kvf_model.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace kvfmodel {
namespace {

const char* const kInvalidSize = "Ombrix:loadkvf:invalidSize";
const char* const kTruncatedFile = "Ombrix:loadkvf:truncatedFile";
const char* const kReadFailed = "Ombrix:loadkvf:readFailed";

struct ModelError {
    std::string identifier;
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// White space, an optional sign and decimal digits from `position` on, as
// strtol reads them. Returns false when there are no digits. Large magnitudes
// stop growing at 10^15, which is enough to see they are out of range.
bool readInteger(const std::string& text, std::size_t& position, long long& value) {
    while (position < text.size() && isSpace(text[position])) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    const std::size_t firstDigit = position;
    long long magnitude = 0;
    while (position < text.size() && isDigit(text[position])) {
        if (magnitude < 1000000000000000LL) {
            magnitude = magnitude * 10 + (text[position] - '0');
        }
        ++position;
    }
    value = negative ? -magnitude : magnitude;
    return position > firstDigit;
}

std::int32_t checkedSize(long long number) {
    if (number < 0 || number > INT_MAX) {
        throw ModelError{kInvalidSize};
    }
    return static_cast<std::int32_t>(number);
}

// "%d %d": each number found sets its size; a size not found keeps its value.
void readSizeLine(const std::string& line, std::int32_t& width, std::int32_t& height) {
    std::size_t position = 0;
    long long number = 0;
    if (!readInteger(line, position, number)) {
        return;
    }
    width = checkedSize(number);
    if (readInteger(line, position, number)) {
        height = checkedSize(number);
    }
    if (static_cast<long long>(width) * height > INT_MAX) {
        throw ModelError{kInvalidSize};
    }
}

bool isMagic(const std::string& line) { return line.size() >= 2 && line[0] == 'P' && line[1] == '2'; }
bool isComment(const std::string& line) { return !line.empty() && line[0] == '#'; }

class LineReader {
public:
    explicit LineReader(const std::string& fileBytes) : lines_(linesOf(fileBytes)) {}

    // The next line, up to its first zero byte.
    bool next(std::string& line) {
        if (index_ == lines_.size()) {
            return false;
        }
        const std::string& whole = lines_[index_++];
        line = whole.substr(0, whole.find('\0'));
        return true;
    }

private:
    std::vector<std::string> lines_;
    std::size_t index_ = 0;
};

std::vector<float> readBlock(LineReader& reader, std::int32_t width, std::int32_t height) {
    std::vector<float> values;
    const long long count = static_cast<long long>(width) * height;
    std::string line;
    for (long long i = 0; i < count; ++i) {
        if (!reader.next(line)) {
            throw ModelError{kTruncatedFile};
        }
        values.push_back(static_cast<float>(valueOfLine(line)));
    }
    return values;
}

Matrix toMatrix(std::int32_t height, std::int32_t width, const std::vector<float>& values) {
    Matrix matrix;
    matrix.isSet = true;
    matrix.rows = static_cast<std::size_t>(height);
    matrix.columns = static_cast<std::size_t>(width);
    if (matrix.rows * matrix.columns > values.size()) {
        throw ModelError{kReadFailed};
    }
    matrix.columnMajor.resize(matrix.rows * matrix.columns);
    for (std::size_t k = 0; k < matrix.columnMajor.size(); ++k) {
        const std::size_t r = k / matrix.columns;
        const std::size_t c = k % matrix.columns;
        matrix.columnMajor[r + c * matrix.rows] = values[k];
    }
    return matrix;
}

}  // namespace

std::vector<std::string> linesOf(const std::string& fileBytes) {
    std::string text;
    for (std::size_t i = 0; i < fileBytes.size(); ++i) {
        const bool crBeforeLf = fileBytes[i] == '\r' && i + 1 < fileBytes.size() && fileBytes[i + 1] == '\n';
        if (!crBeforeLf) {
            text += fileBytes[i];
        }
    }
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position < text.size()) {
        // A line takes at most 1023 characters, its newline included, so the
        // newline is looked for only that far.
        const std::size_t limit = std::min(text.size(), position + 1023);
        const std::size_t newline = text.substr(position, limit - position).find('\n');
        const std::size_t length = newline == std::string::npos ? limit - position : newline + 1;
        lines.push_back(text.substr(position, length));
        position += length;
    }
    return lines;
}

int valueOfLine(const std::string& line) {
    std::size_t position = 0;
    long long value = 0;
    if (!readInteger(line, position, value)) {
        return 0;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

Outcome loadKvfBytes(const std::string& fileBytes) {
    Outcome outcome;
    LineReader reader(fileBytes);
    std::string line;
    if (!reader.next(line) || !isMagic(line)) {
        outcome.printed = "Not a valid KVF file\n";
        return outcome;
    }
    std::vector<std::string> comments;
    bool haveLine = reader.next(line);
    while (haveLine && isComment(line)) {
        comments.push_back(line);
        haveLine = reader.next(line);
    }
    if (!haveLine) {
        return outcome;  // no size line: no values, nothing filled
    }
    try {
        std::int32_t width = 0;
        std::int32_t height = 0;
        readSizeLine(line, width, height);
        const std::vector<float> imageValues = readBlock(reader, width, height);

        std::int32_t rawWidth = 0;
        std::int32_t rawHeight = 0;
        std::vector<float> rawValues;
        if (reader.next(line) && isMagic(line)) {
            rawWidth = width;
            rawHeight = height;
            if (!reader.next(line)) {
                throw ModelError{kTruncatedFile};
            }
            readSizeLine(line, rawWidth, rawHeight);
            rawValues = readBlock(reader, rawWidth, rawHeight);
        }

        if (imageValues.empty() || comments.empty()) {
            return outcome;
        }
        outcome.hasComment = true;
        for (const std::string& comment : comments) {
            outcome.commentCells.push_back(comment.substr(1));
        }
        outcome.image = toMatrix(height, width, imageValues);
        if (static_cast<long long>(rawWidth) * rawHeight == static_cast<long long>(rawValues.size())) {
            outcome.raw = toMatrix(rawHeight, rawWidth, rawValues);
        }
    } catch (const ModelError& error) {
        Outcome failed;
        failed.printed = outcome.printed;
        failed.errorIdentifier = error.identifier;
        return failed;
    }
    return outcome;
}

}  // namespace kvfmodel
