// The cases a runner puts to a built module (loadkvf.mexw64 under Wine,
// loadkvf.mexa64 on Linux) that it has loaded as MATLAB does, beside the test
// host built as libmx and libmex. The runners differ only in how they load
// the module and write files.
#ifndef LOADKVF_TESTS_MODULE_RUNNER_MODULE_CASES_H
#define LOADKVF_TESTS_MODULE_RUNNER_MODULE_CASES_H

#include <cstddef>
#include <string>
#include <vector>

#include "hosts/testhost/test_host.h"

namespace moduletest {

// Writes the bytes to the file at a UTF-8 path; false when that failed.
using FileWriter = bool (*)(const std::string& utf8Path, const std::string& bytes);

struct Runner {
    testhost::MexEntry entry = nullptr;
    std::string folder;  // UTF-8; the cases write their files here
    char separator = '/';
    FileWriter writeFile = nullptr;
    int failures = 0;

    // Prints one line for the check and counts it when it failed.
    void check(const std::string& name, bool passed, const std::string& detail = "");
    std::string pathOf(const std::string& utf8Name) const;
    // Writes a file in the folder; returns its UTF-8 path.
    std::string write(const std::string& utf8Name, const std::string& bytes) const;
};

// What one call of the module gave.
struct Call {
    const mxArray* output = nullptr;
    std::size_t unowned = 0;
    std::string error;  // identifier of the host error, if any
    std::string message;
    std::string printed;
};

Call call(const Runner& runner, testhost::Session& session, int nlhs, const std::vector<const mxArray*>& inputs);
Call callWithName(const Runner& runner, testhost::Session& session, const std::string& utf8Name);

// A char array made in the session.
const mxArray* text(testhost::Session& session, const std::string& utf8);

bool allEmpty(const mxArray* result);
// The field of a struct result, nullptr when there is no result.
const mxArray* fieldOf(const Call& call, const char* name);
bool hasShape(const mxArray* matrix, std::size_t rows, std::size_t columns);
// Row r, column c of a double matrix.
double at(const mxArray* matrix, std::size_t r, std::size_t c);

struct Outcome {
    bool passed = false;
    std::string detail;
};

struct ModuleCase {
    const char* name;
    Outcome (*run)(Runner& runner, testhost::Session& session);
};

// The cases every runner puts to its module.
const std::vector<ModuleCase>& moduleCases();

// Runs the cases, one line each, into runner.failures.
void runCases(Runner& runner, const std::vector<ModuleCase>& cases);

// A file of width by height values, large enough to be read and laid out on
// several threads, with mixed line ends; value k is threadedValueAt(k).
std::string threadedFileBytes(int width, int height);
int threadedValueAt(int k);
// Whether a result holds the file threadedFileBytes(width, height) made.
bool holdsThreadedFile(const Call& call, int width, int height);

// A file of 3 comment lines and two blocks: a read makes the struct, the
// comment cell, 3 comment strings, the image and the raw matrix. With
// `width` by `height` (threadedFileBytes' values) its first block is large
// enough to be read on several threads; its second block is 3 by 2.
std::string commentsAndTwoBlocksBytes(int width = 3, int height = 2);
// Whether a result holds that file whole.
bool holdsCommentsAndTwoBlocks(const Call& call, int width = 3, int height = 2);

// How a call went whose Nth host call that can fail failed.
struct FailedCall {
    bool failingCallReached = false;    // the call made N such host calls or more
    bool hostErrorReachedHost = false;  // the host caught its own error, its own code and identifier
    std::string instead;                // what reached the host when its error did not
};

// Calls the module on the name with the session's host call `number` failing
// by `leaving`; the session's failing call is reset after.
FailedCall callFailingHostCall(const Runner& runner, testhost::Session& session, const mxArray* name, int number,
                               testhost::HostLeaving leaving);

// The host calls that can fail in a normal read of the name; -1 when the
// read did not give the file (its error, or the host's).
int hostCallsThatCanFailOf(const Runner& runner, testhost::Session& session, const mxArray* name, int width = 3,
                           int height = 2);

}  // namespace moduletest

#endif  // LOADKVF_TESTS_MODULE_RUNNER_MODULE_CASES_H
