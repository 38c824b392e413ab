#include "gateway/failure_text.h"

#include <algorithm>

#include "reader/message_text.h"

namespace {

std::string invalidSize(const ReadFailure& failure, const std::string& fileName, const std::string& detail) {
    return "Invalid size in block " + std::to_string(failure.block) + " of " + quotedFileName(fileName) + ": " +
           detail + ".";
}

std::string sizeNumber(const ReadFailure& failure) {
    return std::string(failure.sizeName) + " " + failure.sizeText;
}

// "The KVF file "x.kvf" needs 200000000 bytes for its 5000-by-5000 image; out of memory."
std::string blockOutOfMemory(const ReadFailure& failure, const std::string& fileName) {
    if (failure.block == 0) {
        return "Out of memory while reading the KVF file " + quotedFileName(fileName) + ".";
    }
    const std::uint64_t bytes = std::uint64_t{8} * static_cast<std::uint64_t>(std::max(failure.width, 0)) *
                                static_cast<std::uint64_t>(std::max(failure.height, 0));
    return "The KVF file " + quotedFileName(fileName) + " needs " + std::to_string(bytes) + " bytes for its " +
           std::to_string(failure.height) + "-by-" + std::to_string(failure.width) +
           (failure.block == 1 ? " image" : " second block") + "; out of memory.";
}

using MessageOf = std::string (*)(const ReadFailure& failure, const std::string& fileName);

struct FailureText {
    ReadFailureKind kind;
    const char* identifier;
    MessageOf message;
};

constexpr const char* kInvalidSize = "Ombrix:loadkvf:invalidSize";
constexpr const char* kTruncatedFile = "Ombrix:loadkvf:truncatedFile";
constexpr const char* kReadFailed = "Ombrix:loadkvf:readFailed";
constexpr const char* kOutOfMemory = "Ombrix:loadkvf:outOfMemory";
constexpr const char* kInvalidFileName = "Ombrix:loadkvf:invalidFileName";
constexpr const char* kTooManyOpenFiles = "Ombrix:loadkvf:tooManyOpenFiles";

const FailureText kFailureTexts[] = {
    {ReadFailureKind::SizeBelowZero, kInvalidSize,
     [](const ReadFailure& f, const std::string& name) { return invalidSize(f, name, sizeNumber(f) + " is below 0"); }},
    {ReadFailureKind::SizeOutside32Bits, kInvalidSize,
     [](const ReadFailure& f, const std::string& name) {
         return invalidSize(f, name, sizeNumber(f) + " is outside the 32-bit range");
     }},
    {ReadFailureKind::TooManyValues, kInvalidSize,
     [](const ReadFailure& f, const std::string& name) {
         return invalidSize(f, name, "width " + std::to_string(f.width) + " by height " + std::to_string(f.height) +
                                         " is more than 2147483647 values");
     }},
    {ReadFailureKind::EndsInBlock, kTruncatedFile,
     [](const ReadFailure& f, const std::string& name) {
         return "The file " + quotedFileName(name) + " ends early: block " + std::to_string(f.block) + " holds " +
                std::to_string(f.found) + " of " + std::to_string(f.expected) + " values.";
     }},
    {ReadFailureKind::EndsAfterMagic, kTruncatedFile,
     [](const ReadFailure&, const std::string& name) {
         return "The file " + quotedFileName(name) +
                " ends early: block 2 stops after its P2 line, before its size line (0 values found).";
     }},
    {ReadFailureKind::ReadFailed, kReadFailed,
     [](const ReadFailure&, const std::string& name) { return "Reading the file " + quotedFileName(name) + " failed."; }},
    {ReadFailureKind::NotOpenedAgain, kReadFailed,
     [](const ReadFailure&, const std::string& name) {
         return "The file " + quotedFileName(name) + " could not be opened again to read on.";
     }},
    {ReadFailureKind::FileChanged, kReadFailed,
     [](const ReadFailure&, const std::string& name) {
         return "The file " + quotedFileName(name) + " changed while it was read.";
     }},
    {ReadFailureKind::NoFileDescriptor, kTooManyOpenFiles,
     [](const ReadFailure&, const std::string& name) {
         return "The file " + quotedFileName(name) +
                " cannot be opened: no file descriptor is free (too many open files); close some files and try again.";
     }},
    {ReadFailureKind::OutOfMemory, kOutOfMemory, blockOutOfMemory},
    {ReadFailureKind::CommentsTooMany, kReadFailed,
     [](const ReadFailure&, const std::string& name) {
         return "The KVF file " + quotedFileName(name) + " has too many comment lines for one cell array.";
     }},
    {ReadFailureKind::FileNameUnreadable, kInvalidFileName,
     [](const ReadFailure&, const std::string&) { return std::string("The file name could not be read."); }},
    {ReadFailureKind::FileNameTooLong, kInvalidFileName,
     [](const ReadFailure&, const std::string&) { return std::string("The file name is too long."); }},
    {ReadFailureKind::FileNameIncomplete, kInvalidFileName,
     [](const ReadFailure&, const std::string&) { return std::string("The file name could not be copied whole."); }},
    {ReadFailureKind::Unexpected, kReadFailed,
     [](const ReadFailure& f, const std::string&) { return std::string(f.detail); }},
};

const FailureText& textOf(const ReadFailure& failure) {
    for (const FailureText& text : kFailureTexts) {
        if (text.kind == failure.kind) {
            return text;
        }
    }
    return kFailureTexts[sizeof kFailureTexts / sizeof kFailureTexts[0] - 1];  // Unexpected
}

}  // namespace

const char* identifierOf(const ReadFailure& failure) { return textOf(failure).identifier; }

std::string messageOf(const ReadFailure& failure, const std::string& fileName) {
    return textOf(failure).message(failure, fileName);
}
