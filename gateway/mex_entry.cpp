// The module's entry point: loadkvf(fileName) returns a 1-by-1 struct with the
// fields "image", "raw" and "comment".
//
// A host error leaves the call at once: Octave throws a C++ exception of its
// own, and a host may as well leave without running destructors. So it is
// raised only here, outside every try block and after every C++ object of the
// call is gone. No C++ exception may leave mexFunction: Octave aborts on one.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "gateway/mex_api.h"
#include "gateway/module_lifetime.h"
#include "gateway/result_assembly.h"
#include "reader/kvf_reader.h"
#include "reader/message_text.h"

namespace {

constexpr const char* kInvalidFileName = "Ombrix:loadkvf:invalidFileName";
constexpr const char* kOutOfMemory = "Ombrix:loadkvf:outOfMemory";
constexpr const char* kReadFailed = "Ombrix:loadkvf:readFailed";

// The identifier under which each of the reader's failures is raised.
struct FailureIdentifier {
    ReadFailureKind kind;
    const char* identifier;
};
constexpr FailureIdentifier kFailureIdentifiers[] = {
    {ReadFailureKind::InvalidSize, "Ombrix:loadkvf:invalidSize"},
    {ReadFailureKind::TruncatedFile, "Ombrix:loadkvf:truncatedFile"},
    {ReadFailureKind::ReadFailed, kReadFailed},
};

const char* identifierOf(ReadFailureKind kind) {
    for (const FailureIdentifier& entry : kFailureIdentifiers) {
        if (entry.kind == kind) {
            return entry.identifier;
        }
    }
    return kReadFailed;
}

// The host could not hand the file name over whole.
struct FileNameError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure waiting to be raised, in plain buffers that need no destructor.
struct PendingError {
    bool raised;
    char identifier[64];
    char message[4096];
};

void setPendingError(PendingError& pending, const char* identifier, const char* message) noexcept {
    pending.raised = true;
    std::snprintf(pending.identifier, sizeof pending.identifier, "%s", identifier);
    std::snprintf(pending.message, sizeof pending.message, "%s", message);
}

// Making the message may itself run out of memory: then a fixed text.
template <typename MessageMaker>
void setPendingOutOfMemory(PendingError& pending, const MessageMaker& makeMessage) noexcept {
    try {
        setPendingError(pending, kOutOfMemory, makeMessage().c_str());
    } catch (const std::bad_alloc&) {
        setPendingError(pending, kOutOfMemory, "Out of memory while reading the KVF file.");
    }
}

// MATLAB on Windows converts text to the ANSI code page in mxGetString, which
// cannot hold every name, so there the name is taken from its UTF-16
// characters. Octave, on every system, holds UTF-8 and gives it through
// mxGetString, as MATLAB elsewhere gives the locale's multibyte text.
#if defined(_WIN32) && defined(LOADKVF_HOST_MATLAB)
#define LOADKVF_NAME_FROM_UTF16 1
#endif

#if defined(LOADKVF_NAME_FROM_UTF16)
// UTF-8 of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string utf8OfUtf16(const mxChar* units, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t code = units[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

// The name's UTF-16 characters as they are; the reader opens the file by its
// UTF-16 name.
std::string fileNameOf(const mxArray* input) {
    const std::size_t characters = mxGetNumberOfElements(input);
    const mxChar* units = mxGetChars(input);
    if (units == nullptr && characters > 0) {
        throw FileNameError("The file name could not be read.");
    }
    std::size_t length = 0;
    while (length < characters && units[length] != 0) {  // a name holding a zero character ends there
        ++length;
    }
    return utf8OfUtf16(units, length);
}
#else
// The most bytes the host's multibyte text takes for one character: what the
// current locale allows, and at least the 3 bytes of UTF-8 that one UTF-16
// unit can need, for hosts that convert to UTF-8 whatever the locale.
std::size_t mostBytesPerCharacter() { return std::max<std::size_t>(MB_CUR_MAX, 3); }

// The name as the host converts it, into a buffer sized from the input.
std::string fileNameOf(const mxArray* input) {
    const std::size_t characters = mxGetNumberOfElements(input);
    const std::size_t bytesPerCharacter = mostBytesPerCharacter();
    if (characters > static_cast<std::size_t>(INT_MAX - 1) / bytesPerCharacter) {
        throw FileNameError("The file name is too long.");
    }
    const int bufferLength = static_cast<int>(characters * bytesPerCharacter + 1);
    std::vector<char> buffer(static_cast<std::size_t>(bufferLength));
    if (mxGetString_700(input, buffer.data(), bufferLength) != 0) {
        throw FileNameError("The file name could not be copied whole.");
    }
    return std::string(buffer.data());  // a name holding a zero character ends there
}
#endif

// "The KVF file "x.kvf" needs 200000000 bytes for its 5000-by-5000 image; out of memory."
std::string outOfMemoryMessage(const std::string& fileName, const BlockOutOfMemory& failure) {
    const std::uint64_t bytes = std::uint64_t{8} * static_cast<std::uint64_t>(std::max(failure.width, 0)) *
                                static_cast<std::uint64_t>(std::max(failure.height, 0));
    return "The KVF file " + quotedFileName(fileName) + " needs " + std::to_string(bytes) + " bytes for its " +
           std::to_string(failure.height) + "-by-" + std::to_string(failure.width) +
           (failure.block == 1 ? " image" : " second block") + "; out of memory.";
}

void loadIntoResult(mxArray* plhs[], const std::string& fileName) {
    const int structDims[1] = {1};
    const char* fieldNames[] = {"image", "raw", "comment"};
    mxArray* result = mxCreateStructArray_700(1, structDims, 3, fieldNames);
    plhs[0] = result;  // in slot 0 before the file is read, also when nlhs is 0
    if (assembleResult(result, fileName) == ReadOutcome::NotKvfFile) {
        mexPrintf("Not a valid KVF file\n");
    }
}

void runCall(mxArray* plhs[], const mxArray* input, PendingError& pending) noexcept {
    std::string fileName;
    try {
        fileName = fileNameOf(input);
        loadIntoResult(plhs, fileName);
    } catch (const FileNameError& error) {
        setPendingError(pending, kInvalidFileName, error.what());
    } catch (const KvfError& error) {
        setPendingError(pending, identifierOf(error.kind()), error.what());
    } catch (const BlockOutOfMemory& failure) {
        setPendingOutOfMemory(pending, [&] { return outOfMemoryMessage(fileName, failure); });
    } catch (const std::bad_alloc&) {
        setPendingOutOfMemory(pending, [&] {
            return "Out of memory while reading the KVF file " + quotedFileName(fileName) + ".";
        });
    } catch (const std::exception& error) {
        setPendingError(pending, kReadFailed, error.what());
    } catch (...) {
        setPendingError(pending, kReadFailed, "Reading the KVF file failed.");
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    keepModuleLoaded();
    if (nrhs != 1) {
        mexErrMsgIdAndTxt("Ombrix:transform:invalidNumInputs", "One input required.");
        return;
    }
    if (nlhs > 1) {
        mexErrMsgIdAndTxt("MATLAB:transform:maxlhs", "Too many output arguments.");
        return;
    }
    if (!mxIsClass(prhs[0], "char")) {
        mexErrMsgIdAndTxt("Ombrix:transform:invalidInput", "String is required.");
        return;
    }
    PendingError pending{};
    runCall(plhs, prhs[0], pending);
    if (pending.raised) {
        mexErrMsgIdAndTxt(pending.identifier, "%s", pending.message);
    }
}
