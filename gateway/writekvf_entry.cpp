// The entry point of writekvf(fileName, image, comment, raw): writes a KVF
// file that loadkvf reads back (matlab/writekvf.m is its help text). Its
// inputs are checked as the help text says, in its order, each failure
// with its identifier and message from the one table (failure_text.cpp);
// the file is written by the writer (writer/kvf_writer.h).
//
// A host call that fails raises the host's error and never returns, so the
// call has two phases. First every host call: the checks, which read the
// caller's arrays in place, and the few that can fail (a MATLAB string or a
// sparse matrix converted by the host, a comment's text and the file name
// in the host's memory), while the module holds no memory, file or thread
// of its own. Then the file work, with no host call, whose failure is kept
// in plain buffers and raised after everything of it is gone.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gateway/call_input.h"
#include "gateway/host_failure.h"
#include "gateway/mex_api.h"
#include "gateway/module_lifetime.h"
#include "writer/kvf_writer.h"

namespace {

// The longest comment line a KVF file holds: '#', the text and the newline.
constexpr std::size_t kLongestCommentLine = 1023;

bool isNumericClass(mxClassID classId) { return classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS; }

bool isNumericOrLogical(const mxArray* array) {
    const mxClassID classId = mxGetClassID(array);
    return isNumericClass(classId) || classId == mxLOGICAL_CLASS;
}

bool isString(const mxArray* array) { return mxIsClass(array, "string"); }

bool isEmpty(const mxArray* array) { return mxGetNumberOfElements(array) == 0; }

bool isRow(const mxArray* array) {
    return mxGetNumberOfDimensions_730(array) == 2 && mxGetDimensions_730(array)[0] == 1;
}

void refuse(CallFailure failure, const char* argument = "", int number = 0) {
    CallFacts facts;
    facts.argument = argument;
    facts.number = number;
    raiseFailure(EntryPoint::Writekvf, failure, facts);
}

// The host's `functionName` of one input, as a caller's M-file would call
// it; `failure` is the error of a host that returns from a failed call
// rather than raising its own.
const mxArray* converted(const mxArray* input, const char* functionName, CallFailure failure) {
    const mxArray* output = hostConverted(input, functionName);
    if (output == nullptr) {
        refuse(failure, functionName);
    }
    return output;
}

ValueType valueTypeOf(mxClassID classId) {
    switch (classId) {
        case mxSINGLE_CLASS: return ValueType::Single;
        case mxINT8_CLASS: return ValueType::Int8;
        case mxUINT8_CLASS: return ValueType::UInt8;
        case mxINT16_CLASS: return ValueType::Int16;
        case mxUINT16_CLASS: return ValueType::UInt16;
        case mxINT32_CLASS: return ValueType::Int32;
        case mxUINT32_CLASS: return ValueType::UInt32;
        case mxINT64_CLASS: return ValueType::Int64;
        case mxUINT64_CLASS: return ValueType::UInt64;
        case mxLOGICAL_CLASS: return ValueType::Logical;
        default: return ValueType::Double;
    }
}

void checkFileName(const mxArray*& fileName, const mxArray* image) {
    if (isString(fileName)) {
        fileName = converted(fileName, "char", CallFailure::FileNameConversionFailed);
    }
    if (isNumericOrLogical(fileName) && (mxIsChar(image) || isString(image))) {
        refuse(CallFailure::FileNameAfterImage);
    }
    if (!mxIsChar(fileName) || isEmpty(fileName) || !isRow(fileName)) {
        refuse(CallFailure::NameNotText);
    }
}

// The values of `name` ("image" or "raw") as a matrix the writer reads in
// place, or the error that says why loadkvf would not read them back.
ValueMatrix checkedValues(const mxArray* values, const char* name) {
    const std::size_t dimensions = mxGetNumberOfDimensions_730(values);
    const std::size_t* size = mxGetDimensions_730(values);
    if (isNumericOrLogical(values) && dimensions == 3 && size[2] == 3) {
        refuse(CallFailure::ValuesInThreePlanes, name);
    }
    if (!isNumericOrLogical(values) || mxIsComplex(values) || dimensions != 2) {
        refuse(CallFailure::ValuesNotAMatrix, name);
    }
    if (mxGetNumberOfElements(values) > static_cast<std::size_t>(INT32_MAX)) {
        refuse(CallFailure::ValuesTooMany, name);
    }
    if (mxIsSparse(values)) {
        values = converted(values, "full", CallFailure::ValuesConversionFailed);
    }
    ValueMatrix matrix;
    matrix.data = mxGetData(values);
    matrix.type = valueTypeOf(mxGetClassID(values));
    matrix.rows = size[0];
    matrix.columns = size[1];
    const ValueCheck check = checkValues(matrix);
    if (check == ValueCheck::NotIntegers) {
        refuse(CallFailure::ValuesNotIntegers, name);
    } else if (check == ValueCheck::OutOfRange) {
        refuse(CallFailure::ValuesOutOfRange, name);
    }
    return matrix;
}

template <typename Units>
bool holds(const Units* units, std::size_t count, unsigned unit) {
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<unsigned>(units[i]) == unit) {
            return true;
        }
    }
    return false;
}

// MATLAB's UTF-16 text in the user default encoding, the one in which
// MATLAB's mxCreateString may take loadkvf's text: a comment that does not
// come back from it as it was holds a character that encoding lacks, and
// loadkvf could not give it back.
const char* encodedText(const mxArray* comment, int number) {
    const char* bytes = mxArrayToString(comment);
    mxArray* back = mxCreateString(bytes);
    const std::size_t count = mxGetNumberOfElements(comment);
    const bool same = mxGetNumberOfElements(back) == count &&
                      std::equal(mxGetChars(comment), mxGetChars(comment) + count, mxGetChars(back));
    mxDestroyArray(back);
    if (!same) {
        refuse(CallFailure::CommentNotEncodable, "", number);
    }
    return bytes;
}

// Comment `number` (counted from 1) as the line's text, or its error. In
// Octave the char array's bytes are the text (UTF-8, as they are); MATLAB's
// UTF-16 text comes through the host, in the user's default encoding.
CommentText checkedComment(const mxArray* comment, int number) {
    if (comment == nullptr || !mxIsChar(comment) || !(isEmpty(comment) || isRow(comment))) {
        refuse(CallFailure::CommentNotText, "", number);
    }
    const mxChar* units = mxGetChars(comment);
    std::size_t count = units == nullptr ? 0 : mxGetNumberOfElements(comment);
    const bool endsInNewline = count > 0 && units[count - 1] == '\n';
    count -= endsInNewline ? 1 : 0;
    if (holds(units, count, '\n')) {
        refuse(CallFailure::CommentHoldsNewline, "", number);
    }
    if (count > 0 && units[count - 1] == '\r') {
        refuse(CallFailure::CommentEndsInReturn, "", number);
    }
    if (holds(units, count, 0)) {
        refuse(CallFailure::CommentHoldsZero, "", number);
    }
    CommentText text{reinterpret_cast<const char*>(units), count};
    if (sizeof(mxChar) != 1 && count > 0) {
        text.bytes = encodedText(comment, number);
        text.length = std::strlen(text.bytes) - (endsInNewline ? 1 : 0);
    }
    if (1 + text.length + 1 > kLongestCommentLine) {
        refuse(CallFailure::CommentTooLong, "", number);
    }
    return text;
}

// The comment lines' texts in the host's memory; no comment gives one
// empty line, which loadkvf reads back as one comment holding a newline.
struct CommentTexts {
    CommentText* texts;
    std::size_t count;
};

CommentTexts checkedComments(const mxArray* comment) {
    if (comment != nullptr && isString(comment)) {
        comment = converted(comment, "cellstr", CallFailure::CommentsConversionFailed);
    }
    const bool oneText = comment != nullptr && mxIsChar(comment) && (isEmpty(comment) || isRow(comment));
    if (comment != nullptr && !oneText && !mxIsCell(comment)) {
        refuse(CallFailure::CommentsNotText);
    }
    const std::size_t given = comment == nullptr ? 0 : oneText ? 1 : mxGetNumberOfElements(comment);
    if (given > static_cast<std::size_t>(INT_MAX)) {
        refuse(CallFailure::CommentsTooMany);
    }
    CommentTexts result{static_cast<CommentText*>(mxMalloc((given == 0 ? 1 : given) * sizeof(CommentText))),
                        given == 0 ? 1 : given};
    result.texts[0] = CommentText{"", 0};
    for (std::size_t k = 0; k < given; ++k) {
        const mxArray* text = oneText ? comment : mxGetCell_700(comment, static_cast<int>(k));
        result.texts[k] = checkedComment(text, static_cast<int>(k + 1));
    }
    return result;
}

// The name in the host's memory, as the reader takes it (UTF-8, or the host's multibyte text).
char* hostFileName(const mxArray* fileName) {
    CallFailure failure{};
    char* name = fileNameOf(fileName, failure);
    if (name == nullptr) {
        refuse(CallFailure::FileNameNotWhole);
    }
    return name;
}

// The file work: no host call from here on.
void writeFile(const char* fileName, const KvfContent& content, PendingError& pending) noexcept {
    const WriteFailure failure = writeKvfFile(fileName, content, WriteTuning{});
    if (failure.kind != WriteFailureKind::None) {
        setPendingFailure(pending, EntryPoint::Writekvf, failure, fileName);
    }
}

void checkCallShape(int nlhs, int nrhs) {
    if (nrhs < 2) {
        refuse(CallFailure::WrongInputCount);
    }
    if (nrhs > 4) {
        refuse(CallFailure::TooManyInputs);
    }
    if (nlhs > 0) {
        refuse(CallFailure::TooManyOutputs);
    }
}

// Everything the file work needs, read from the caller's arrays or held in
// the host's memory; nothing in it needs a destructor.
struct CallInputs {
    KvfContent content;
    CommentTexts comments{nullptr, 0};
    char* fileName = nullptr;
};

// The checks, in the help text's order, and the host calls that can fail.
void readInputs(int nrhs, const mxArray* prhs[], CallInputs& inputs) {
    const mxArray* fileName = prhs[0];
    checkFileName(fileName, prhs[1]);
    inputs.content.image = checkedValues(prhs[1], "image");
    if (inputs.content.image.rows == 0 || inputs.content.image.columns == 0) {
        refuse(CallFailure::ImageEmpty);
    }
    inputs.comments = checkedComments(nrhs >= 3 ? prhs[2] : nullptr);
    inputs.content.comments = inputs.comments.texts;
    inputs.content.commentCount = inputs.comments.count;
    inputs.content.hasRaw = nrhs >= 4;
    if (inputs.content.hasRaw) {
        inputs.content.raw = checkedValues(prhs[3], "raw");
    }
    inputs.fileName = hostFileName(fileName);
}

}  // namespace

void mexFunction(int nlhs, mxArray* /*plhs*/[], int nrhs, const mxArray* prhs[]) {
    keepModuleLoaded();
    checkCallShape(nlhs, nrhs);
    CallInputs inputs;
    bool hostOutOfMemory = false;
    try {
        readInputs(nrhs, prhs, inputs);
    } catch (const HostOutOfMemory&) {  // Octave's, through the adapter; MATLAB's never returns
        hostOutOfMemory = true;
    }
    if (hostOutOfMemory) {
        refuse(CallFailure::InputsOutOfMemory);
        return;
    }

    PendingError pending{};
    writeFile(inputs.fileName, inputs.content, pending);

    mxFree(inputs.fileName);
    mxFree(inputs.comments.texts);
    if (pending.raised) {
        mexErrMsgIdAndTxt(pending.identifier, "%s", pending.message);
    }
}
