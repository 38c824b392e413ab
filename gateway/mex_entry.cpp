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
// cleanups would release (the file name is the host's memory; what the
// reader holds between its steps, where the host's arrays are made, is said
// above KvfRead in reader/format/kvf_reader.h). No C++ exception of the module's
// may leave mexFunction: Octave aborts on one.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "gateway/call_input.h"
#include "gateway/failure_text.h"
#include "gateway/host_failure.h"
#include "gateway/mex_api.h"
#include "gateway/module_lifetime.h"
#include "gateway/result_assembly.h"
#include "reader/format/kvf_reader.h"

namespace {

// The 1-by-1 result, in slot 0 before the file is read, also when nlhs is 0.
mxArray* resultStruct(mxArray* plhs[]) {
    const int structDims[2] = {1, 1};
    const char* fieldNames[] = {"image", "raw", "comment"};
    plhs[0] = mxCreateStructArray_700(2, structDims, 3, fieldNames);
    return plhs[0];
}

// Everything of the call but its arguments' checks and its error, which is
// left in `pending`.
void runCall(mxArray* plhs[], const mxArray* input, PendingError& pending) {
    runWithFileName(input, pending, EntryPoint::Loadkvf, [plhs](const char* fileName) {
        mxArray* result = resultStruct(plhs);
        if (assembleResult(result, fileName) == ReadOutcome::NotKvfFile) {
            mexPrintf("Not a valid KVF file\n");
        }
    });
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    keepModuleLoaded();
    PendingError pending{};
    if (nrhs != 1) {
        setPendingFailure(pending, EntryPoint::Loadkvf, CallFailure::WrongInputCount);
    } else if (nlhs > 1) {
        setPendingFailure(pending, EntryPoint::Loadkvf, CallFailure::TooManyOutputs);
    } else if (!mxIsChar(prhs[0])) {
        setPendingFailure(pending, EntryPoint::Loadkvf, CallFailure::NameNotText);
    } else {
        runCall(plhs, prhs[0], pending);
    }
    if (pending.raised) {
        mexErrMsgIdAndTxt(pending.identifier, "%s", pending.message);
    }
}
