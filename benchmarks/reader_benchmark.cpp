// Times readKvfFile against a baseline that reads the same file the plain
// way, with stdio in text mode: fgets into a 1024-byte buffer, sscanf for the
// size line and atoi for every value. Both run in the same process on the
// same file; the figure is the ratio, best of several runs each.
//
//   loadkvf_reader_benchmark [width height [runs]]     (default 2000 2000 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "reader/kvf_reader.h"

namespace {

std::string writeBenchmarkFile(const std::filesystem::path& path, int width, int height) {
    std::string text = "P2\n# benchmark\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    std::uint32_t state = 12345;
    for (long k = 0; k < static_cast<long>(width) * height; ++k) {
        state = state * 1664525u + 1013904223u;
        text += std::to_string(static_cast<int>(state >> 12) - 524288);
        text += (k % 2 == 0) ? "\n" : "\r\n";
    }
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::vector<float> readWithStdio(const std::string& path) {
    std::vector<float> values;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return values;
    }
    char line[1024];
    int width = 0;
    int height = 0;
    if (std::fgets(line, sizeof line, file) && std::fgets(line, sizeof line, file) &&
        std::fgets(line, sizeof line, file) && std::sscanf(line, "%d %d", &width, &height) == 2) {
        values.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (float& value : values) {
            if (!std::fgets(line, sizeof line, file)) {
                break;
            }
            // On this platform text mode keeps the CR; atoi stops before it either way.
            value = static_cast<float>(std::atoi(line));
        }
    }
    std::fclose(file);
    return values;
}

std::vector<float> readWithReader(const std::string& path) {
    std::vector<float> image;
    std::vector<float> raw;
    std::int32_t width = 0, height = 0, rawWidth = 0, rawHeight = 0;
    std::vector<std::string> comments;
    readKvfFile(path, image, raw, width, height, rawWidth, rawHeight, comments);
    return image;
}

template <typename Read>
double bestSeconds(int runs, const std::string& path, Read read, std::vector<float>& values) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        values = read(path);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 2000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("loadkvf-benchmark-" + std::to_string(width) + "x" +
                                                  std::to_string(height) + ".kvf");
    const std::string file = writeBenchmarkFile(path, width, height);
    const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;

    testhost::Session session;
    testhost::SessionScope scope(session);
    std::vector<float> baseline;
    std::vector<float> ours;
    const double baselineSeconds = bestSeconds(runs, file, readWithStdio, baseline);
    const double readerSeconds = bestSeconds(runs, file, readWithReader, ours);
    std::filesystem::remove(path);

    std::printf("file: %d by %d values, %.1f MB, best of %d runs\n", width, height, megabytes, runs);
    std::printf("baseline (fgets + atoi): %8.1f ms  %7.1f MB/s\n", baselineSeconds * 1e3, megabytes / baselineSeconds);
    std::printf("readKvfFile:             %8.1f ms  %7.1f MB/s\n", readerSeconds * 1e3, megabytes / readerSeconds);
    std::printf("readKvfFile is %.2f times as fast as the baseline\n", baselineSeconds / readerSeconds);
    if (ours != baseline) {
        std::printf("the two reads differ\n");
        return 1;
    }
    return 0;
}
