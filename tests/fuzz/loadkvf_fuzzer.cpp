// libFuzzer target: any bytes, read as a KVF file by loadkvf through the test
// host, must give exactly what the plain model gives. A difference aborts
// with the input printed; crashes, leaks and sanitizer reports end the run too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/differential_check.h"

namespace {

// Memory-backed when the machine has it: every input is written as a file.
std::filesystem::path inputFolder() {
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error)) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

// One input file per fuzzing process, so that parallel jobs do not meet.
const std::string& inputPath() {
    static const std::string path = (inputFolder() / ("loadkvf-fuzz-" + std::to_string(::getpid()) + ".kvf")).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string difference = differenceFromModel(bytes, inputPath());
    if (!difference.empty()) {
        std::fprintf(stderr, "loadkvf differs from the model: %s\ninput (%zu bytes): \"%s\"\n", difference.c_str(),
                     size, escapedBytes(bytes).c_str());
        std::abort();
    }
    return 0;
}
