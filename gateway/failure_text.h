// The identifier and the message of each way a call fails: one table for
// the reader's failures and the gateway's own.
#ifndef LOADKVF_GATEWAY_FAILURE_TEXT_H
#define LOADKVF_GATEWAY_FAILURE_TEXT_H

#include <string>

#include "reader/read_failure.h"

const char* identifierOf(const ReadFailure& failure);

// The message, naming the file as `fileName` (UTF-8, or the host's text).
std::string messageOf(const ReadFailure& failure, const std::string& fileName);

#endif  // LOADKVF_GATEWAY_FAILURE_TEXT_H
