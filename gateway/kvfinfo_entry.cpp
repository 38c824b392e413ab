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
// Unlike loadkvf, a file that cannot be read as KVF raises an error:
// Ombrix:kvfinfo:fileNotFound, :isFolder, :notKvfFile, or the reader's own
// failures (:invalidSize, :truncatedFile, :readFailed, :outOfMemory).
// Errors are raised as mex_entry.cpp raises loadkvf's: after every C++
// object of the call is gone, with nothing held but the host's memory at a
// host operation that can fail.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "gateway/call_input.h"
#include "gateway/file_details.h"
#include "gateway/host_failure.h"
#include "gateway/mex_api.h"
#include "gateway/module_lifetime.h"
#include "gateway/result_assembly.h"
#include "reader/file_access.h"
#include "reader/kvf_reader.h"
#include "reader/message_text.h"

namespace {

// imfinfo's own fields first, in the order it gives them for every format.
const char* const kFieldNames[] = {"Filename", "FileModDate", "FileSize",  "Format",      "FormatVersion",
                                   "Width",    "Height",      "BitDepth",  "ColorType",   "Comment",
                                   "HasRawBlock", "RawWidth", "RawHeight"};
constexpr int kFieldCount = sizeof kFieldNames / sizeof kFieldNames[0];

// The image's bits a value: loadkvf gives it as doubles, and imfinfo gives
// a grayscale image of doubles 64.
constexpr double kBitsOfADouble = 64;

// Takes the comment cell when the reader has read the comment lines.
class CommentCell final : public KvfHeaderTarget {
public:
    void comments(CommentLines& comments) override { cells_ = commentCells(comments); }
    mxArray* cells() const { return cells_; }
    // Destroys the cell of a read that failed after the header: it is
    // stored nowhere, and no array is left without an owner.
    void discard() {
        if (cells_ != nullptr) {
            mxDestroyArray(cells_);
            cells_ = nullptr;
        }
    }

private:
    mxArray* cells_ = nullptr;
};

// The header, read anew from the start when the file changed while it was
// read, as loadkvf reads it (readAgainAfter).
KvfHeader readHeaderAnew(const char* fileName, CommentCell& comments, HostReadMemory& memory) {
    for (int reads = 1;; ++reads) {
        try {
            return readKvfHeader(fileName, comments, ReadTuning{}, memory);
        } catch (const ReadFailure& failure) {
            comments.discard();
            if (!readAgainAfter(failure, reads)) {
                throw;
            }
        } catch (const HostOutOfMemory&) {
            comments.discard();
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

// The file's details in the host's memory, so that no C++ object of the
// module's is alive at a host call: their lengths are learnt first, the
// strings freed, the host's memory taken, then the details are taken again
// into it (cut to the lengths learnt, should the file have moved meanwhile).
struct HostDetails {
    char* fullPath;
    char* modificationDate;
    double size;
};

void copyInto(char* into, std::size_t room, const std::string& text) {
    const std::size_t length = std::min(room, text.size());
    std::memcpy(into, text.data(), length);
    into[length] = '\0';
}

// The details, failing as the module's own OutOfMemory (no host call here).
FileDetails ownDetailsOf(const char* fileName) {
    try {
        return detailsOfFile(fileName);
    } catch (const std::bad_alloc&) {
        throw failureOf(ReadFailureKind::OutOfMemory);
    }
}

HostDetails hostDetailsOf(const char* fileName) {
    std::size_t pathLength = 0;
    std::size_t dateLength = 0;
    {
        const FileDetails details = ownDetailsOf(fileName);
        pathLength = details.fullPath.size();
        dateLength = details.modificationDate.size();
    }
    HostDetails host{static_cast<char*>(mxMalloc(pathLength + 1)), static_cast<char*>(mxMalloc(dateLength + 1)), 0};
    const FileDetails details = ownDetailsOf(fileName);
    copyInto(host.fullPath, pathLength, details.fullPath);
    copyInto(host.modificationDate, dateLength, details.modificationDate);
    host.size = static_cast<double>(details.size);
    return host;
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

mxArray* textFromHostCopy(char* copy) {
    mxArray* text = textOf(copy);
    mxFree(copy);
    return text;
}

// The struct, in slot 0, its comment cell stored in it first (should the
// struct not be made, the cell is destroyed); an empty 0-by-1 cell when the
// file has no comment lines.
void storeResult(mxArray* plhs[], const char* fileName, const KvfHeader& header, CommentCell& comments) {
    const int structDims[2] = {1, 1};
    mxArray* info = nullptr;
    try {
        info = mxCreateStructArray_700(2, structDims, kFieldCount, const_cast<const char**>(kFieldNames));
    } catch (const HostOutOfMemory&) {
        comments.discard();
        throw;
    }
    plhs[0] = info;
    mxArray* cells = comments.cells();
    if (cells == nullptr) {
        const int emptyDims[2] = {0, 1};
        cells = mxCreateCellArray_700(2, emptyDims);
    }
    mxSetField_700(info, 0, "Comment", cells);
    const HostDetails details = hostDetailsOf(fileName);
    mxSetField_700(info, 0, "Filename", textFromHostCopy(details.fullPath));
    mxSetField_700(info, 0, "FileModDate", textFromHostCopy(details.modificationDate));
    mxSetField_700(info, 0, "FileSize", scalarOf(details.size));
    mxSetField_700(info, 0, "Format", mxCreateString("kvf"));
    mxSetField_700(info, 0, "FormatVersion", mxCreateString("P2"));
    mxSetField_700(info, 0, "Width", scalarOf(header.width));
    mxSetField_700(info, 0, "Height", scalarOf(header.height));
    mxSetField_700(info, 0, "BitDepth", scalarOf(kBitsOfADouble));
    mxSetField_700(info, 0, "ColorType", mxCreateString("grayscale"));
    mxSetField_700(info, 0, "HasRawBlock", mxCreateLogicalScalar(header.hasSecondBlock));
    mxSetField_700(info, 0, "RawWidth", sizeOrEmpty(header.hasSecondBlock, header.secondWidth));
    mxSetField_700(info, 0, "RawHeight", sizeOrEmpty(header.hasSecondBlock, header.secondHeight));
}

void setNotReadErrorText(PendingError& pending, ReadOutcome outcome, const char* fileName) {
    std::string message;
    const char* identifier = "Ombrix:kvfinfo:notKvfFile";
    if (outcome == ReadOutcome::NotKvfFile) {
        message = "The file " + quotedFileName(fileName) + " is not a KVF file: its first line does not begin with P2.";
    } else if (kindOfFile(fileName).isFolder) {
        identifier = "Ombrix:kvfinfo:isFolder";
        message = quotedFileName(fileName) + " is a folder, not a KVF file.";
    } else {
        identifier = "Ombrix:kvfinfo:fileNotFound";
        message = "The file " + quotedFileName(fileName) + " cannot be opened: it does not exist or may not be read.";
    }
    setPendingError(pending, identifier, message.c_str());
}

// The error of a file that was not read; making its message may itself run
// out of memory: then a fixed text.
void setNotReadError(PendingError& pending, ReadOutcome outcome, const char* fileName) noexcept {
    try {
        setNotReadErrorText(pending, outcome, fileName);
    } catch (const std::bad_alloc&) {
        setPendingError(pending, "Ombrix:kvfinfo:outOfMemory", "Out of memory while reading the KVF file.");
    }
}

// Everything of the call but its arguments' checks and its error, which is
// left in `pending`.
void runCall(mxArray* plhs[], const mxArray* input, PendingError& pending) {
    runWithFileName(input, pending, "kvfinfo", [plhs, &pending](const char* fileName) {
        HostReadMemory memory;
        CommentCell comments;
        const KvfHeader header = readHeaderAnew(fileName, comments, memory);
        if (header.outcome == ReadOutcome::Read) {
            storeResult(plhs, fileName, header, comments);
        } else {
            setNotReadError(pending, header.outcome, fileName);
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
    mxArray* argument = const_cast<mxArray*>(input);
    mxArray* text = nullptr;
    if (mexCallMATLAB(1, &text, 1, &argument, "char") != 0) {
        return nullptr;
    }
    return text;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    keepModuleLoaded();
    if (nrhs != 1) {
        mexErrMsgIdAndTxt("Ombrix:kvfinfo:invalidNumInputs", "One input required: the name of a KVF file.");
        return;
    }
    if (nlhs > 1) {
        mexErrMsgIdAndTxt("Ombrix:kvfinfo:maxlhs", "Too many output arguments.");
        return;
    }
    mxArray* nameText = mxIsChar(prhs[0]) ? nullptr : charArrayOfStringScalar(prhs[0]);
    const mxArray* name = nameText != nullptr ? nameText : prhs[0];
    if (!mxIsChar(name)) {
        mexErrMsgIdAndTxt("Ombrix:kvfinfo:invalidFileName", "The file name must be a char vector or a string scalar.");
        return;
    }
    PendingError pending{};
    runCall(plhs, name, pending);
    if (nameText != nullptr) {
        mxDestroyArray(nameText);
    }
    if (pending.raised) {
        mexErrMsgIdAndTxt(pending.identifier, "%s", pending.message);
    }
}
