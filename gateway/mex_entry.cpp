// The module's entry point: loadkvf(fileName) returns a 1-by-1 struct with the
// fields "image", "raw" and "comment".
//
// A host error leaves the call at once: Octave throws a C++ exception of its
// own, MATLAB on Linux one of its runtime's, MATLAB on Windows unwinds
// without running the module's destructors. So the module's own error is
// raised only here, outside every try block and after every C++ object of
// the call is gone; the module catches only what it throws itself, so that
// a host's error passes through to the host as it is; and at every host
// operation that can fail the module holds nothing that only its own
// cleanups would release (the reader's buffers and the file name are the
// host's memory, the file is closed between the reader's steps). No C++
// exception of the module's may leave mexFunction: Octave aborts on one.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "gateway/failure_text.h"
#include "gateway/host_failure.h"
#include "gateway/mex_api.h"
#include "gateway/module_lifetime.h"
#include "gateway/result_assembly.h"
#include "reader/kvf_reader.h"

namespace {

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

// The failure's identifier and message; making the message may itself run
// out of memory: then a fixed text.
void setPendingFailure(PendingError& pending, const ReadFailure& failure, const char* fileName) noexcept {
    try {
        setPendingError(pending, identifierOf(failure), messageOf(failure, fileName != nullptr ? fileName : "").c_str());
    } catch (const std::bad_alloc&) {
        setPendingError(pending, "Ombrix:loadkvf:outOfMemory", "Out of memory while reading the KVF file.");
    }
}

// Where the name comes from: gateway/module_host.h.
#if defined(LOADKVF_NAME_FROM_UTF16)
// Writes the UTF-8 of UTF-16 text to `out` (when it is not nullptr) and
// returns its length; a lone surrogate becomes U+FFFD.
std::size_t utf8OfUtf16(const mxChar* units, std::size_t count, char* out) {
    std::size_t length = 0;
    const auto put = [&](unsigned value) {
        if (out != nullptr) {
            out[length] = static_cast<char>(value);
        }
        ++length;
    };
    for (std::size_t i = 0; i < count; ++i) {
        char32_t code = units[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            put(0xC0 | (code >> 6));
            put(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            put(0xE0 | (code >> 12));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        } else {
            put(0xF0 | (code >> 18));
            put(0x80 | ((code >> 12) & 0x3F));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        }
    }
    return length;
}

// The name's UTF-16 characters as UTF-8, in the host's memory; on Windows
// the reader turns it back into UTF-16 to open the file, so every name opens.
char* fileNameOf(const mxArray* input) {
    const std::size_t characters = mxGetNumberOfElements(input);
    const mxChar* units = mxGetChars(input);
    if (units == nullptr && characters > 0) {
        throw failureOf(ReadFailureKind::FileNameUnreadable);
    }
    std::size_t length = 0;
    while (length < characters && units[length] != 0) {  // a name holding a zero character ends there
        ++length;
    }
    char* name = static_cast<char*>(mxMalloc(utf8OfUtf16(units, length, nullptr) + 1));
    name[utf8OfUtf16(units, length, name)] = '\0';
    return name;
}
#else
// The most bytes the host's multibyte text takes for one character: what the
// current locale allows, and at least the 3 bytes of UTF-8 that one UTF-16
// unit can need, for hosts that convert to UTF-8 whatever the locale.
std::size_t mostBytesPerCharacter() { return std::max<std::size_t>(MB_CUR_MAX, 3); }

// The name as the host converts it, into the host's memory sized from the
// input; a name holding a zero character ends there.
char* fileNameOf(const mxArray* input) {
    const std::size_t characters = mxGetNumberOfElements(input);
    const std::size_t bytesPerCharacter = mostBytesPerCharacter();
    if (characters > static_cast<std::size_t>(INT_MAX - 1) / bytesPerCharacter) {
        throw failureOf(ReadFailureKind::FileNameTooLong);
    }
    const int bufferLength = static_cast<int>(characters * bytesPerCharacter + 1);
    char* name = static_cast<char*>(mxMalloc(static_cast<std::size_t>(bufferLength)));
    if (mxGetString_700(input, name, bufferLength) != 0) {
        mxFree(name);
        throw failureOf(ReadFailureKind::FileNameIncomplete);
    }
    return name;
}
#endif

// The 1-by-1 result, in slot 0 before the file is read, also when nlhs is 0.
mxArray* resultStruct(mxArray* plhs[]) {
    const int structDims[2] = {1, 1};
    const char* fieldNames[] = {"image", "raw", "comment"};
    plhs[0] = mxCreateStructArray_700(2, structDims, 3, fieldNames);
    return plhs[0];
}

// Everything of the call but its arguments' checks and its error, which is
// left in `pending`. Only the module's own failures are caught.
void runCall(mxArray* plhs[], const mxArray* input, PendingError& pending) {
    char* fileName = nullptr;
    try {
        fileName = fileNameOf(input);
        mxArray* result = resultStruct(plhs);
        if (assembleResult(result, fileName) == ReadOutcome::NotKvfFile) {
            mexPrintf("Not a valid KVF file\n");
        }
    } catch (const ReadFailure& failure) {
        setPendingFailure(pending, failure, fileName);
    } catch (const HostOutOfMemory&) {
        setPendingFailure(pending, failureOf(ReadFailureKind::OutOfMemory), fileName);
    }
    if (fileName != nullptr) {
        mxFree(fileName);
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
