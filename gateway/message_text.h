// File names in failure messages.
#ifndef LOADKVF_GATEWAY_MESSAGE_TEXT_H
#define LOADKVF_GATEWAY_MESSAGE_TEXT_H

#include <cstddef>
#include <string>

// The most bytes a file name takes in a message: enough for any real path
// to show, small enough that a message always ends with its reason.
constexpr std::size_t kMostFileNameBytesInMessage = 1000;

// The file name in double quotes, for a message. A longer name keeps its
// start and its file part (from the last '/' or '\\' on), with "..." between;
// it is cut only between whole UTF-8 characters.
std::string quotedFileName(const std::string& fileName);

#endif  // LOADKVF_GATEWAY_MESSAGE_TEXT_H
