// kvf_race_writer FOLDER TARGET SECONDS: renames complete and cut KVF files
// over FOLDER/TARGET as fast as it can (tests/race/race_files.h) until
// SECONDS have passed or FOLDER/TARGET.stop exists, then prints how many of
// each it renamed and writes FOLDER/TARGET.done. For the Octave race test.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/race/race_files.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kvf_race_writer FOLDER TARGET SECONDS\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string target = argv[2];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[3]));
    const std::string stopPath = folder + "/" + target + ".stop";
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (std::chrono::steady_clock::now() < deadline && ::access(stopPath.c_str(), F_OK) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop = true;
    });
    int status = 0;
    race::WriterCounts counts;
    try {
        counts = race::renameFilesOver(folder, target, stop, 20240611u);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvf_race_writer: %s\n", error.what());
        stop = true;
        status = 1;
    }
    watcher.join();
    const std::string donePath = folder + "/" + target + ".done";
    if (FILE* done = std::fopen(donePath.c_str(), "w")) {
        std::fprintf(done, "%llu %llu %d\n", static_cast<unsigned long long>(counts.complete),
                     static_cast<unsigned long long>(counts.cut), status);
        std::fclose(done);
    }
    return status;
}
