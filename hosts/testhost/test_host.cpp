#include "hosts/testhost/test_host.h"

#include <setjmp.h>

#include "gateway/host_failure.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

thread_local int hostOperationDepth = 0;

// Marks the calling thread as inside a host operation while it lives.
struct HostOperation {
    HostOperation() { ++hostOperationDepth; }
    ~HostOperation() { --hostOperationDepth; }
    HostOperation(const HostOperation&) = delete;
    HostOperation& operator=(const HostOperation&) = delete;
};

// The host's one piece of state: the session that owns what is made now.
testhost::Session* currentSession = nullptr;

// Where a failing host call jumps to when the host leaves by longjmp: the
// innermost callMexFunctionWith of the thread.
thread_local jmp_buf* leaveTarget = nullptr;

testhost::Session& session() { return testhost::currentSessionOrAbort(); }

[[noreturn]] void leaveCall(testhost::HostLeaving leaving) {
    if (leaving == testhost::HostLeaving::LongJump) {
        if (leaveTarget == nullptr) {
            std::fprintf(stderr, "test host: a host call fails by longjmp outside callMexFunctionWith\n");
            std::abort();
        }
        longjmp(*leaveTarget, 1);
    }
    throw testhost::HostOwnError{testhost::kHostOwnErrorCode, testhost::kHostOwnErrorIdentifier};
}

// Counts a host call that can fail, and fails it when it is the one chosen.
void countHostCallThatCanFail() {
    testhost::Session& current = session();
    ++current.hostCallsThatCanFail;
    if (current.failingHostCall.number == current.hostCallsThatCanFail) {
        leaveCall(current.failingHostCall.leaving);
    }
}

void misuse(const std::string& what) { session().misuses.push_back(what); }

// windows-1252: Latin-1 but for 0x80 to 0x9F; of those only the euro sign
// is held here, which is all the tests ask of it.
constexpr char16_t kEuroSign = 0x20AC;

std::u16string utf16FromWindows1252(const std::string& text) {
    std::u16string result;
    for (const char byte : text) {
        const unsigned char code = static_cast<unsigned char>(byte);
        result += code == 0x80 ? kEuroSign : code >= 0x80 && code < 0xA0 ? u'\uFFFD' : static_cast<char16_t>(code);
    }
    return result;
}

std::string windows1252Of(const std::u16string& units) {
    std::string bytes;
    for (const char16_t unit : units) {
        const bool latin1 = unit < 0x80 || (unit >= 0xA0 && unit < 0x100);
        bytes += latin1 ? static_cast<char>(unit) : unit == kEuroSign ? '\x80' : '?';
    }
    return bytes;
}

std::u16string utf16FromUtf8(const std::string& text) {
    std::u16string result;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        i += static_cast<std::size_t>(length);
        if (code >= 0x10000) {
            code -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (code >> 10));
            result += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            result += static_cast<char16_t>(code);
        }
    }
    return result;
}

// UTF-8 of the code point starting at units[i]; advances i past it.
std::string utf8OfCodePoint(const std::u16string& units, std::size_t& i) {
    char32_t code = units[i++];
    if (code >= 0xD800 && code < 0xDC00 && i < units.size()) {
        code = 0x10000 + ((code - 0xD800) << 10) + (units[i++] - 0xDC00);
    }
    std::string bytes;
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | (code >> 6));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes += static_cast<char>(0xE0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (code >> 18));
        bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    return bytes;
}

mxArray* newArray(ArrayClass arrayClass, std::vector<std::size_t> dims) {
    testhost::Session& owner = session();
    if (owner.createFailure == testhost::CreateFailure::OutOfMemory) {
        throw HostOutOfMemory();
    }
    if (owner.createFailure == testhost::CreateFailure::HostError) {
        throw testhost::MexError(testhost::kHostOwnErrorIdentifier, "Out of memory (the host's own error).");
    }
    auto array = std::make_unique<mxArray>();
    array->arrayClass = arrayClass;
    array->dims = std::move(dims);
    owner.arrays.push_back(std::move(array));
    return owner.arrays.back().get();
}

// Below two dimensions the host pads with 1: {N} is N-by-1.
std::vector<std::size_t> dimsOf(int ndim, const int* dims) {
    std::vector<std::size_t> result;
    for (int i = 0; i < ndim; ++i) {
        result.push_back(dims[i] < 0 ? 0 : static_cast<std::size_t>(dims[i]));
    }
    while (result.size() < 2) {
        result.push_back(1);
    }
    return result;
}

std::size_t product(const std::vector<std::size_t>& dims) {
    std::size_t count = 1;
    for (std::size_t d : dims) {
        count *= d;
    }
    return count;
}

void adopt(const mxArray* container, mxArray* value) {
    if (value == nullptr) {
        return;
    }
    if (value->owner != nullptr) {
        misuse("an array was stored in a second container");
    }
    value->owner = container;
}

void release(mxArray* value) {
    if (value != nullptr) {
        value->owner = nullptr;
    }
}

// Counts the creation as a host call that can fail, then runs the session's
// hook for array creations, outside the host's marking.
void announceCreation() {
    countHostCallThatCanFail();
    if (session().onArrayCreation) {
        session().onArrayCreation();
    }
}

}  // namespace

namespace testhost {

bool insideHostOperation() { return hostOperationDepth > 0; }

Session& currentSessionOrAbort() {
    if (currentSession == nullptr) {
        std::fprintf(stderr, "test host: MEX operation called outside a session\n");
        std::abort();
    }
    return *currentSession;
}

SessionScope::SessionScope(Session& current) : previous_(currentSession) { currentSession = &current; }
SessionScope::~SessionScope() { currentSession = previous_; }

namespace {

// Arrays made since `firstNew` that are neither in an output slot nor stored
// in a container.
std::size_t countUnowned(const Session& current, std::size_t firstNew, const std::vector<mxArray*>& outputs) {
    std::size_t unowned = 0;
    for (std::size_t i = firstNew; i < current.arrays.size(); ++i) {
        const mxArray* array = current.arrays[i].get();
        bool inSlot = false;
        for (const mxArray* slot : outputs) {
            inSlot = inSlot || slot == array;
        }
        if (array->owner == nullptr && !inSlot && !array->destroyed && !array->hostTemporary) {
            ++unowned;
        }
    }
    return unowned;
}

// The host's memory a call left: counted, then freed, as MATLAB frees it
// when a MEX function returns or fails.
void freeHostMemoryOfCall(Session& current) {
    current.hostMemoryLeftByLastCall = current.hostMemory.size();
    for (void* block : current.hostMemory) {
        std::free(block);
    }
    current.hostMemory.clear();
}

// Calls the entry with a place for a failing host call to jump to; false
// when the call left by that jump. The frame holds no object with a
// destructor, so that the unwind of a longjmp has nothing to run in it.
bool returnedWithoutJump(MexEntry entry, int nlhs, mxArray** outputs, int nrhs, const mxArray** inputs) {
    jmp_buf target;
    jmp_buf* const outer = leaveTarget;
    leaveTarget = &target;
    if (setjmp(target) != 0) {
        leaveTarget = outer;
        return false;
    }
    entry(nlhs, outputs, nrhs, inputs);
    leaveTarget = outer;
    return true;
}

}  // namespace

CallResult callMexFunctionWith(MexEntry entry, Session& current, int nlhs, const std::vector<const mxArray*>& inputs) {
    SessionScope scope(current);
    const std::size_t firstNew = current.arrays.size();
    std::vector<mxArray*> outputs(static_cast<std::size_t>(nlhs < 1 ? 1 : nlhs), nullptr);
    std::vector<const mxArray*> inputSlots(inputs);
    current.hostCallsThatCanFail = 0;
    jmp_buf* const outerTarget = leaveTarget;
    try {
        if (!returnedWithoutJump(entry, nlhs, outputs.data(), static_cast<int>(inputSlots.size()), inputSlots.data())) {
            throw HostOwnError{kHostOwnErrorCode, kHostOwnErrorIdentifier};
        }
    } catch (...) {
        // Whatever left the call (the module's error, the host's own): the
        // host's memory of the call is freed, as MATLAB frees it.
        leaveTarget = outerTarget;
        current.unownedAfterLastCall = countUnowned(current, firstNew, outputs);
        freeHostMemoryOfCall(current);
        throw;
    }
    current.unownedAfterLastCall = countUnowned(current, firstNew, outputs);
    freeHostMemoryOfCall(current);
    CallResult result;
    result.output = outputs[0];
    result.unownedArrays = current.unownedAfterLastCall;
    return result;
}

namespace {

std::size_t elementBytes(mxClassID classId) {
    switch (classId) {
        case mxINT8_CLASS:
        case mxUINT8_CLASS:
        case mxLOGICAL_CLASS: return 1;
        case mxINT16_CLASS:
        case mxUINT16_CLASS: return 2;
        case mxSINGLE_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS: return 4;
        default: return 8;
    }
}

}  // namespace

mxArray* numericArray(mxClassID classId, const std::vector<std::size_t>& dims, const void* elements) {
    const std::size_t count = product(dims);
    const auto* bytes = static_cast<const unsigned char*>(elements);
    if (classId == mxDOUBLE_CLASS) {
        mxArray* array = newArray(ArrayClass::Double, dims);
        array->real.assign(count, 0.0);
        if (count > 0) {
            std::memcpy(array->real.data(), bytes, count * sizeof(double));
        }
        return array;
    }
    if (classId == mxLOGICAL_CLASS) {
        mxArray* array = newArray(ArrayClass::Logical, dims);
        array->logicals.assign(bytes, bytes + count);
        return array;
    }
    mxArray* array = newArray(ArrayClass::Numeric, dims);
    array->numericClass = classId;
    array->bytes.assign(bytes, bytes + count * elementBytes(classId));
    return array;
}

mxArray* doubleArray(const std::vector<std::size_t>& dims, const std::vector<double>& values) {
    return numericArray(mxDOUBLE_CLASS, dims, values.data());
}

mxArray* charArray(const std::string& utf8, const std::vector<std::size_t>& dims) {
    const std::u16string characters = utf16FromUtf8(utf8);
    mxArray* array = newArray(ArrayClass::Char, dims.empty() ? std::vector<std::size_t>{characters.empty() ? 0u : 1u,
                                                                                         characters.size()}
                                                             : dims);
    array->characters = characters;
    return array;
}

mxArray* stringArray(const std::vector<std::string>& utf8, const std::vector<std::size_t>& dims) {
    mxArray* array = newArray(ArrayClass::String, dims);
    for (const std::string& text : utf8) {
        array->strings.push_back(utf16FromUtf8(text));
    }
    return array;
}

mxArray* cellArray(const std::vector<mxArray*>& elements, const std::vector<std::size_t>& dims) {
    mxArray* array = newArray(ArrayClass::Cell, dims);
    array->cells = elements;
    for (mxArray* element : elements) {
        adopt(array, element);
    }
    return array;
}

mxArray* stringScalar(const std::string& utf8) { return stringArray({utf8}, {1, 1}); }

bool knowsHostFunction(const std::string& name) { return name == "char" || name == "cellstr" || name == "full"; }

namespace {

// char of a string array: one row a string, padded with blanks.
mxArray* charOfStrings(const mxArray* input) {
    std::size_t longest = 0;
    for (const std::u16string& text : input->strings) {
        longest = std::max(longest, text.size());
    }
    const std::size_t count = input->strings.size();
    mxArray* array = newArray(ArrayClass::Char, {count == 0 ? 0 : count, count == 0 ? 0 : longest});
    array->characters.assign(count * longest, u' ');
    for (std::size_t row = 0; row < count; ++row) {
        for (std::size_t i = 0; i < input->strings[row].size(); ++i) {
            array->characters[row + i * count] = input->strings[row][i];
        }
    }
    return array;
}

mxArray* cellOfStrings(const mxArray* input) {
    mxArray* array = newArray(ArrayClass::Cell, input->dims);
    for (const std::u16string& text : input->strings) {
        mxArray* element = newArray(ArrayClass::Char, {text.empty() ? 0u : 1u, text.size()});
        element->characters = text;
        array->cells.push_back(element);
        adopt(array, element);
    }
    return array;
}

mxArray* fullOf(const mxArray* input) {
    mxArray* array = newArray(input->arrayClass, input->dims);
    array->real = input->real;
    array->logicals = input->logicals;
    array->complex = input->complex;
    return array;
}

}  // namespace

// The output is the host's: it frees it when the call ends.
mxArray* callHostFunction(const std::string& name, const mxArray* input) {
    announceCreation();
    const HostOperation inside;
    mxArray* output = nullptr;
    if (name == "char" && input->arrayClass == ArrayClass::String) {
        output = charOfStrings(input);
    } else if (name == "cellstr" && input->arrayClass == ArrayClass::String) {
        output = cellOfStrings(input);
    } else if (name == "full" && (input->arrayClass == ArrayClass::Double || input->arrayClass == ArrayClass::Logical)) {
        output = fullOf(input);
    } else {
        misuse("mexCallMATLAB of " + name + " on an input the test host does not take");
        throw MexError("testhost:mexCallMATLAB:unsupported", "not a call the test host makes: " + name);
    }
    output->hostTemporary = true;
    return output;
}

std::string utf8Text(const mxArray* charArray) {
    std::string text;
    for (std::size_t i = 0; i < charArray->characters.size();) {
        text += utf8OfCodePoint(charArray->characters, i);
    }
    return text;
}

const mxArray* field(const mxArray* structArray, const std::string& name) {
    for (std::size_t f = 0; f < structArray->fieldNames.size(); ++f) {
        if (structArray->fieldNames[f] == name) {
            return structArray->fieldValues[f];
        }
    }
    throw std::out_of_range("no field " + name);
}

std::size_t rows(const mxArray* array) { return array->dims[0]; }
std::size_t columns(const mxArray* array) { return array->dims[1]; }
std::size_t elementCount(const mxArray* array) { return product(array->dims); }

double unwrittenElement() {
    constexpr std::uint64_t kAllBits = ~std::uint64_t{0};
    double element = 0;
    std::memcpy(&element, &kAllBits, sizeof element);
    return element;
}

}  // namespace testhost

extern "C" {

bool mxIsChar(const mxArray* array) { return array->arrayClass == ArrayClass::Char; }

bool mxIsClass(const mxArray* array, const char* className) {
    static const char* const kNames[] = {"double", "char", "cell", "struct", "logical", "string"};
    static const char* const kNumericNames[] = {"single", "int8", "uint8", "int16", "uint16",
                                                "int32", "uint32", "int64", "uint64"};
    if (array->arrayClass == ArrayClass::Numeric) {
        return std::strcmp(kNumericNames[array->numericClass - mxSINGLE_CLASS], className) == 0;
    }
    return std::strcmp(kNames[static_cast<int>(array->arrayClass)], className) == 0;
}

size_t mxGetNumberOfElements(const mxArray* array) { return product(array->dims); }

#if defined(_WIN32)
// MATLAB on Windows converts to the ANSI code page; a character it cannot
// hold becomes "?".
int mxGetString_700(const mxArray* array, char* buffer, int bufferLength) {
    session().lastGetStringBufferLength = bufferLength;
    if (array->arrayClass != ArrayClass::Char || bufferLength <= 0) {
        return 1;
    }
    const std::wstring wide(array->characters.begin(), array->characters.end());
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, "?", nullptr);
    const bool complete = needed + 1 <= bufferLength;
    const int written = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), buffer,
                                            complete ? needed : bufferLength - 1, "?", nullptr);
    buffer[written > 0 ? written : 0] = '\0';
    const int result = complete ? 0 : 1;
    return session().getStringResultOverride >= 0 ? session().getStringResultOverride : result;
}
#else
int mxGetString_700(const mxArray* array, char* buffer, int bufferLength) {
    session().lastGetStringBufferLength = bufferLength;
    if (array->arrayClass != ArrayClass::Char || bufferLength <= 0) {
        return 1;
    }
    // Whole characters only, as the host converts to multibyte text.
    std::size_t used = 0;
    bool complete = true;
    for (std::size_t i = 0; i < array->characters.size();) {
        const std::string bytes = utf8OfCodePoint(array->characters, i);
        if (used + bytes.size() + 1 > static_cast<std::size_t>(bufferLength)) {
            complete = false;
            break;
        }
        std::memcpy(buffer + used, bytes.data(), bytes.size());
        used += bytes.size();
    }
    buffer[used] = '\0';
    const int result = complete ? 0 : 1;
    return session().getStringResultOverride >= 0 ? session().getStringResultOverride : result;
}
#endif

mxChar* mxGetChars(const mxArray* array) {
    if (array->arrayClass != ArrayClass::Char) {
        return nullptr;
    }
    return const_cast<mxChar*>(array->characters.data());
}

mxArray* mxCreateStructArray_700(int ndim, const int* dims, int nfields, const char** fieldNames) {
    announceCreation();
    const HostOperation inside;
    mxArray* array = newArray(ArrayClass::Struct, dimsOf(ndim, dims));
    for (int f = 0; f < nfields; ++f) {
        array->fieldNames.emplace_back(fieldNames[f]);
    }
    array->fieldValues.assign(product(array->dims) * array->fieldNames.size(), nullptr);
    return array;
}

mxArray* mxCreateCellArray_700(int ndim, const int* dims) {
    announceCreation();
    const HostOperation inside;
    mxArray* array = newArray(ArrayClass::Cell, dimsOf(ndim, dims));
    array->cells.assign(product(array->dims), nullptr);
    return array;
}

mxArray* mxCreateString(const char* text) {
    announceCreation();
    const HostOperation inside;
    const std::u16string characters =
        session().userEncodingIsWindows1252 ? utf16FromWindows1252(text) : utf16FromUtf8(text);
    mxArray* array = newArray(ArrayClass::Char, {characters.empty() ? 0u : 1u, characters.size()});
    array->characters = characters;
    array->textGiven = text;
    return array;
}

mxArray* mxCreateCharArray_700(int ndim, const int* dims) {
    announceCreation();
    const HostOperation inside;
    mxArray* array = newArray(ArrayClass::Char, dimsOf(ndim, dims));
    array->characters.assign(product(array->dims), u'\0');
    array->madeAsCharArray = true;
    return array;
}

mxArray* mxCreateLogicalScalar(mxLogical value) {
    announceCreation();
    const HostOperation inside;
    mxArray* array = newArray(ArrayClass::Logical, {1, 1});
    array->logicals.assign(1, value ? 1 : 0);
    return array;
}

mxArray* mxCreateDoubleMatrix_700(int rowCount, int columnCount, mxComplexity complexity) {
    announceCreation();
    const HostOperation inside;
    if (rowCount < 0 || columnCount < 0 || complexity != mxREAL) {
        misuse("mxCreateDoubleMatrix_700 with a negative size or complex data");
    }
    const int dims[2] = {rowCount, columnCount};
    std::vector<std::size_t> shape = dimsOf(2, dims);
    std::vector<double> zeros(product(shape), 0.0);  // a failed allocation leaves no array behind
    mxArray* array = newArray(ArrayClass::Double, std::move(shape));
    array->real = std::move(zeros);
    return array;
}

// Each element holds testhost::unwrittenElement(), so that one the module
// leaves unwritten differs from what every test expects.
mxArray* mxCreateUninitNumericMatrix(size_t rowCount, size_t columnCount, mxClassID classid, mxComplexity flag) {
    announceCreation();
    const HostOperation inside;
    if (classid != mxDOUBLE_CLASS || flag != mxREAL) {
        misuse("mxCreateUninitNumericMatrix of a class other than real double");
    }
    if (columnCount != 0 && rowCount > std::numeric_limits<std::size_t>::max() / sizeof(double) / columnCount) {
        throw HostOutOfMemory();  // more bytes than there are addresses
    }
    std::vector<std::size_t> shape = {rowCount, columnCount};
    std::vector<double> unset;  // a failed allocation leaves no array behind
    try {
        unset.assign(product(shape), testhost::unwrittenElement());
    } catch (const std::bad_alloc&) {
        throw HostOutOfMemory();
    }
    mxArray* array = newArray(ArrayClass::Double, std::move(shape));
    array->real = std::move(unset);
    return array;
}

void mxSetCell_700(mxArray* cellArray, int index, mxArray* value) {
    const HostOperation inside;
    if (cellArray->arrayClass != ArrayClass::Cell || index < 0 ||
        static_cast<std::size_t>(index) >= cellArray->cells.size()) {
        misuse("mxSetCell_700 outside the cell array");
        return;
    }
    release(cellArray->cells[static_cast<std::size_t>(index)]);
    cellArray->cells[static_cast<std::size_t>(index)] = value;
    adopt(cellArray, value);
}

void mxSetField_700(mxArray* structArray, int index, const char* fieldName, mxArray* value) {
    const HostOperation inside;
    const std::size_t fields = structArray->fieldNames.size();
    for (std::size_t f = 0; f < fields; ++f) {
        if (structArray->fieldNames[f] == fieldName && index >= 0 &&
            static_cast<std::size_t>(index) < product(structArray->dims)) {
            mxArray*& slot = structArray->fieldValues[static_cast<std::size_t>(index) * fields + f];
            release(slot);
            slot = value;
            adopt(structArray, value);
            return;
        }
    }
    misuse(std::string("mxSetField_700 with no field ") + fieldName + " or element " + std::to_string(index));
}

// Frees the array and what is stored in it: the session keeps the objects,
// marked as destroyed, so that a use after this shows as a misuse.
void mxDestroyArray(mxArray* array) {
    const HostOperation inside;
    if (array == nullptr) {
        return;
    }
    if (array->owner != nullptr) {
        misuse("mxDestroyArray of an array stored in a container");
    }
    for (mxArray* cell : array->cells) {
        release(cell);
        mxDestroyArray(cell);
    }
    for (mxArray* value : array->fieldValues) {
        release(value);
        mxDestroyArray(value);
    }
    array->cells.clear();
    array->fieldValues.assign(array->fieldValues.size(), nullptr);
    std::vector<double>().swap(array->real);
    array->destroyed = true;
    array->owner = array;  // counts as owned: it is gone, not left over
}

void* mxMalloc(size_t bytes) {
    countHostCallThatCanFail();
    if (session().onHostAllocation) {
        session().onHostAllocation();
    }
    const HostOperation inside;
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        throw HostOutOfMemory();
    }
    session().hostMemory.push_back(block);
    session().hostMemoryBytesAllocated += bytes;
    return block;
}

void* mxCalloc(size_t count, size_t bytesEach) {
    if (bytesEach != 0 && count > std::numeric_limits<std::size_t>::max() / bytesEach) {
        throw HostOutOfMemory();
    }
    void* block = mxMalloc(count * bytesEach);
    std::memset(block, 0, count * bytesEach);
    return block;
}

void mxFree(void* memory) {
    const HostOperation inside;
    if (memory == nullptr) {
        return;
    }
    std::vector<void*>& blocks = session().hostMemory;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i] == memory) {
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
            std::free(memory);
            return;
        }
    }
    misuse("mxFree of memory the host did not give");
}

mxClassID mxGetClassID(const mxArray* array) {
    switch (array->arrayClass) {
        case ArrayClass::Double: return mxDOUBLE_CLASS;
        case ArrayClass::Char: return mxCHAR_CLASS;
        case ArrayClass::Cell: return mxCELL_CLASS;
        case ArrayClass::Struct: return mxSTRUCT_CLASS;
        case ArrayClass::Logical: return mxLOGICAL_CLASS;
        case ArrayClass::Numeric: return array->numericClass;
        case ArrayClass::String: break;
    }
    return mxUNKNOWN_CLASS;  // an object, as MATLAB reports a string
}


bool mxIsCell(const mxArray* array) { return array->arrayClass == ArrayClass::Cell; }
bool mxIsComplex(const mxArray* array) { return array->complex; }
bool mxIsSparse(const mxArray* array) { return array->sparse; }
size_t mxGetNumberOfDimensions_730(const mxArray* array) { return array->dims.size(); }
const size_t* mxGetDimensions_730(const mxArray* array) { return array->dims.data(); }

void* mxGetData(const mxArray* array) {
    switch (array->arrayClass) {
        case ArrayClass::Double: return const_cast<double*>(array->real.data());
        case ArrayClass::Logical: return const_cast<unsigned char*>(array->logicals.data());
        case ArrayClass::Numeric: return const_cast<unsigned char*>(array->bytes.data());
        case ArrayClass::Char: return const_cast<char16_t*>(array->characters.data());
        default: misuse("mxGetData of an array that holds no elements of its own");
    }
    return nullptr;
}

mxArray* mxGetCell_700(const mxArray* cellArray, int index) {
    if (cellArray->arrayClass != ArrayClass::Cell || index < 0 ||
        static_cast<std::size_t>(index) >= cellArray->cells.size()) {
        misuse("mxGetCell_700 outside the cell array");
        return nullptr;
    }
    return cellArray->cells[static_cast<std::size_t>(index)];
}

// The text in the user default encoding, in the host's memory.
char* mxArrayToString(const mxArray* array) {
    if (array->arrayClass != ArrayClass::Char) {
        return nullptr;
    }
    const std::string text =
        session().userEncodingIsWindows1252 ? windows1252Of(array->characters) : testhost::utf8Text(array);
    char* copy = static_cast<char*>(mxMalloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

double* mxGetPr(const mxArray* array) {
    if (array->arrayClass != ArrayClass::Double) {
        misuse("mxGetPr of an array that is not double");
        return nullptr;
    }
    return const_cast<double*>(array->real.data());
}

}  // extern "C"
