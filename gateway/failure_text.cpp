#include "gateway/failure_text.h"

#include <algorithm>
#include <variant>

#include "gateway/message_text.h"

namespace {

// The facts a message is made of.
struct FailureFacts {
    EntryPoint entry;
    const ReadFailure& read;  // the reader's facts (a plain failure for the gateway's own)
    const std::string& fileName;
};

using MessageOf = std::string (*)(const FailureFacts& facts);

// A failure's identifier under each function; nullptr where that function
// never fails so.
struct Identifiers {
    const char* loadkvf;
    const char* kvfinfo;
};

// Every identifier, once.
constexpr Identifiers kInvalidSize = {"Ombrix:loadkvf:invalidSize", "Ombrix:kvfinfo:invalidSize"};
constexpr Identifiers kTruncatedFile = {"Ombrix:loadkvf:truncatedFile", "Ombrix:kvfinfo:truncatedFile"};
constexpr Identifiers kReadFailed = {"Ombrix:loadkvf:readFailed", "Ombrix:kvfinfo:readFailed"};
constexpr Identifiers kOutOfMemory = {"Ombrix:loadkvf:outOfMemory", "Ombrix:kvfinfo:outOfMemory"};
constexpr Identifiers kTooManyOpenFiles = {"Ombrix:loadkvf:tooManyOpenFiles", "Ombrix:kvfinfo:tooManyOpenFiles"};
constexpr Identifiers kInvalidFileName = {"Ombrix:loadkvf:invalidFileName", "Ombrix:kvfinfo:invalidFileName"};
// loadkvf's argument errors keep the identifiers it has always raised.
constexpr Identifiers kInvalidNumInputs = {"Ombrix:transform:invalidNumInputs", "Ombrix:kvfinfo:invalidNumInputs"};
constexpr Identifiers kMaxLhs = {"MATLAB:transform:maxlhs", "Ombrix:kvfinfo:maxlhs"};
constexpr Identifiers kInvalidInput = {"Ombrix:transform:invalidInput", kInvalidFileName.kvfinfo};
// loadkvf gives the empty result for a file it cannot open or that is not KVF.
constexpr Identifiers kFileNotFound = {nullptr, "Ombrix:kvfinfo:fileNotFound"};
constexpr Identifiers kIsFolder = {nullptr, "Ombrix:kvfinfo:isFolder"};
constexpr Identifiers kNotKvfFile = {nullptr, "Ombrix:kvfinfo:notKvfFile"};

std::string quoted(const FailureFacts& facts) { return quotedFileName(facts.fileName); }

std::string invalidSize(const FailureFacts& facts, const std::string& detail) {
    return "Invalid size in block " + std::to_string(facts.read.block) + " of " + quoted(facts) + ": " + detail + ".";
}

std::string sizeNumber(const ReadFailure& failure) {
    return std::string(failure.sizeName) + " " + failure.sizeText;
}

// "The KVF file "x.kvf" needs 200000000 bytes for its 5000-by-5000 image; out of memory."
std::string outOfMemory(const FailureFacts& facts) {
    const ReadFailure& failure = facts.read;
    if (failure.block == 0) {
        return "Out of memory while reading the KVF file " + quoted(facts) + ".";
    }
    const std::uint64_t bytes = std::uint64_t{8} * static_cast<std::uint64_t>(std::max(failure.width, 0)) *
                                static_cast<std::uint64_t>(std::max(failure.height, 0));
    return "The KVF file " + quoted(facts) + " needs " + std::to_string(bytes) + " bytes for its " +
           std::to_string(failure.height) + "-by-" + std::to_string(failure.width) +
           (failure.block == 1 ? " image" : " second block") + "; out of memory.";
}

std::string text(const char* fixed) { return std::string(fixed); }

bool isLoadkvf(const FailureFacts& facts) { return facts.entry == EntryPoint::Loadkvf; }

struct FailureRow {
    std::variant<ReadFailureKind, CallFailure> failure;
    const Identifiers& identifiers;
    MessageOf message;
};

// Every failure of every entry point: its identifiers and its message.
const FailureRow kFailures[] = {
    {ReadFailureKind::SizeBelowZero, kInvalidSize,
     [](const FailureFacts& f) { return invalidSize(f, sizeNumber(f.read) + " is below 0"); }},
    {ReadFailureKind::SizeOutside32Bits, kInvalidSize,
     [](const FailureFacts& f) { return invalidSize(f, sizeNumber(f.read) + " is outside the 32-bit range"); }},
    {ReadFailureKind::TooManyValues, kInvalidSize,
     [](const FailureFacts& f) {
         return invalidSize(f, "width " + std::to_string(f.read.width) + " by height " +
                                   std::to_string(f.read.height) + " is more than 2147483647 values");
     }},
    {ReadFailureKind::EndsInBlock, kTruncatedFile,
     [](const FailureFacts& f) {
         return "The file " + quoted(f) + " ends early: block " + std::to_string(f.read.block) + " holds " +
                std::to_string(f.read.found) + " of " + std::to_string(f.read.expected) + " values.";
     }},
    {ReadFailureKind::EndsAfterMagic, kTruncatedFile,
     [](const FailureFacts& f) {
         return "The file " + quoted(f) + " ends early: block 2 stops after its P2 line, before its size line (0 values found).";
     }},
    {ReadFailureKind::ReadFailed, kReadFailed,
     [](const FailureFacts& f) { return "Reading the file " + quoted(f) + " failed."; }},
    {ReadFailureKind::NotOpenedAgain, kReadFailed,
     [](const FailureFacts& f) { return "The file " + quoted(f) + " could not be opened again to read on."; }},
    {ReadFailureKind::FileChanged, kReadFailed,
     [](const FailureFacts& f) { return "The file " + quoted(f) + " changed while it was read."; }},
    {ReadFailureKind::CountsDiffer, kReadFailed,
     [](const FailureFacts& f) {
         return "Reading the file " + quoted(f) + " failed: its value lines were counted and converted differently.";
     }},
    {ReadFailureKind::NoFileDescriptor, kTooManyOpenFiles,
     [](const FailureFacts& f) {
         return "The file " + quoted(f) +
                " cannot be opened: no file descriptor is free (too many open files); close some files and try again.";
     }},
    {ReadFailureKind::OutOfMemory, kOutOfMemory, outOfMemory},
    {ReadFailureKind::CommentsTooMany, kReadFailed,
     [](const FailureFacts& f) { return "The KVF file " + quoted(f) + " has too many comment lines for one cell array."; }},
    {ReadFailureKind::Unexpected, kReadFailed, [](const FailureFacts& f) { return std::string(f.read.detail); }},
    {CallFailure::WrongInputCount, kInvalidNumInputs,
     [](const FailureFacts& f) { return text(isLoadkvf(f) ? "One input required." : "One input required: the name of a KVF file."); }},
    {CallFailure::TooManyOutputs, kMaxLhs, [](const FailureFacts&) { return text("Too many output arguments."); }},
    {CallFailure::NameNotText, kInvalidInput,
     [](const FailureFacts& f) {
         return text(isLoadkvf(f) ? "String is required." : "The file name must be a char vector or a string scalar.");
     }},
    {CallFailure::FileNameUnreadable, kInvalidFileName,
     [](const FailureFacts&) { return text("The file name could not be read."); }},
    {CallFailure::FileNameTooLong, kInvalidFileName, [](const FailureFacts&) { return text("The file name is too long."); }},
    {CallFailure::FileNameIncomplete, kInvalidFileName,
     [](const FailureFacts&) { return text("The file name could not be copied whole."); }},
    {CallFailure::FileNotFound, kFileNotFound,
     [](const FailureFacts& f) {
         return "The file " + quoted(f) + " cannot be opened: it does not exist or may not be read.";
     }},
    {CallFailure::IsFolder, kIsFolder, [](const FailureFacts& f) { return quoted(f) + " is a folder, not a KVF file."; }},
    {CallFailure::NotKvfFile, kNotKvfFile,
     [](const FailureFacts& f) {
         return "The file " + quoted(f) + " is not a KVF file: its first line does not begin with P2.";
     }},
};

// A row for each kind of either enum (each ends with the kind named here).
constexpr std::size_t kFailureKinds =
    static_cast<std::size_t>(ReadFailureKind::Unexpected) + 1 + static_cast<std::size_t>(CallFailure::NotKvfFile) + 1;
static_assert(sizeof kFailures / sizeof kFailures[0] == kFailureKinds, "a row for every failure");

template <typename Kind>
const FailureRow& rowOf(Kind kind) {
    for (const FailureRow& row : kFailures) {
        if (row.failure == std::variant<ReadFailureKind, CallFailure>(kind)) {
            return row;
        }
    }
    return rowOf(ReadFailureKind::Unexpected);
}

const char* identifierIn(const FailureRow& row, EntryPoint entry) {
    const char* identifier = entry == EntryPoint::Loadkvf ? row.identifiers.loadkvf : row.identifiers.kvfinfo;
    return identifier != nullptr ? identifier : identifierIn(rowOf(ReadFailureKind::Unexpected), entry);
}

}  // namespace

const char* const kOutOfMemoryWithoutMessage = "Out of memory while reading the KVF file.";

const char* identifierOf(EntryPoint entry, const ReadFailure& failure) {
    return identifierIn(rowOf(failure.kind), entry);
}

const char* identifierOf(EntryPoint entry, CallFailure failure) { return identifierIn(rowOf(failure), entry); }

std::string messageOf(EntryPoint entry, const ReadFailure& failure, const std::string& fileName) {
    return rowOf(failure.kind).message(FailureFacts{entry, failure, fileName});
}

std::string messageOf(EntryPoint entry, CallFailure failure, const std::string& fileName) {
    const ReadFailure noFacts;
    return rowOf(failure).message(FailureFacts{entry, noFacts, fileName});
}
