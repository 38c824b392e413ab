// What the module's functions share of a call: the file name argument and
// the error that waits until every C++ object of the call is gone.
#ifndef LOADKVF_GATEWAY_CALL_INPUT_H
#define LOADKVF_GATEWAY_CALL_INPUT_H

#include "gateway/failure_text.h"
#include "gateway/host_failure.h"
#include "gateway/mex_api.h"
#include "reader/read_failure.h"

// A failure waiting to be raised, in plain buffers that need no destructor;
// they are written only when it is raised, so a call that raises nothing
// does not clear their 4 KiB.
// The host's function `functionName` ("char", "full", ...) of one input, as
// a caller's M-file would call it: its output is the host's, freed when the
// call ends. nullptr when the host returns from a failed call (MATLAB raises
// its own error and does not return).
mxArray* hostConverted(const mxArray* input, const char* functionName);

struct PendingError {
    PendingError() noexcept : raised(false) {}
    bool raised;
    char identifier[64];
    char message[4096];
};

// The failure's identifier under `entry` and its message naming `fileName`
// (which may be nullptr), from the one table (failure_text.h); making the
// message may itself run out of memory: then OutOfMemory's fixed text.
void setPendingFailure(PendingError& pending, EntryPoint entry, const ReadFailure& failure,
                       const char* fileName) noexcept;
void setPendingFailure(PendingError& pending, EntryPoint entry, CallFailure failure, const char* fileName = nullptr,
                       const CallFacts& facts = CallFacts{}) noexcept;
void setPendingFailure(PendingError& pending, EntryPoint entry, const WriteFailure& failure,
                       const char* fileName) noexcept;

// Raises `failure` of the call's inputs at once, through the host, its text
// made first into plain buffers: no C++ object of the module's is alive when
// the host's error leaves the call.
void raiseFailure(EntryPoint entry, CallFailure failure, const CallFacts& facts = CallFacts{});

// The file name of a char array as UTF-8 (or the host's multibyte text), in
// the host's memory (mxFree it); a name holding a zero character ends there.
// nullptr when it cannot be taken, `failure` saying why.
char* fileNameOf(const mxArray* input, CallFailure& failure);

// Runs body(fileName) with the call's file name in the host's memory, and
// leaves the module's own failures in `pending` under `entry`'s
// identifiers; the name is freed after. Only the module's own failures are
// caught: a host's own error passes through. A host that cannot allocate
// (HostOutOfMemory, Octave's adapter) is the call's OutOfMemory.
template <typename Body>
void runWithFileName(const mxArray* input, PendingError& pending, EntryPoint entry, const Body& body) {
    char* fileName = nullptr;
    try {
        CallFailure nameFailure{};
        fileName = fileNameOf(input, nameFailure);
        if (fileName == nullptr) {
            setPendingFailure(pending, entry, nameFailure);
            return;
        }
        body(fileName);
    } catch (const ReadFailure& failure) {
        setPendingFailure(pending, entry, failure, fileName);
    } catch (const HostOutOfMemory&) {
        setPendingFailure(pending, entry, failureOf(ReadFailureKind::OutOfMemory), fileName);
    }
    if (fileName != nullptr) {
        mxFree(fileName);
    }
}

#endif  // LOADKVF_GATEWAY_CALL_INPUT_H
