// Replays fuzz inputs (files, or folders of files) through loadkvf and the
// plain model; exits non-zero and prints each input that differs.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/differential_check.h"

namespace {

std::vector<std::filesystem::path> inputsIn(const std::filesystem::path& place) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(place)) {
        for (const auto& entry : std::filesystem::directory_iterator(place)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    } else {
        files.push_back(place);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("loadkvf-replay-" + std::to_string(::getpid()) + ".kvf")).string();
    int replayed = 0;
    int differing = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::filesystem::exists(argv[i])) {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
        for (const std::filesystem::path& file : inputsIn(argv[i])) {
            const std::string bytes = contentsOf(file);
            const std::string difference = differenceFromModel(bytes, scratch);
            ++replayed;
            if (!difference.empty()) {
                ++differing;
                std::fprintf(stderr, "%s: %s\ninput (%zu bytes): \"%s\"\n", file.string().c_str(), difference.c_str(),
                             bytes.size(), escapedBytes(bytes).c_str());
            }
        }
    }
    std::filesystem::remove(scratch);
    std::printf("replayed %d inputs, %d differ from the model\n", replayed, differing);
    return replayed > 0 && differing == 0 ? 0 : 1;
}
