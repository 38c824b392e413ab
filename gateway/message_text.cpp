#include "gateway/message_text.h"

#include <algorithm>

namespace {

bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The largest cut at or below `position` that does not split a UTF-8 character.
std::size_t characterBoundaryAtOrBelow(const std::string& text, std::size_t position) {
    while (position > 0 && position < text.size() && isUtf8Continuation(text[position])) {
        --position;
    }
    return position;
}

// The smallest cut at or above `position` that does not split a UTF-8 character.
std::size_t characterBoundaryAtOrAbove(const std::string& text, std::size_t position) {
    while (position < text.size() && isUtf8Continuation(text[position])) {
        ++position;
    }
    return position;
}

std::string shortenedInTheMiddle(const std::string& fileName) {
    constexpr std::size_t kBudget = kMostFileNameBytesInMessage - 3;  // less the "..."
    const std::size_t separator = fileName.find_last_of("/\\");
    const std::size_t filePart = separator == std::string::npos ? 0 : separator;
    // The file part (with its separator) is kept whole unless it alone is
    // long; then its last two thirds of the budget are kept.
    const std::size_t tailBytes = std::min(fileName.size() - filePart, kBudget * 2 / 3);
    const std::size_t tailStart = characterBoundaryAtOrAbove(fileName, fileName.size() - tailBytes);
    const std::size_t headEnd = characterBoundaryAtOrBelow(fileName, kBudget - (fileName.size() - tailStart));
    return fileName.substr(0, headEnd) + "..." + fileName.substr(tailStart);
}

}  // namespace

std::string quotedFileName(const std::string& fileName) {
    const std::string shown =
        fileName.size() <= kMostFileNameBytesInMessage ? fileName : shortenedInTheMiddle(fileName);
    return "\"" + shown + "\"";
}
