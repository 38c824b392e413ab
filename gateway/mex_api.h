// The host operations this module calls, declared with MATLAB's published
// 32-bit-compatible C signatures (the "_700" entry points of libmx/libmex)
// where MATLAB has them, else with the one signature it publishes.
// Every host that runs the module provides exactly these: MATLAB itself, the
// Octave adapter in hosts/octave and the in-process test host in hosts/testhost.
#ifndef LOADKVF_GATEWAY_MEX_API_H
#define LOADKVF_GATEWAY_MEX_API_H

#include <cstddef>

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
// them; the module makes only double ones.
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS = 1,
    mxSTRUCT_CLASS = 2,
    mxLOGICAL_CLASS = 3,
    mxCHAR_CLASS = 4,
    mxVOID_CLASS = 5,
    mxDOUBLE_CLASS = 6
} mxClassID;

// The host the module is built for: MATLAB's mex defines MATLAB_MEX_FILE,
// and so do this project's MATLAB builds (loadkvf.mexw64, loadkvf.mexa64);
// the Octave builds (CMake's, build_loadkvf's and the Octave package's)
// define LOADKVF_HOST_OCTAVE. A build that defines neither is taken as
// Octave's for the file name's encoding.
#if defined(MATLAB_MEX_FILE) && !defined(LOADKVF_HOST_OCTAVE)
#define LOADKVF_HOST_MATLAB 1
#endif

// Octave reports memory it cannot allocate by raising its own error, so a
// build for Octave makes the uninitialised matrix and the comments' strings
// and allocates through the adapter's wrappers (hosts/octave), which report that as HostOutOfMemory
// (gateway/host_failure.h). MATLAB has
// the operation under its plain name alone; Octave has that name too, so a
// build that names no host still links there, without the wrapper.
#if defined(LOADKVF_HOST_OCTAVE)
#define mxCreateUninitNumericMatrix loadkvf_mxCreateUninitNumericMatrix
#define mxMalloc loadkvf_mxMalloc
#define mxCreateString loadkvf_mxCreateString
#endif

// A character of a char array: in MATLAB a UTF-16 code unit, in Octave a
// byte of UTF-8 text.
#if defined(LOADKVF_HOST_OCTAVE)
typedef char mxChar;
#else
typedef char16_t mxChar;
#endif

// Defined by the module: the host calls it once per call of loadkvf.
LOADKVF_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Never returns: the current call ends with the error.
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
int mexPrintf(const char* format, ...);

bool mxIsClass(const mxArray* array, const char* className);
size_t mxGetNumberOfElements(const mxArray* array);
// Returns 0 when the whole text fit into the buffer (zero included), 1 otherwise.
int mxGetString_700(const mxArray* array, char* buffer, int bufferLength);
// The array's characters, mxGetNumberOfElements of them.
mxChar* mxGetChars(const mxArray* array);

mxArray* mxCreateStructArray_700(int ndim, const int* dims, int nfields, const char** fieldNames);
mxArray* mxCreateCellArray_700(int ndim, const int* dims);
mxArray* mxCreateString(const char* text);
// A matrix of zeros. The module makes its matrices uninitialised instead;
// the tests and the benchmarks' host floor make theirs with this one.
mxArray* mxCreateDoubleMatrix_700(int rows, int cols, mxComplexity complexity);
// An m-by-n numeric matrix whose elements are left as the allocation gives them.
mxArray* mxCreateUninitNumericMatrix(size_t m, size_t n, mxClassID classid, mxComplexity flag);
// The container takes over the value.
void mxSetCell_700(mxArray* cellArray, int index, mxArray* value);
void mxSetField_700(mxArray* structArray, int index, const char* fieldName, mxArray* value);
// Column-major data: element (r, c) at r + c * rows.
double* mxGetPr(const mxArray* array);
// Frees an array and everything stored in it; the module frees only arrays
// it made and stored nowhere, or took back out of the result.
void mxDestroyArray(mxArray* array);

// Memory of the host's: when a call ends in an error, the host frees what
// the call allocated and did not free, so the module may hold it across a
// host operation that fails. In MATLAB a failed allocation raises MATLAB's
// error and never returns.
void* mxMalloc(size_t bytes);
void* mxCalloc(size_t count, size_t bytesEach);
void mxFree(void* memory);

}  // extern "C"

#endif  // LOADKVF_GATEWAY_MEX_API_H
