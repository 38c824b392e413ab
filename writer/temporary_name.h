// The name of a temporary file beside its target, so that a user who finds
// one left by a process that was killed sees what it is: the target's name
// (its first 64 bytes, so that a long name still leaves room), a random
// part, and ".kvf-part", as in "ramp.kvf.3kq9zt.kvf-part".
#ifndef LOADKVF_WRITER_TEMPORARY_NAME_H
#define LOADKVF_WRITER_TEMPORARY_NAME_H

#include <cstdint>
#include <string>

// Names tried before giving up on a folder full of them.
constexpr int kTemporaryNameAttempts = 100;

std::string temporaryFileName(const std::string& targetName, std::uint64_t seed, int attempt);

#endif  // LOADKVF_WRITER_TEMPORARY_NAME_H
