// The entry point of writekvf(fileName, image, comment, raw): writes a KVF
// file that loadkvf reads back (matlab/writekvf.m is its help text). Its
// inputs are checked as the help text says, in its order, each failure
// under its Ombrix:writekvf identifier; the file is written by the writer
// (writer/kvf_writer.h).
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

// The host's `functionName` of one input, as a caller's M-file would call
// it; `identifier` is the error of a host that returns from a failed call
// rather than raising its own.
const mxArray* converted(const mxArray* input, const char* functionName, const char* identifier) {
    mxArray* output[1] = {nullptr};
    mxArray* inputs[1] = {const_cast<mxArray*>(input)};
    if (mexCallMATLAB(1, output, 1, inputs, functionName) != 0 || output[0] == nullptr) {
        mexErrMsgIdAndTxt(identifier, "the host's %s of an input failed.", functionName);
    }
    return output[0];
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
        fileName = converted(fileName, "char", "Ombrix:writekvf:invalidFileName");
    }
    if (isNumericOrLogical(fileName) && (mxIsChar(image) || isString(image))) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:invalidFileName",
                          "the file name comes first: writekvf(fileName, image, ...), not imwrite's order (image, "
                          "fileName).");
    }
    if (!mxIsChar(fileName) || isEmpty(fileName) || !isRow(fileName)) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:invalidFileName", "fileName must be a non-empty char row vector.");
    }
}

// The values of `name` ("image" or "raw") as a matrix the writer reads in
// place, or the error that says why loadkvf would not read them back.
ValueMatrix checkedValues(const mxArray* values, const char* name) {
    const std::size_t dimensions = mxGetNumberOfDimensions_730(values);
    const std::size_t* size = mxGetDimensions_730(values);
    if (isNumericOrLogical(values) && dimensions == 3 && size[2] == 3) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:invalidValues",
                          "%s has 3 planes, as an RGB image has: a KVF file holds one channel. Write one plane "
                          "(%s(:, :, 1)) or a gray image (rgb2gray).",
                          name, name);
    }
    if (!isNumericOrLogical(values) || mxIsComplex(values) || dimensions != 2) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:invalidValues", "%s must be a real 2-D numeric or logical matrix.", name);
    }
    if (mxGetNumberOfElements(values) > static_cast<std::size_t>(INT32_MAX)) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:tooManyValues",
                          "%s has more than 2147483647 values, more than a KVF block holds.", name);
    }
    if (mxIsSparse(values)) {
        values = converted(values, "full", "Ombrix:writekvf:invalidValues");
    }
    ValueMatrix matrix;
    matrix.data = mxGetData(values);
    matrix.type = valueTypeOf(mxGetClassID(values));
    matrix.rows = size[0];
    matrix.columns = size[1];
    const ValueCheck check = checkValues(matrix);
    if (check == ValueCheck::NotIntegers) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:notIntegers",
                          "%s must hold integers only (no fractions, NaN or Inf): round them (round) or scale them "
                          "to integers (im2uint8 makes 0 to 255 of an image of 0 to 1).",
                          name);
    } else if (check == ValueCheck::OutOfRange) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:outOfRange", "%s holds a value outside -2147483648 to 2147483647.", name);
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
        mexErrMsgIdAndTxt("Ombrix:writekvf:commentEncoding",
                          "comment %d holds a character that the user default encoding lacks, so loadkvf could not "
                          "give it back in this MATLAB.",
                          number);
    }
    return bytes;
}

// Comment `number` (counted from 1) as the line's text, or its error. In
// Octave the char array's bytes are the text (UTF-8, as they are); MATLAB's
// UTF-16 text comes through the host, in the user's default encoding.
CommentText checkedComment(const mxArray* comment, int number) {
    if (comment == nullptr || !mxIsChar(comment) || !(isEmpty(comment) || isRow(comment))) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:invalidComment", "comment %d is not a char row vector.", number);
    }
    const mxChar* units = mxGetChars(comment);
    std::size_t count = units == nullptr ? 0 : mxGetNumberOfElements(comment);
    const bool endsInNewline = count > 0 && units[count - 1] == '\n';
    count -= endsInNewline ? 1 : 0;
    if (holds(units, count, '\n')) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:commentLineBreak",
                          "comment %d holds a newline before its end: it would read back as several lines.", number);
    }
    if (count > 0 && units[count - 1] == '\r') {
        mexErrMsgIdAndTxt("Ombrix:writekvf:commentLineBreak",
                          "comment %d ends in a carriage return, which loadkvf takes as part of the line end.", number);
    }
    if (holds(units, count, 0)) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:commentZeroChar",
                          "comment %d holds a zero character, where loadkvf ends the line's text.", number);
    }
    CommentText text{reinterpret_cast<const char*>(units), count};
    if (sizeof(mxChar) != 1 && count > 0) {
        text.bytes = encodedText(comment, number);
        text.length = std::strlen(text.bytes) - (endsInNewline ? 1 : 0);
    }
    if (1 + text.length + 1 > kLongestCommentLine) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:commentTooLong",
                          "comment %d is longer than a line holds: '#', its text and the newline must fit in 1023 "
                          "bytes.",
                          number);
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
        comment = converted(comment, "cellstr", "Ombrix:writekvf:invalidComment");
    }
    const bool oneText = comment != nullptr && mxIsChar(comment) && (isEmpty(comment) || isRow(comment));
    if (comment != nullptr && !oneText && !mxIsCell(comment)) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:invalidComment",
                          "comment must be a cell array of char row vectors, or a char row vector.");
    }
    const std::size_t given = comment == nullptr ? 0 : oneText ? 1 : mxGetNumberOfElements(comment);
    if (given > static_cast<std::size_t>(INT_MAX)) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:invalidComment", "comment holds more comments than a call takes.");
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
    bool whole = true;
    char* name = nullptr;
    try {
        name = fileNameOf(fileName);
    } catch (const ReadFailure&) {
        whole = false;
    }
    if (!whole) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:invalidFileName", "fileName could not be passed on whole.");
    }
    return name;
}

void setWriteError(PendingError& pending, const WriteFailure& failure, const char* fileName) noexcept {
    const char* reason = failure.reason.empty() ? "the system gave no reason" : failure.reason.c_str();
    const char* folder = failure.folder.c_str();
    std::snprintf(pending.identifier, sizeof pending.identifier, "%s", "Ombrix:writekvf:cannotWrite");
    char* message = pending.message;
    const std::size_t room = sizeof pending.message;
    switch (failure.kind) {
        case WriteFailureKind::None: return;
        case WriteFailureKind::TooManyLinks:
            std::snprintf(message, room, "cannot write %s: too many symbolic links", fileName);
            break;
        case WriteFailureKind::IsFolder:
            std::snprintf(message, room, "cannot write %s: it is a folder", fileName);
            break;
        case WriteFailureKind::ReadOnlyFile:
            std::snprintf(pending.identifier, sizeof pending.identifier, "%s", "Ombrix:writekvf:readOnlyFile");
            std::snprintf(message, room, "cannot write %s: it may not be written (%s)", fileName, reason);
            break;
        case WriteFailureKind::FolderMissing:
            std::snprintf(message, room, "cannot write %s: its folder %s does not exist", fileName, folder);
            break;
        case WriteFailureKind::FolderNotWritable:
            std::snprintf(message, room,
                          "cannot write %s: %s (writekvf writes a temporary file in the folder %s and renames it, "
                          "so the folder must be writable)",
                          fileName, reason, folder);
            break;
        case WriteFailureKind::WriteFailed:
            std::snprintf(message, room, "cannot write %s: writing it failed (%s)", fileName, reason);
            break;
        case WriteFailureKind::RenameFailed:
            std::snprintf(message, room, "cannot write %s: %s", fileName, reason);
            break;
        case WriteFailureKind::OutOfMemory:
            std::snprintf(pending.identifier, sizeof pending.identifier, "%s", "Ombrix:writekvf:outOfMemory");
            std::snprintf(message, room, "Out of memory while writing %s.", fileName);
            break;
    }
    pending.raised = true;
}

// The file work: no host call from here on.
void writeFile(const char* fileName, const KvfContent& content, PendingError& pending) noexcept {
    const WriteFailure failure = writeKvfFile(fileName, content, WriteTuning{});
    setWriteError(pending, failure, fileName);
}

void checkCallShape(int nlhs, int nrhs) {
    if (nrhs < 2) {
        mexErrMsgIdAndTxt("Ombrix:writekvf:invalidNumInputs", "writekvf needs at least fileName and image.");
    }
#if defined(LOADKVF_HOST_WORDS_OF_OCTAVE)
    if (nrhs > 4) {
        mexErrMsgIdAndTxt("Octave:invalid-fun-call", "function called with too many inputs");
    }
    if (nlhs > 0) {
        mexErrMsgIdAndTxt("Octave:invalid-fun-call", "function called with too many outputs");
    }
#else
    if (nrhs > 4) {
        mexErrMsgIdAndTxt("MATLAB:TooManyInputs", "Too many input arguments.");
    }
    if (nlhs > 0) {
        mexErrMsgIdAndTxt("MATLAB:TooManyOutputs", "Too many output arguments.");
    }
#endif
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
        mexErrMsgIdAndTxt("Ombrix:writekvf:emptyImage", "image has no values: loadkvf reads such a file as empty.");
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
        mexErrMsgIdAndTxt("Ombrix:writekvf:outOfMemory", "Out of memory while taking the inputs of writekvf.");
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
