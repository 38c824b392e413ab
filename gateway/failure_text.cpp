#include "gateway/failure_text.h"

#include <algorithm>
#include <variant>

#include "gateway/message_text.h"
#include "gateway/module_host.h"

namespace {

// The facts a message is made of.
struct FailureFacts {
    EntryPoint entry;
    const ReadFailure& read;    // the reader's facts (a plain failure for the others)
    const CallFacts& call;      // the gateway's own
    const WriteFailure& write;  // the writer's
    const std::string& fileName;
};

using MessageOf = std::string (*)(const FailureFacts& facts);

// A failure's identifier under each function; nullptr where that function
// never fails so.
struct Identifiers {
    const char* loadkvf;
    const char* kvfinfo;
    const char* writekvf;
};

// Every identifier, once.
constexpr Identifiers kInvalidSize = {"Ombrix:loadkvf:invalidSize", "Ombrix:kvfinfo:invalidSize", nullptr};
constexpr Identifiers kTruncatedFile = {"Ombrix:loadkvf:truncatedFile", "Ombrix:kvfinfo:truncatedFile", nullptr};
constexpr Identifiers kReadFailed = {"Ombrix:loadkvf:readFailed", "Ombrix:kvfinfo:readFailed", nullptr};
constexpr Identifiers kOutOfMemory = {"Ombrix:loadkvf:outOfMemory", "Ombrix:kvfinfo:outOfMemory",
                                      "Ombrix:writekvf:outOfMemory"};
constexpr Identifiers kTooManyOpenFiles = {"Ombrix:loadkvf:tooManyOpenFiles", "Ombrix:kvfinfo:tooManyOpenFiles",
                                           nullptr};
constexpr Identifiers kInvalidFileName = {"Ombrix:loadkvf:invalidFileName", "Ombrix:kvfinfo:invalidFileName",
                                          "Ombrix:writekvf:invalidFileName"};
// loadkvf's argument errors keep the identifiers it has always raised;
// writekvf counts its inputs and outputs in the host's own words, as the
// host counts an M-file's.
#if defined(LOADKVF_HOST_WORDS_OF_OCTAVE)
constexpr const char* kHostsTooManyInputs = "Octave:invalid-fun-call";
constexpr const char* kHostsTooManyOutputs = kHostsTooManyInputs;
#else
constexpr const char* kHostsTooManyInputs = "MATLAB:TooManyInputs";
constexpr const char* kHostsTooManyOutputs = "MATLAB:TooManyOutputs";
#endif
constexpr Identifiers kInvalidNumInputs = {"Ombrix:transform:invalidNumInputs", "Ombrix:kvfinfo:invalidNumInputs",
                                           "Ombrix:writekvf:invalidNumInputs"};
constexpr Identifiers kTooManyOutputs = {"MATLAB:transform:maxlhs", "Ombrix:kvfinfo:maxlhs",
                                         kHostsTooManyOutputs};
constexpr Identifiers kTooManyInputs = {nullptr, nullptr, kHostsTooManyInputs};
constexpr Identifiers kInvalidInput = {"Ombrix:transform:invalidInput", kInvalidFileName.kvfinfo,
                                       kInvalidFileName.writekvf};
// loadkvf gives the empty result for a file it cannot open or that is not KVF.
constexpr Identifiers kFileNotFound = {nullptr, "Ombrix:kvfinfo:fileNotFound", nullptr};
constexpr Identifiers kIsFolder = {nullptr, "Ombrix:kvfinfo:isFolder", nullptr};
constexpr Identifiers kNotKvfFile = {nullptr, "Ombrix:kvfinfo:notKvfFile", nullptr};
// writekvf's inputs and its file.
constexpr Identifiers kInvalidValues = {nullptr, nullptr, "Ombrix:writekvf:invalidValues"};
constexpr Identifiers kTooManyValues = {nullptr, nullptr, "Ombrix:writekvf:tooManyValues"};
constexpr Identifiers kNotIntegers = {nullptr, nullptr, "Ombrix:writekvf:notIntegers"};
constexpr Identifiers kOutOfRange = {nullptr, nullptr, "Ombrix:writekvf:outOfRange"};
constexpr Identifiers kEmptyImage = {nullptr, nullptr, "Ombrix:writekvf:emptyImage"};
constexpr Identifiers kInvalidComment = {nullptr, nullptr, "Ombrix:writekvf:invalidComment"};
constexpr Identifiers kCommentLineBreak = {nullptr, nullptr, "Ombrix:writekvf:commentLineBreak"};
constexpr Identifiers kCommentZeroChar = {nullptr, nullptr, "Ombrix:writekvf:commentZeroChar"};
constexpr Identifiers kCommentEncoding = {nullptr, nullptr, "Ombrix:writekvf:commentEncoding"};
constexpr Identifiers kCommentTooLong = {nullptr, nullptr, "Ombrix:writekvf:commentTooLong"};
constexpr Identifiers kCannotWrite = {nullptr, nullptr, "Ombrix:writekvf:cannotWrite"};
constexpr Identifiers kReadOnlyFile = {nullptr, nullptr, "Ombrix:writekvf:readOnlyFile"};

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

// The text of an entry's failure that each function words its own way.
std::string byEntry(const FailureFacts& facts, const char* loadkvf, const char* kvfinfo, const char* writekvf) {
    return text(facts.entry == EntryPoint::Loadkvf ? loadkvf : facts.entry == EntryPoint::Kvfinfo ? kvfinfo : writekvf);
}

std::string argument(const FailureFacts& facts) { return facts.call.argument; }

std::string comment(const FailureFacts& facts) { return "comment " + std::to_string(facts.call.number); }

std::string hostsConversionFailed(const FailureFacts& facts) {
    return "the host's " + argument(facts) + " of an input failed.";
}

// writekvf names the file as the caller gave it.
std::string cannotWrite(const FailureFacts& facts, const std::string& why) {
    return "cannot write " + facts.fileName + ": " + why;
}

std::string systemReason(const FailureFacts& facts) {
    return facts.write.reason.empty() ? "the system gave no reason" : facts.write.reason;
}

using FailureKey = std::variant<ReadFailureKind, CallFailure, WriteFailureKind>;

struct FailureRow {
    FailureKey failure;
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
     [](const FailureFacts& f) {
         return byEntry(f, "One input required.", "One input required: the name of a KVF file.",
                        "writekvf needs at least fileName and image.");
     }},
    {CallFailure::TooManyOutputs, kTooManyOutputs,
     [](const FailureFacts& f) {
#if defined(LOADKVF_HOST_WORDS_OF_OCTAVE)
         return byEntry(f, "Too many output arguments.", "Too many output arguments.",
                        "function called with too many outputs");
#else
         return byEntry(f, "Too many output arguments.", "Too many output arguments.", "Too many output arguments.");
#endif
     }},
    {CallFailure::NameNotText, kInvalidInput,
     [](const FailureFacts& f) {
         return byEntry(f, "String is required.", "The file name must be a char vector or a string scalar.",
                        "fileName must be a non-empty char row vector.");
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
    {CallFailure::TooManyInputs, kTooManyInputs,
     [](const FailureFacts&) {
#if defined(LOADKVF_HOST_WORDS_OF_OCTAVE)
         return text("function called with too many inputs");
#else
         return text("Too many input arguments.");
#endif
     }},
    {CallFailure::FileNameConversionFailed, kInvalidFileName, hostsConversionFailed},
    {CallFailure::FileNameAfterImage, kInvalidFileName,
     [](const FailureFacts&) {
         return text("the file name comes first: writekvf(fileName, image, ...), not imwrite's order (image, fileName).");
     }},
    {CallFailure::FileNameNotWhole, kInvalidFileName,
     [](const FailureFacts&) { return text("fileName could not be passed on whole."); }},
    {CallFailure::ValuesInThreePlanes, kInvalidValues,
     [](const FailureFacts& f) {
         return argument(f) + " has 3 planes, as an RGB image has: a KVF file holds one channel. Write one plane (" +
                argument(f) + "(:, :, 1)) or a gray image (rgb2gray).";
     }},
    {CallFailure::ValuesNotAMatrix, kInvalidValues,
     [](const FailureFacts& f) { return argument(f) + " must be a real 2-D numeric or logical matrix."; }},
    {CallFailure::ValuesTooMany, kTooManyValues,
     [](const FailureFacts& f) { return argument(f) + " has more than 2147483647 values, more than a KVF block holds."; }},
    {CallFailure::ValuesConversionFailed, kInvalidValues, hostsConversionFailed},
    {CallFailure::ValuesNotIntegers, kNotIntegers,
     [](const FailureFacts& f) {
         return argument(f) +
                " must hold integers only (no fractions, NaN or Inf): round them (round) or scale them to integers "
                "(im2uint8 makes 0 to 255 of an image of 0 to 1).";
     }},
    {CallFailure::ValuesOutOfRange, kOutOfRange,
     [](const FailureFacts& f) { return argument(f) + " holds a value outside -2147483648 to 2147483647."; }},
    {CallFailure::ImageEmpty, kEmptyImage,
     [](const FailureFacts&) { return text("image has no values: loadkvf reads such a file as empty."); }},
    {CallFailure::CommentsConversionFailed, kInvalidComment, hostsConversionFailed},
    {CallFailure::CommentsNotText, kInvalidComment,
     [](const FailureFacts&) { return text("comment must be a cell array of char row vectors, or a char row vector."); }},
    {CallFailure::CommentsTooMany, kInvalidComment,
     [](const FailureFacts&) { return text("comment holds more comments than a call takes."); }},
    {CallFailure::CommentNotText, kInvalidComment,
     [](const FailureFacts& f) { return comment(f) + " is not a char row vector."; }},
    {CallFailure::CommentHoldsNewline, kCommentLineBreak,
     [](const FailureFacts& f) {
         return comment(f) + " holds a newline before its end: it would read back as several lines.";
     }},
    {CallFailure::CommentEndsInReturn, kCommentLineBreak,
     [](const FailureFacts& f) {
         return comment(f) + " ends in a carriage return, which loadkvf takes as part of the line end.";
     }},
    {CallFailure::CommentHoldsZero, kCommentZeroChar,
     [](const FailureFacts& f) { return comment(f) + " holds a zero character, where loadkvf ends the line's text."; }},
    {CallFailure::CommentNotEncodable, kCommentEncoding,
     [](const FailureFacts& f) {
         return comment(f) +
                " holds a character that the user default encoding lacks, so loadkvf could not give it back in this "
                "MATLAB.";
     }},
    {CallFailure::CommentTooLong, kCommentTooLong,
     [](const FailureFacts& f) {
         return comment(f) +
                " is longer than a line holds: '#', its text and the newline must fit in 1023 bytes.";
     }},
    {CallFailure::InputsOutOfMemory, kOutOfMemory,
     [](const FailureFacts&) { return text("Out of memory while taking the inputs of writekvf."); }},
    {WriteFailureKind::TooManyLinks, kCannotWrite,
     [](const FailureFacts& f) { return cannotWrite(f, "too many symbolic links"); }},
    {WriteFailureKind::IsFolder, kCannotWrite, [](const FailureFacts& f) { return cannotWrite(f, "it is a folder"); }},
    {WriteFailureKind::ReadOnlyFile, kReadOnlyFile,
     [](const FailureFacts& f) { return cannotWrite(f, "it may not be written (" + systemReason(f) + ")"); }},
    {WriteFailureKind::FolderMissing, kCannotWrite,
     [](const FailureFacts& f) { return cannotWrite(f, "its folder " + f.write.folder + " does not exist"); }},
    {WriteFailureKind::FolderNotWritable, kCannotWrite,
     [](const FailureFacts& f) {
         return cannotWrite(f, systemReason(f) + " (writekvf writes a temporary file in the folder " + f.write.folder +
                                   " and renames it, so the folder must be writable)");
     }},
    {WriteFailureKind::WriteFailed, kCannotWrite,
     [](const FailureFacts& f) { return cannotWrite(f, "writing it failed (" + systemReason(f) + ")"); }},
    {WriteFailureKind::RenameFailed, kCannotWrite, [](const FailureFacts& f) { return cannotWrite(f, systemReason(f)); }},
    {WriteFailureKind::OutOfMemory, kOutOfMemory,
     [](const FailureFacts& f) { return "Out of memory while writing " + f.fileName + "."; }},
};

// A row for each kind of the three enums (each ends with the kind named
// here; WriteFailureKind::None is no failure).
constexpr std::size_t kFailureKinds = static_cast<std::size_t>(ReadFailureKind::Unexpected) + 1 +
                                      static_cast<std::size_t>(CallFailure::InputsOutOfMemory) + 1 +
                                      static_cast<std::size_t>(WriteFailureKind::OutOfMemory);
static_assert(sizeof kFailures / sizeof kFailures[0] == kFailureKinds, "a row for every failure");

template <typename Kind>
const FailureRow& rowOf(Kind kind) {
    for (const FailureRow& row : kFailures) {
        if (row.failure == FailureKey(kind)) {
            return row;
        }
    }
    return rowOf(ReadFailureKind::Unexpected);
}

const char* identifierIn(const FailureRow& row, EntryPoint entry) {
    const Identifiers& ids = row.identifiers;
    const char* identifier = entry == EntryPoint::Loadkvf   ? ids.loadkvf
                             : entry == EntryPoint::Kvfinfo ? ids.kvfinfo
                                                            : ids.writekvf;
    if (identifier != nullptr) {
        return identifier;
    }
    // A failure the function never raises: its most general identifier.
    return entry == EntryPoint::Loadkvf ? kReadFailed.loadkvf
           : entry == EntryPoint::Kvfinfo ? kReadFailed.kvfinfo
                                          : kCannotWrite.writekvf;
}

std::string messageIn(const FailureRow& row, EntryPoint entry, const ReadFailure& read, const CallFacts& call,
                      const WriteFailure& write, const std::string& fileName) {
    return row.message(FailureFacts{entry, read, call, write, fileName});
}

}  // namespace

const char* outOfMemoryWithoutMessage(EntryPoint entry) {
    return entry == EntryPoint::Writekvf ? "Out of memory in writekvf." : "Out of memory while reading the KVF file.";
}

const char* identifierOf(EntryPoint entry, const ReadFailure& failure) {
    return identifierIn(rowOf(failure.kind), entry);
}

const char* identifierOf(EntryPoint entry, CallFailure failure) { return identifierIn(rowOf(failure), entry); }

const char* identifierOf(EntryPoint entry, const WriteFailure& failure) {
    return identifierIn(rowOf(failure.kind), entry);
}

std::string messageOf(EntryPoint entry, const ReadFailure& failure, const std::string& fileName) {
    return messageIn(rowOf(failure.kind), entry, failure, CallFacts{}, WriteFailure{}, fileName);
}

std::string messageOf(EntryPoint entry, CallFailure failure, const std::string& fileName, const CallFacts& facts) {
    return messageIn(rowOf(failure), entry, ReadFailure{}, facts, WriteFailure{}, fileName);
}

std::string messageOf(EntryPoint entry, const WriteFailure& failure, const std::string& fileName) {
    return messageIn(rowOf(failure.kind), entry, ReadFailure{}, CallFacts{}, failure, fileName);
}
