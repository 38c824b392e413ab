#include "gateway/call_input.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

mxArray* hostConverted(const mxArray* input, const char* functionName) {
    mxArray* output[1] = {nullptr};
    mxArray* inputs[1] = {const_cast<mxArray*>(input)};
    if (mexCallMATLAB(1, output, 1, inputs, functionName) != 0) {
        return nullptr;
    }
    return output[0];
}

namespace {

void setPendingError(PendingError& pending, const char* identifier, const char* message) noexcept {
    pending.raised = true;
    std::snprintf(pending.identifier, sizeof pending.identifier, "%s", identifier);
    std::snprintf(pending.message, sizeof pending.message, "%s", message);
}

// The identifier of `failure` and the message `messageOf` makes; when that
// runs out of memory, OutOfMemory's fixed text.
template <typename Failure, typename MessageOf>
void setPendingFailureOf(PendingError& pending, EntryPoint entry, const Failure& failure,
                         const MessageOf& messageOf) noexcept {
    try {
        setPendingError(pending, identifierOf(entry, failure), messageOf().c_str());
    } catch (const std::bad_alloc&) {
        setPendingError(pending, identifierOf(entry, failureOf(ReadFailureKind::OutOfMemory)),
                        outOfMemoryWithoutMessage(entry));
    }
}

std::string nameOrNothing(const char* fileName) { return fileName != nullptr ? fileName : ""; }

}  // namespace

void setPendingFailure(PendingError& pending, EntryPoint entry, const ReadFailure& failure,
                       const char* fileName) noexcept {
    setPendingFailureOf(pending, entry, failure, [&] { return messageOf(entry, failure, nameOrNothing(fileName)); });
}

void setPendingFailure(PendingError& pending, EntryPoint entry, CallFailure failure, const char* fileName,
                       const CallFacts& facts) noexcept {
    setPendingFailureOf(pending, entry, failure,
                        [&] { return messageOf(entry, failure, nameOrNothing(fileName), facts); });
}

void setPendingFailure(PendingError& pending, EntryPoint entry, const WriteFailure& failure,
                       const char* fileName) noexcept {
    setPendingFailureOf(pending, entry, failure, [&] { return messageOf(entry, failure, nameOrNothing(fileName)); });
}

void raiseFailure(EntryPoint entry, CallFailure failure, const CallFacts& facts) {
    PendingError pending{};
    setPendingFailure(pending, entry, failure, nullptr, facts);
    mexErrMsgIdAndTxt(pending.identifier, "%s", pending.message);
}

// Where the name comes from: gateway/module_host.h.
namespace {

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

}  // namespace

// The name's UTF-16 characters as UTF-8, in the host's memory; on Windows
// the reader turns it back into UTF-16 to open the file, so every name opens.
char* fileNameOf(const mxArray* input, CallFailure& failure) {
    const std::size_t characters = mxGetNumberOfElements(input);
    const mxChar* units = mxGetChars(input);
    if (units == nullptr && characters > 0) {
        failure = CallFailure::FileNameUnreadable;
        return nullptr;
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

}  // namespace

// The name as the host converts it, into the host's memory sized from the
// input; a name holding a zero character ends there.
char* fileNameOf(const mxArray* input, CallFailure& failure) {
    const std::size_t characters = mxGetNumberOfElements(input);
    const std::size_t bytesPerCharacter = mostBytesPerCharacter();
    if (characters > static_cast<std::size_t>(INT_MAX - 1) / bytesPerCharacter) {
        failure = CallFailure::FileNameTooLong;
        return nullptr;
    }
    const int bufferLength = static_cast<int>(characters * bytesPerCharacter + 1);
    char* name = static_cast<char*>(mxMalloc(static_cast<std::size_t>(bufferLength)));
    if (mxGetString_700(input, name, bufferLength) != 0) {
        mxFree(name);
        failure = CallFailure::FileNameIncomplete;
        return nullptr;
    }
    return name;
}
#endif

