// Every way a call of the module's functions fails, as its caller sees it:
// one table (failure_text.cpp) gives each failure its identifier under each
// function and its message, each written once there. The reader reports
// its failures as facts (ReadFailure); the gateway finds the rest itself
// (CallFailure); a host that cannot allocate is the reader's OutOfMemory.
#ifndef LOADKVF_GATEWAY_FAILURE_TEXT_H
#define LOADKVF_GATEWAY_FAILURE_TEXT_H

#include <string>

#include "reader/read_failure.h"
#include "writer/write_failure.h"

// The functions the module's entry points are.
enum class EntryPoint { Loadkvf, Kvfinfo, Writekvf };

// The failures the gateway finds itself (the last one last: the table counts them).
enum class CallFailure {
    WrongInputCount,     // not one input (writekvf: fewer than two)
    TooManyOutputs,      // more outputs than the function gives
    NameNotText,         // the file name is not a char array (for kvfinfo, nor a string scalar)
    FileNameUnreadable,  // the host gave no characters for the name
    FileNameTooLong,     // the name's multibyte text would not fit an int
    FileNameIncomplete,  // the host could not convert the name whole
    FileNotFound,        // kvfinfo: the file cannot be opened
    IsFolder,            // kvfinfo: the name names a folder
    NotKvfFile,          // kvfinfo: the first line does not begin with "P2"
    // writekvf's inputs, in the order they are checked; `argument` names the
    // input ("image", "raw"), `number` a comment (counted from 1).
    TooManyInputs,             // more than four
    FileNameConversionFailed,  // the host's char of a string scalar failed (`argument`: the host's function)
    FileNameAfterImage,        // a number first and text second: imwrite's order
    FileNameNotWhole,          // the name could not be taken into the host's memory whole
    ValuesInThreePlanes,       // an RGB image
    ValuesNotAMatrix,          // not a real 2-D numeric or logical matrix
    ValuesTooMany,             // more than 2147483647
    ValuesConversionFailed,    // the host's full of a sparse matrix failed (`argument`: the host's function)
    ValuesNotIntegers,
    ValuesOutOfRange,          // outside the 32-bit range
    ImageEmpty,
    CommentsConversionFailed,  // the host's cellstr of a string array failed (`argument`: the host's function)
    CommentsNotText,           // neither a cell array nor a char row vector
    CommentsTooMany,           // more than an int counts
    CommentNotText,            // comment `number` is not a char row vector
    CommentHoldsNewline,       // before its end
    CommentEndsInReturn,
    CommentHoldsZero,
    CommentNotEncodable,       // MATLAB: a character the user default encoding lacks
    CommentTooLong,
    InputsOutOfMemory,         // Octave could not take the inputs into its memory
};

// What a message of the gateway's own failures names besides the file.
struct CallFacts {
    const char* argument = "";
    int number = 0;
};

const char* identifierOf(EntryPoint entry, const ReadFailure& failure);
const char* identifierOf(EntryPoint entry, CallFailure failure);
const char* identifierOf(EntryPoint entry, const WriteFailure& failure);

// The message, naming the file as `fileName` (UTF-8, or the host's text).
std::string messageOf(EntryPoint entry, const ReadFailure& failure, const std::string& fileName);
std::string messageOf(EntryPoint entry, CallFailure failure, const std::string& fileName,
                      const CallFacts& facts = CallFacts{});
std::string messageOf(EntryPoint entry, const WriteFailure& failure, const std::string& fileName);

// The message of `entry`'s OutOfMemory when even a message cannot be made.
const char* outOfMemoryWithoutMessage(EntryPoint entry);

#endif  // LOADKVF_GATEWAY_FAILURE_TEXT_H
