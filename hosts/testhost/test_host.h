// An in-process MEX host for unit tests: the host operations of
// gateway/mex_api.h, written from their published behaviour.
//
// Arrays are C++ objects owned by the session that is current while they are
// made; a session records what mexPrintf prints, ends a call on
// mexErrMsgIdAndTxt by throwing testhost::MexError, and can tell which arrays
// made during a call were left without an owner.
#ifndef LOADKVF_HOSTS_TESTHOST_TEST_HOST_H
#define LOADKVF_HOSTS_TESTHOST_TEST_HOST_H

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gateway/mex_api.h"

// The host operations the test host provides beyond the module's: the tests
// and the C++ benchmark make their input arrays with these.
extern "C" {
// A matrix of zeros.
mxArray* mxCreateDoubleMatrix_700(int rows, int cols, mxComplexity complexity);
void* mxCalloc(size_t count, size_t bytesEach);
}

// String: a MATLAB string array, each element's UTF-16 text in `strings`.
// Numeric: any numeric class but double, its elements in `bytes`.
enum class ArrayClass { Double, Char, Cell, Struct, Logical, String, Numeric };

struct mxArray_tag {
    ArrayClass arrayClass = ArrayClass::Double;
    std::vector<std::size_t> dims;
    std::vector<double> real;            // Double
    std::vector<unsigned char> logicals; // Logical: 0 or 1 each
    std::u16string characters;           // Char: UTF-16 code units, as MATLAB holds text
    std::string textGiven;               // Char from mxCreateString: the bytes passed in
    bool madeAsCharArray = false;        // Char from mxCreateCharArray_700, written through mxGetChars
    mxClassID numericClass = mxDOUBLE_CLASS; // Numeric
    std::vector<unsigned char> bytes;    // Numeric: the elements, column-major
    bool complex = false;                // Double or Numeric: has an imaginary part (not held)
    bool sparse = false;                 // Double or Logical: held full, reported as sparse
    std::vector<std::u16string> strings; // String
    std::vector<mxArray*> cells;         // Cell: nullptr for an empty cell
    std::vector<std::string> fieldNames; // Struct
    std::vector<mxArray*> fieldValues;   // Struct: field f of element e at e * fields + f
    const mxArray* owner = nullptr;      // the container it was stored in
    bool destroyed = false;              // by mxDestroyArray
    bool hostTemporary = false;          // an output of mexCallMATLAB: the host frees it when the call ends
};

namespace testhost {

struct MexError : std::runtime_error {
    MexError(std::string identifierText, const std::string& message)
        : std::runtime_error(message), identifier(std::move(identifierText)) {}
    std::string identifier;
};

// How the host's array creation fails on purpose, to drive the module's
// handling of host failures: as the Octave adapter reports memory the host
// cannot give (HostOutOfMemory, which the module reports under its own
// identifier), or as MATLAB does, by raising the host's own error (a
// MexError with kHostOwnErrorIdentifier), which must reach the host as it is.
enum class CreateFailure { None, OutOfMemory, HostError };


// The host's own error, of a type that derives from nothing the module could
// name in a catch: what the host throws when one of its calls fails and it
// leaves the MEX call, as MATLAB on Linux leaves with an exception of its own
// runtime. callMexFunctionWith lets it through to the host's caller.
struct HostOwnError {
    int code;
    const char* identifier;
};
constexpr int kHostOwnErrorCode = 7301;
constexpr const char* kHostOwnErrorIdentifier = "testhost:hostCall:outOfMemory";

// How the host leaves the MEX call from a host call that fails.
enum class HostLeaving {
    // Throws HostOwnError from the failing call through the module's frames.
    ThrowOwnError,
    // longjmp from the failing call to callMexFunctionWith, which then throws
    // HostOwnError to its caller. On 64-bit Windows longjmp unwinds with
    // RtlUnwindEx, which GCC's handlers do not take as a C++ exception: no
    // destructor of the module's frames runs, as when MATLAB on Windows leaves.
    LongJump,
};

// Which host call that can fail (every mxCreate*, mxMalloc and mxCalloc,
// counted alike from 1 in each call of callMexFunctionWith) fails, and how.
struct FailingHostCall {
    int number = 0;  // 0: none fails
    HostLeaving leaving = HostLeaving::ThrowOwnError;
};

struct Session {
    std::vector<std::unique_ptr<mxArray>> arrays;
    std::string printed;
    std::vector<std::string> misuses;  // calls that break the operations' contract
    int getStringResultOverride = -1;  // >= 0: mxGetString_700 returns this
    int lastGetStringBufferLength = 0; // the buffer the module last passed to mxGetString_700
    CreateFailure createFailure = CreateFailure::None;
    // Run at the start of every mxCreate* call, before the host allocates.
    std::function<void()> onArrayCreation;
    // Arrays the last callMexFunction made and left without an owner, counted
    // also when the call ended with a host error.
    std::size_t unownedAfterLastCall = 0;
    // Run at the start of every mxMalloc and mxCalloc, before the host allocates.
    std::function<void()> onHostAllocation;
    // Blocks from mxMalloc and mxCalloc not freed yet; the host frees them
    // when a call ends, as MATLAB does.
    std::vector<void*> hostMemory;
    // Blocks the last call left to the host: those it did not free itself.
    std::size_t hostMemoryLeftByLastCall = 0;
    std::size_t hostMemoryBytesAllocated = 0;  // by every call so far
    FailingHostCall failingHostCall;
    // Host calls that can fail made by the call running, or by the last one.
    int hostCallsThatCanFail = 0;
    // MATLAB's user default encoding, in which mxArrayToString gives text and
    // mxCreateString takes it: UTF-8, or windows-1252 as on many Windows
    // systems (a character it lacks becomes "?").
    bool userEncodingIsWindows1252 = false;
};

// Makes `session` the one that new arrays and printed text go to, for as
// long as the guard lives.
class SessionScope {
public:
    explicit SessionScope(Session& session);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

private:
    Session* previous_;
};

// What one call of mexFunction left in output slot 0, and the arrays made
// during the call that neither are that output nor have an owner.
struct CallResult {
    const mxArray* output = nullptr;
    std::size_t unownedArrays = 0;
};

using MexEntry = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Calls a module's entry as the host does: output slots for max(1, nlhs) values.
// When a host call fails (Session::failingHostCall), the host's HostOwnError
// leaves it, after the host has done what it does at the end of every call.
CallResult callMexFunctionWith(MexEntry entry, Session& session, int nlhs, const std::vector<const mxArray*>& inputs);

// The same for the mexFunction linked in (test_host_call.cpp).
CallResult callMexFunction(Session& session, int nlhs, const std::vector<const mxArray*>& inputs);

// The session of the SessionScope that is alive; aborts outside one.
Session& currentSessionOrAbort();

// Whether the calling thread is inside one of the host's array operations:
// what it allocates then is the host's memory, not the module's.
bool insideHostOperation();

// Input arrays for the tests, made in the current session without counting
// as host calls: a numeric array of any class (`elements` holds its bytes),
// a double matrix of given values, a char array of given UTF-8 text and
// dimensions (a row of its UTF-16 units for none), a MATLAB string array,
// and a cell array of given elements.
mxArray* numericArray(mxClassID classId, const std::vector<std::size_t>& dims, const void* elements);
mxArray* doubleArray(const std::vector<std::size_t>& dims, const std::vector<double>& values);
mxArray* charArray(const std::string& utf8, const std::vector<std::size_t>& dims);
mxArray* stringArray(const std::vector<std::string>& utf8, const std::vector<std::size_t>& dims);
mxArray* cellArray(const std::vector<mxArray*>& elements, const std::vector<std::size_t>& dims);
// A MATLAB string scalar (class "string", 1-by-1) of the text.
mxArray* stringScalar(const std::string& utf8);

// The functions the test host's mexCallMATLAB runs: char and cellstr of a
// string array, full of a matrix marked sparse.
bool knowsHostFunction(const std::string& name);
// What mexCallMATLAB(1, {output}, 1, {input}, name) gives: a host call that
// can fail, its output the host's (freed when the call ends).
mxArray* callHostFunction(const std::string& name, const mxArray* input);

// Reading host arrays in tests.
std::string utf8Text(const mxArray* charArray);
const mxArray* field(const mxArray* structArray, const std::string& name);
std::size_t rows(const mxArray* array);
std::size_t columns(const mxArray* array);
std::size_t elementCount(const mxArray* array);

// What every element of a matrix made by mxCreateUninitNumericMatrix holds
// until it is written: a NaN (all bits set), which no reading gives and
// which compares unequal to every value.
double unwrittenElement();

}  // namespace testhost

#endif  // LOADKVF_HOSTS_TESTHOST_TEST_HOST_H
