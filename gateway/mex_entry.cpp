// The module's entry point: loadkvf(fileName) returns a 1-by-1 struct with the
// fields "image", "raw" and "comment".
//
// A host error leaves the call at once: Octave throws a C++ exception of its
// own, and a host may as well leave without running destructors. So it is
// raised only here, outside every try block and after every C++ object of the
// call is gone. No C++ exception may leave mexFunction: Octave aborts on one.
#include <climits>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "gateway/mex_api.h"
#include "gateway/result_assembly.h"
#include "reader/kvf_reader.h"

namespace {

constexpr const char* kInvalidFileName = "Ombrix:loadkvf:invalidFileName";
constexpr const char* kOutOfMemory = "Ombrix:loadkvf:outOfMemory";
constexpr const char* kReadFailed = "Ombrix:loadkvf:readFailed";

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

#if defined(_WIN32)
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

// On Windows the host's multibyte text is the ANSI code page, which cannot
// hold every name; the name's UTF-16 characters are taken as they are, and
// the reader opens the file by its UTF-16 name.
std::string fileNameOf(const mxArray* input) {
    const std::size_t characters = mxGetNumberOfElements(input);
    const mxChar* units = mxGetChars(input);
    if (units == nullptr && characters > 0) {
        throw KvfError(kInvalidFileName, "The file name could not be read.");
    }
    std::size_t length = 0;
    while (length < characters && units[length] != 0) {  // a name holding a zero character ends there
        ++length;
    }
    return utf8OfUtf16(units, length);
}
#else
// The name as the host converts it: each character can take up to
// MB_LEN_MAX bytes, so the buffer is sized from the input, not fixed.
std::string fileNameOf(const mxArray* input) {
    const std::size_t characters = mxGetNumberOfElements(input);
    if (characters > static_cast<std::size_t>(INT_MAX - 1) / MB_LEN_MAX) {
        throw KvfError(kInvalidFileName, "The file name is too long.");
    }
    const int bufferLength = static_cast<int>(characters * MB_LEN_MAX + 1);
    std::vector<char> buffer(static_cast<std::size_t>(bufferLength));
    if (mxGetString_700(input, buffer.data(), bufferLength) != 0) {
        throw KvfError(kInvalidFileName, "The file name could not be copied whole.");
    }
    return std::string(buffer.data());  // a name holding a zero character ends there
}
#endif

void loadIntoResult(mxArray* plhs[], const mxArray* input) {
    const std::string fileName = fileNameOf(input);
    const int structDims[1] = {1};
    const char* fieldNames[] = {"image", "raw", "comment"};
    mxArray* result = mxCreateStructArray_700(1, structDims, 3, fieldNames);
    plhs[0] = result;  // in slot 0 before the file is read, also when nlhs is 0

    ValueSequence imageValues;
    ValueSequence rawValues;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rawWidth = 0;
    std::int32_t rawHeight = 0;
    std::vector<std::string> comments;
    readKvfFile(fileName, imageValues, rawValues, width, height, rawWidth, rawHeight, comments);
    assembleResult(result, width, height, rawWidth, rawHeight, imageValues, rawValues, comments);
}

void runCall(mxArray* plhs[], const mxArray* input, PendingError& pending) noexcept {
    try {
        loadIntoResult(plhs, input);
    } catch (const KvfError& error) {
        setPendingError(pending, error.identifier(), error.what());
    } catch (const std::bad_alloc&) {
        setPendingError(pending, kOutOfMemory, "Out of memory while reading the KVF file.");
    } catch (const std::exception& error) {
        setPendingError(pending, kReadFailed, error.what());
    } catch (...) {
        setPendingError(pending, kReadFailed, "Reading the KVF file failed.");
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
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
