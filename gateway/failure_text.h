// Every way a call of the module's functions fails, as its caller sees it:
// one table (failure_text.cpp) gives each failure its identifier under each
// function and its message, each written once there. The reader reports
// its failures as facts (ReadFailure); the gateway finds the rest itself
// (CallFailure); a host that cannot allocate is the reader's OutOfMemory.
#ifndef LOADKVF_GATEWAY_FAILURE_TEXT_H
#define LOADKVF_GATEWAY_FAILURE_TEXT_H

#include <string>

#include "reader/read_failure.h"

// The functions the module's entry points are.
enum class EntryPoint { Loadkvf, Kvfinfo };

// The failures the gateway finds itself (NotKvfFile last: the table counts them).
enum class CallFailure {
    WrongInputCount,     // not one input
    TooManyOutputs,      // more than one output
    NameNotText,         // the input is not a char array (for kvfinfo, nor a string scalar)
    FileNameUnreadable,  // the host gave no characters for the name
    FileNameTooLong,     // the name's multibyte text would not fit an int
    FileNameIncomplete,  // the host could not convert the name whole
    FileNotFound,        // kvfinfo: the file cannot be opened
    IsFolder,            // kvfinfo: the name names a folder
    NotKvfFile,          // kvfinfo: the first line does not begin with "P2"
};

const char* identifierOf(EntryPoint entry, const ReadFailure& failure);
const char* identifierOf(EntryPoint entry, CallFailure failure);

// The message, naming the file as `fileName` (UTF-8, or the host's text).
std::string messageOf(EntryPoint entry, const ReadFailure& failure, const std::string& fileName);
std::string messageOf(EntryPoint entry, CallFailure failure, const std::string& fileName);

// The message of OutOfMemory when even a message cannot be made.
extern const char* const kOutOfMemoryWithoutMessage;

#endif  // LOADKVF_GATEWAY_FAILURE_TEXT_H
