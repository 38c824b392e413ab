// The host operations the module calls, and nothing else, declared as MATLAB
// publishes them: the 32-bit-compatible C signatures (the "_700" entry points
// of libmx and libmex) where MATLAB has them, else its one signature. MATLAB
// provides them, the Octave adapter (hosts/octave) provides them on Octave's
// MEX API, and the test host (hosts/testhost) provides them and the few more
// the tests call (hosts/testhost/test_host.h). gateway/windows/libmx.def and
// libmex.def list the same operations (CTest: lists.host_operations).
#ifndef LOADKVF_GATEWAY_MEX_API_H
#define LOADKVF_GATEWAY_MEX_API_H

#include <cstddef>

#include "gateway/module_host.h"

#if defined(_WIN32)
#define LOADKVF_EXPORT __declspec(dllexport)
#else
#define LOADKVF_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Opaque handle to an array that belongs to the host.
typedef struct mxArray_tag mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// The classes of host arrays, numbered as both MATLAB and Octave number
// them; the modules make no numeric class but double, and writekvf reads
// every numeric class.
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS = 1,
    mxSTRUCT_CLASS = 2,
    mxLOGICAL_CLASS = 3,
    mxCHAR_CLASS = 4,
    mxVOID_CLASS = 5,
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT8_CLASS = 8,
    mxUINT8_CLASS = 9,
    mxINT16_CLASS = 10,
    mxUINT16_CLASS = 11,
    mxINT32_CLASS = 12,
    mxUINT32_CLASS = 13,
    mxINT64_CLASS = 14,
    mxUINT64_CLASS = 15,
    mxFUNCTION_CLASS = 16
} mxClassID;

// Octave reports memory it cannot allocate by raising its own error, so a
// build for Octave makes the uninitialised matrix, the strings and the
// logical scalar and allocates through the adapter's wrappers (hosts/octave),
// which report that as HostOutOfMemory (gateway/host_failure.h). MATLAB has
// the operation under its plain name alone; Octave has that name too, so a
// build that names no host still links there, without the wrapper.
#if defined(LOADKVF_HOST_OCTAVE)
#define mxCreateUninitNumericMatrix loadkvf_mxCreateUninitNumericMatrix
#define mxMalloc loadkvf_mxMalloc
#define mxCreateString loadkvf_mxCreateString
#define mxCreateLogicalScalar loadkvf_mxCreateLogicalScalar
#endif

// A character of a char array: in MATLAB a UTF-16 code unit, in Octave a
// byte of UTF-8 text.
#if defined(LOADKVF_HOST_OCTAVE)
typedef char mxChar;
#else
typedef char16_t mxChar;
#endif

// One element of a logical array: one byte in both hosts.
typedef bool mxLogical;

// Defined by each module: the host calls it once per call of its function.
LOADKVF_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Never returns: the current call ends with the error.
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
int mexPrintf(const char* format, ...);

bool mxIsChar(const mxArray* array);
// Whether the array is of the named class; kvfinfo asks for "string", MATLAB's
// string arrays, which Octave does not have.
bool mxIsClass(const mxArray* array, const char* className);
size_t mxGetNumberOfElements(const mxArray* array);
// Returns 0 when the whole text fit into the buffer (zero included), 1 otherwise.
int mxGetString_700(const mxArray* array, char* buffer, int bufferLength);
// The array's characters, mxGetNumberOfElements of them.
mxChar* mxGetChars(const mxArray* array);

// What writekvf reads of its inputs. The dimensions come in the host's
// size_t form (the "_730" entry points): Octave's dimensions are 64-bit, and
// a 32-bit copy of them would need memory of its own.
mxClassID mxGetClassID(const mxArray* array);
bool mxIsCell(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
size_t mxGetNumberOfDimensions_730(const mxArray* array);
const size_t* mxGetDimensions_730(const mxArray* array);
// The elements of a full numeric or logical array, column-major.
void* mxGetData(const mxArray* array);
// nullptr for a cell that holds nothing.
mxArray* mxGetCell_700(const mxArray* cellArray, int index);
// The text of a char array in the host's memory (mxFree it), in the user's
// default encoding; MATLAB's text is UTF-16, so writekvf takes a comment's
// bytes through it there.
char* mxArrayToString(const mxArray* array);
mxArray* mxCreateStructArray_700(int ndim, const int* dims, int nfields, const char** fieldNames);
mxArray* mxCreateCellArray_700(int ndim, const int* dims);
mxArray* mxCreateString(const char* text);
// A char array of the given dimensions, every character 0; its characters
// are written through mxGetChars. Only MATLAB's Windows build calls it (its
// text is UTF-16), so the Octave adapter does not provide it.
mxArray* mxCreateCharArray_700(int ndim, const int* dims);
// A 1-by-1 logical array holding `value`.
mxArray* mxCreateLogicalScalar(mxLogical value);
// An m-by-n numeric matrix whose elements are left as the allocation gives them.
mxArray* mxCreateUninitNumericMatrix(size_t m, size_t n, mxClassID classid, mxComplexity flag);
// The container takes over the value.
void mxSetCell_700(mxArray* cellArray, int index, mxArray* value);
void mxSetField_700(mxArray* structArray, int index, const char* fieldName, mxArray* value);
// Column-major data: element (r, c) at r + c * rows.
double* mxGetPr(const mxArray* array);
// Calls the host's function `name` with `nrhs` inputs; its `nlhs` outputs are
// the host's, freed when the call of the module ends, or by mxDestroyArray.
// Returns 0 when the function ran; in MATLAB a failure raises MATLAB's error
// and never returns.
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);
// Frees an array and everything stored in it; the module frees only arrays
// it made and stored nowhere, or took back out of the result.
void mxDestroyArray(mxArray* array);

// Memory of the host's: when a call ends in an error, the host frees what
// the call allocated and did not free, so the module may hold it across a
// host operation that fails. In MATLAB a failed allocation raises MATLAB's
// error and never returns.
void* mxMalloc(size_t bytes);
void mxFree(void* memory);

}  // extern "C"

#endif  // LOADKVF_GATEWAY_MEX_API_H
