// Loads loadkvf.mexa64 as MATLAB on Linux does (dlopen, then mexFunction by
// name) beside the test host built as libmx.so and libmex.so, and runs the
// shared case table (tests/module_runner) against files it writes. Prints one
// line per case; the exit code is the number of failed cases.
//
//   loadkvf_mexa64_runner MODULE
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "hosts/testhost/test_host.h"
#include "tests/module_runner/module_cases.h"

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s loadkvf.mexa64\n", argv[0]);
        return 100;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::printf("FAIL loading %s: %s\n", argv[1], dlerror());
        return 101;
    }
    moduletest::Runner runner;
    runner.entry = reinterpret_cast<testhost::MexEntry>(dlsym(module, "mexFunction"));
    if (runner.entry == nullptr) {
        std::printf("FAIL finding mexFunction in %s\n", argv[1]);
        return 102;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("loadkvf-mexa64-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    runner.folder = folder.string();
    runner.writeFile = writeFile;
    moduletest::runCases(runner, moduletest::moduleCases());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    dlclose(module);
    std::printf("%d case(s) failed\n", runner.failures);
    return runner.failures;
}
