// The test host's libmex part: printing and raising errors. On Windows it is
// libmex.dll beside libmx.dll (test_host.cpp), whose session it uses.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "hosts/testhost/test_host.h"

namespace {

std::string formatted(const char* format, std::va_list arguments) {
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

}  // namespace

extern "C" {

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const std::string message = formatted(format, arguments);
    va_end(arguments);
    throw testhost::MexError(identifier, message);
}

// Only what the modules ask of the host (testhost::callHostFunction).
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
    if (nlhs != 1 || nrhs != 1) {
        throw testhost::MexError("testhost:mexCallMATLAB:unsupported", std::string("not a call the test host makes: ") + name);
    }
    plhs[0] = testhost::callHostFunction(name, prhs[0]);
    return 0;
}

int mexPrintf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = formatted(format, arguments);
    va_end(arguments);
    testhost::currentSessionOrAbort().printed += text;
    return static_cast<int>(text.size());
}

}  // extern "C"
