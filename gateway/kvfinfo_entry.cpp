// The entry point of kvfinfo(fileName): what a KVF file's header says, as
// imfinfo tells of an image file, read by the same reader as loadkvf
// without converting a value. It returns a 1-by-1 struct with the fields
// imfinfo gives of every format, then KVF's own:
//
//   Filename     the full path        FileModDate  "dd-Mmm-yyyy HH:MM:SS"
//   FileSize     in bytes             Format       'kvf'
//   FormatVersion 'P2', the magic line
//   Width        of the first block   Height       of the first block
//   BitDepth     64, the bits of a double, as loadkvf gives the image
//   ColorType    'grayscale'
//   Comment      the comment lines, N-by-1 cell (0-by-1 without any)
//   HasRawBlock  logical true when a second block follows
//   RawWidth     its width, RawHeight its height; empty without one
//
// Unlike loadkvf, a file that cannot be read as KVF raises an error (not
// found, a folder, not KVF), as do the reader's own failures; their
// identifiers and messages are in the one table, failure_text.cpp. Errors
// are raised as mex_entry.cpp raises loadkvf's: after every C++
// object of the call is gone, with nothing held but the host's memory at a
// host operation that can fail.
#include <cstddef>
#include <cstdint>
#include <new>

#include "gateway/call_input.h"
#include "gateway/file_details.h"
#include "gateway/host_failure.h"
#include "gateway/mex_api.h"
#include "gateway/module_lifetime.h"
#include "gateway/result_assembly.h"
#include "reader/files/file_access.h"
#include "reader/format/kvf_reader.h"
#include "reader/read_tuning.h"

namespace {

// imfinfo's own fields first, in the order it gives them for every format.
const char* const kFieldNames[] = {"Filename", "FileModDate", "FileSize",  "Format",      "FormatVersion",
                                   "Width",    "Height",      "BitDepth",  "ColorType",   "Comment",
                                   "HasRawBlock", "RawWidth", "RawHeight"};
constexpr int kFieldCount = sizeof kFieldNames / sizeof kFieldNames[0];

// The image's bits a value: loadkvf gives it as doubles, and imfinfo gives
// a grayscale image of doubles 64.
constexpr double kBitsOfADouble = 64;

// What kvfinfo tells of the file's blocks and of the file as it was opened,
// and its comment cell (made by readInfo, stored nowhere yet).
struct KvfInfo {
    KvfHeader header;
    KvfSecondBlock second;
    double fileSize = 0;
    std::int64_t modifiedSeconds = 0;
    mxArray* comments = nullptr;
};

// The memory of one call: first from a block on the call's stack (the
// read block, the first block of kept comment lines, the full path), which
// needs no release when the host leaves the call with an error and whose
// pages stay mapped from call to call; what does not fit from the host. The
// stack block is taken from its start again once all it gave is released.
class CallMemory final : public ReadMemory {
public:
    void* allocate(std::size_t bytes) override {
        const std::size_t rounded = (bytes + kGrain - 1) / kGrain * kGrain;
        if (rounded > sizeof block_ - used_) {
            return mxMalloc(bytes);
        }
        void* memory = block_ + used_;
        used_ += rounded;
        ++given_;
        return memory;
    }
    void release(void* memory) noexcept override {
        if (!inBlock(memory)) {
            mxFree(memory);
        } else if (--given_ == 0) {
            used_ = 0;
        }
    }

private:
    static constexpr std::size_t kGrain = 64;
    bool inBlock(const void* memory) const {
        const auto at = reinterpret_cast<std::uintptr_t>(memory);
        const auto start = reinterpret_cast<std::uintptr_t>(block_);
        return at >= start && at < start + sizeof block_;
    }

    // The read block with the padding and alignment ReadBuffers asks beyond
    // it, and 8 KiB more.
    alignas(kGrain) char block_[kPassingReadBlockBytes + (std::size_t{8} << 10)];
    std::size_t used_ = 0;
    std::size_t given_ = 0;
};

// Destroys the comment cell of a read that failed: it is stored nowhere,
// and no array is left without an owner.
void discardComments(KvfInfo& info) {
    if (info.comments != nullptr) {
        mxDestroyArray(info.comments);
        info.comments = nullptr;
    }
}

// One read of the file: its outline in one step of the reader's, the file
// opened once, then the comment cell made and filled from the comment lines
// the step kept.
void readInfo(const char* fileName, ReadMemory& memory, KvfInfo& info) {
    KvfRead read(fileName, memory, outlineTuning());
    const KvfOutline outline = read.outline();
    info.header = outline.header;
    info.second = outline.second;
    if (info.header.outcome != ReadOutcome::Read) {
        return;
    }
    const OpenFileFacts& opened = read.openedFile();
    info.fileSize = static_cast<double>(opened.regularFileSize.value_or(0));
    info.modifiedSeconds = modifiedSecondsSince1970(opened);
    info.comments = commentCellArray(info.header.commentCount);
    fillCommentCells(info.comments, read);
}

// The header, read anew from the start when the file changed while it was
// read, as loadkvf reads it (readAgainAfter).
KvfInfo readInfoAnew(const char* fileName, ReadMemory& memory) {
    for (int reads = 1;; ++reads) {
        KvfInfo info;
        try {
            readInfo(fileName, memory, info);
            return info;
        } catch (const ReadFailure& failure) {
            discardComments(info);
            if (!readAgainAfter(failure, reads)) {
                throw;
            }
        } catch (const HostOutOfMemory&) {
            discardComments(info);
            throw;
        }
    }
}

mxArray* scalarOf(double value) {
    mxArray* scalar = mxCreateUninitNumericMatrix(1, 1, mxDOUBLE_CLASS, mxREAL);
    *mxGetPr(scalar) = value;
    return scalar;
}

mxArray* sizeOrEmpty(bool known, std::int32_t size) {
    return known ? scalarOf(size) : mxCreateUninitNumericMatrix(0, 0, mxDOUBLE_CLASS, mxREAL);
}

// The file's full path in the call's memory, so that no C++ object of the
// module's is alive at a host call: the room for the longest is taken first.
char* fullPathIn(ReadMemory& memory, const char* fileName) {
    char* path = static_cast<char*>(memory.allocate(kFullPathRoom));
    try {
        fullPathInto(fileName, path, kFullPathRoom);
    } catch (const std::bad_alloc&) {
        memory.release(path);
        throw failureOf(ReadFailureKind::OutOfMemory);
    }
    return path;
}

#if defined(LOADKVF_NAME_FROM_UTF16)
// MATLAB on Windows takes the text of mxCreateString as UTF-8 or, for
// backward compatibility, in the ANSI code page, so a path's UTF-8 could come
// back as other characters: its UTF-16 is written into a char array instead,
// as the name came in (call_input.cpp).
mxArray* textOf(const char* utf8) {
    const std::size_t count = utf16OfUtf8(utf8, nullptr);
    const int dims[2] = {count == 0 ? 0 : 1, static_cast<int>(count)};
    mxArray* text = mxCreateCharArray_700(2, dims);
    utf16OfUtf8(utf8, mxGetChars(text));
    return text;
}
#else
// UTF-8 in Octave; the locale's multibyte text, as the system gave it, in MATLAB elsewhere.
mxArray* textOf(const char* text) { return mxCreateString(text); }
#endif

mxArray* textFromCopy(char* copy, ReadMemory& memory) {
    mxArray* text = textOf(copy);
    memory.release(copy);
    return text;
}

// The struct, in slot 0, its comment cell stored in it first (should the
// struct not be made, the cell is destroyed); the cell is 0-by-1 when the
// file has no comment lines.
void storeResult(mxArray* plhs[], const char* fileName, KvfInfo& facts, ReadMemory& memory) {
    const int structDims[2] = {1, 1};
    mxArray* info = nullptr;
    try {
        info = mxCreateStructArray_700(2, structDims, kFieldCount, const_cast<const char**>(kFieldNames));
    } catch (const HostOutOfMemory&) {
        discardComments(facts);
        throw;
    }
    plhs[0] = info;
    mxSetField_700(info, 0, "Comment", facts.comments);
    mxSetField_700(info, 0, "Filename", textFromCopy(fullPathIn(memory, fileName), memory));
    char date[kDateTextRoom];
    dateTextInto(facts.modifiedSeconds, date);
    mxSetField_700(info, 0, "FileModDate", textOf(date));
    mxSetField_700(info, 0, "FileSize", scalarOf(facts.fileSize));
    mxSetField_700(info, 0, "Format", mxCreateString("kvf"));
    mxSetField_700(info, 0, "FormatVersion", mxCreateString("P2"));
    mxSetField_700(info, 0, "Width", scalarOf(facts.header.size.width));
    mxSetField_700(info, 0, "Height", scalarOf(facts.header.size.height));
    mxSetField_700(info, 0, "BitDepth", scalarOf(kBitsOfADouble));
    mxSetField_700(info, 0, "ColorType", mxCreateString("grayscale"));
    const KvfSecondBlock& second = facts.second;
    mxSetField_700(info, 0, "HasRawBlock", mxCreateLogicalScalar(second.follows));
    mxSetField_700(info, 0, "RawWidth", sizeOrEmpty(second.follows, second.size.width));
    mxSetField_700(info, 0, "RawHeight", sizeOrEmpty(second.follows, second.size.height));
}

// Why a file was not read as KVF.
CallFailure notReadFailure(ReadOutcome outcome, const char* fileName) {
    if (outcome == ReadOutcome::NotKvfFile) {
        return CallFailure::NotKvfFile;
    }
    bool isFolder = false;
    try {
        isFolder = kindOfFile(fileName).isFolder;
    } catch (const std::bad_alloc&) {
        throw failureOf(ReadFailureKind::OutOfMemory);
    }
    return isFolder ? CallFailure::IsFolder : CallFailure::FileNotFound;
}

// Everything of the call but its arguments' checks and its error, which is
// left in `pending`.
void runCall(mxArray* plhs[], const mxArray* input, PendingError& pending) {
    runWithFileName(input, pending, EntryPoint::Kvfinfo, [plhs, &pending](const char* fileName) {
        CallMemory memory;
        KvfInfo info = readInfoAnew(fileName, memory);
        if (info.header.outcome == ReadOutcome::Read) {
            storeResult(plhs, fileName, info, memory);
        } else {
            setPendingFailure(pending, EntryPoint::Kvfinfo, notReadFailure(info.header.outcome, fileName), fileName);
        }
    });
}

// A MATLAB string scalar names the file as its text does, as writekvf takes
// it: the host makes that text a char array (char(name)), which is the
// host's, freed when the call ends.
mxArray* charArrayOfStringScalar(const mxArray* input) {
    if (!mxIsClass(input, "string") || mxGetNumberOfElements(input) != 1) {
        return nullptr;
    }
    return hostConverted(input, "char");
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    keepModuleLoaded();
    PendingError pending{};
    if (nrhs != 1) {
        setPendingFailure(pending, EntryPoint::Kvfinfo, CallFailure::WrongInputCount);
    } else if (nlhs > 1) {
        setPendingFailure(pending, EntryPoint::Kvfinfo, CallFailure::TooManyOutputs);
    } else {
        mxArray* nameText = mxIsChar(prhs[0]) ? nullptr : charArrayOfStringScalar(prhs[0]);
        const mxArray* name = nameText != nullptr ? nameText : prhs[0];
        if (mxIsChar(name)) {
            runCall(plhs, name, pending);
        } else {
            setPendingFailure(pending, EntryPoint::Kvfinfo, CallFailure::NameNotText);
        }
        if (nameText != nullptr) {
            mxDestroyArray(nameText);
        }
    }
    if (pending.raised) {
        mexErrMsgIdAndTxt(pending.identifier, "%s", pending.message);
    }
}
