// Writing a test's file through the C library's streams, for the code that
// runs without GoogleTest (the corpus replay, the fuzzers, the module runners).
#ifndef LOADKVF_TESTS_SUPPORT_WRITE_FILE_H
#define LOADKVF_TESTS_SUPPORT_WRITE_FILE_H

#include <string>

namespace testsupport {

// Writes `bytes` exactly as given (binary) to the file at `path` (the
// system's bytes); false when that failed.
bool writeFileWithStdio(const std::string& path, const std::string& bytes);

}  // namespace testsupport

#endif  // LOADKVF_TESTS_SUPPORT_WRITE_FILE_H
