// What the module's functions share of a call: the file name argument and
// the error that waits until every C++ object of the call is gone.
#ifndef LOADKVF_GATEWAY_CALL_INPUT_H
#define LOADKVF_GATEWAY_CALL_INPUT_H

#include <cstddef>

#include "gateway/host_failure.h"
#include "gateway/mex_api.h"
#include "reader/read_failure.h"

// A failure waiting to be raised, in plain buffers that need no destructor;
// they are written only when it is raised, so a call that raises nothing
// does not clear their 4 KiB.
struct PendingError {
    PendingError() noexcept : raised(false) {}
    bool raised;
    char identifier[64];
    char message[4096];
};

void setPendingError(PendingError& pending, const char* identifier, const char* message) noexcept;

// The failure's "Ombrix:FUNCTION:kind" identifier, FUNCTION being
// `functionName`, and its message naming `fileName` (which may be nullptr).
void setPendingFailure(PendingError& pending, const ReadFailure& failure, const char* fileName,
                       const char* functionName) noexcept;

// Room on the call's stack for the file name: most names fit, and then the
// name costs no allocation of the host's (nor its release: memory of the
// call's stack needs none when the host leaves the call with an error).
struct FileNameRoom {
    static constexpr std::size_t kBytes = 4096;
    char bytes[kBytes];
};

// The file name of a char array as UTF-8 (or the host's multibyte text), a
// name holding a zero character ending there: in `room` when the most bytes
// it can take fit there, else in the host's memory (mxFree it when it is not
// `room`). Throws ReadFailure (the FileName kinds).
char* fileNameOf(const mxArray* input, FileNameRoom& room);

// Runs body(fileName) with the call's file name, and leaves the module's own
// failures in `pending` under `functionName`'s identifiers; a name in the
// host's memory is freed after. Only the module's own failures are caught: a
// host's own error passes through.
template <typename Body>
void runWithFileName(const mxArray* input, PendingError& pending, const char* functionName, const Body& body) {
    FileNameRoom room;
    char* fileName = nullptr;
    try {
        fileName = fileNameOf(input, room);
        body(fileName);
    } catch (const ReadFailure& failure) {
        setPendingFailure(pending, failure, fileName, functionName);
    } catch (const HostOutOfMemory&) {
        setPendingFailure(pending, failureOf(ReadFailureKind::OutOfMemory), fileName, functionName);
    }
    if (fileName != nullptr && fileName != room.bytes) {
        mxFree(fileName);
    }
}

#endif  // LOADKVF_GATEWAY_CALL_INPUT_H
