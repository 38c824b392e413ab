// What the module's functions share of a call: the file name argument and
// the error that waits until every C++ object of the call is gone.
#ifndef LOADKVF_GATEWAY_CALL_INPUT_H
#define LOADKVF_GATEWAY_CALL_INPUT_H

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

// The file name of a char array as UTF-8 (or the host's multibyte text), in
// the host's memory (mxFree it); a name holding a zero character ends there.
// Throws ReadFailure (the FileName kinds).
char* fileNameOf(const mxArray* input);

// Runs body(fileName) with the call's file name in the host's memory, and
// leaves the module's own failures in `pending` under `functionName`'s
// identifiers; the name is freed after. Only the module's own failures are
// caught: a host's own error passes through.
template <typename Body>
void runWithFileName(const mxArray* input, PendingError& pending, const char* functionName, const Body& body) {
    char* fileName = nullptr;
    try {
        fileName = fileNameOf(input);
        body(fileName);
    } catch (const ReadFailure& failure) {
        setPendingFailure(pending, failure, fileName, functionName);
    } catch (const HostOutOfMemory&) {
        setPendingFailure(pending, failureOf(ReadFailureKind::OutOfMemory), fileName, functionName);
    }
    if (fileName != nullptr) {
        mxFree(fileName);
    }
}

#endif  // LOADKVF_GATEWAY_CALL_INPUT_H
