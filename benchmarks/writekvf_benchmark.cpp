// writekvf's speed beside a plain C writer of the same bytes, measured in
// one run, the writers taking turns so that a change in the machine's speed
// reaches all of them:
//
//   plain C     digit pairs from a table into one buffer, then one write(),
//               no checks, no temporary file, no flush to the disk
//   writekvf    the whole mexFunction call through the test host: the
//               checks of the values, the temporary file, the writes in
//               blocks, close and rename
//   with fsync  the writer alone, flushing the file to the disk before the
//               rename (which writekvf leaves out: it costs more than the
//               whole write)
//
//   writekvf_benchmark [width height [runs [folder]]]
//
// Prints each writer's median time and its ratio to the plain writer's,
// and what the flush to the disk costs; checks that all wrote the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "tests/support/read_back.h"
#include "writer/decimal_text.h"
#include "writer/kvf_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The baseline: the values row after row into one buffer, one write().
bool writePlain(const std::string& path, const std::vector<double>& values, std::size_t rows, std::size_t columns) {
    std::vector<char> buffer(values.size() * kLongestValueLine + 64);
    char* out = buffer.data();
    std::memcpy(out, "P2\n#\n", 5);
    out += 5;
    out = writeSize(out, columns);
    *out++ = ' ';
    out = writeSize(out, rows);
    *out++ = '\n';
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            out = writeValueLine(out, static_cast<std::int32_t>(values[r + c * rows]));
        }
    }
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) {
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(out - buffer.data());
    const bool written = write(file, buffer.data(), size) == static_cast<ssize_t>(size);
    return close(file) == 0 && written;
}

double secondsOf(const Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t width = argc > 2 ? std::strtoul(argv[1], nullptr, 10) : 4096;
    const std::size_t height = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4096;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    const std::string folder = argc > 4 ? argv[4] : ".";
    std::vector<double> values(width * height);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<double>((i * 7919) % 65536);
    }
    const std::string plainPath = folder + "/writekvf-benchmark-plain.kvf";
    const std::string modulePath = folder + "/writekvf-benchmark-module.kvf";
    const std::string syncedPath = folder + "/writekvf-benchmark-fsync.kvf";

    testhost::Session session;
    const mxArray* inputs[2] = {};
    {
        testhost::SessionScope scope(session);
        inputs[0] = testhost::charArray(modulePath, {});
        inputs[1] = testhost::doubleArray({height, width}, values);
    }
    static const CommentText kEmptyComment{"", 0};
    KvfContent content;
    content.comments = &kEmptyComment;
    content.commentCount = 1;
    content.image = ValueMatrix{values.data(), ValueType::Double, height, width};
    WriteTuning sync;
    sync.syncBeforeRename = true;

    std::vector<double> plain, module, synced;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        if (!writePlain(plainPath, values, height, width)) {
            std::fprintf(stderr, "the plain writer failed\n");
            return 1;
        }
        plain.push_back(secondsOf(start));
        start = Clock::now();
        testhost::callMexFunction(session, 0, {inputs[0], inputs[1]});
        module.push_back(secondsOf(start));
        start = Clock::now();
        if (writeKvfFile(syncedPath.c_str(), content, sync).kind != WriteFailureKind::None) {
            std::fprintf(stderr, "the writer with fsync failed\n");
            return 1;
        }
        synced.push_back(secondsOf(start));
    }
    const std::string expected = fileBytes(plainPath);
    const bool same = fileBytes(modulePath) == expected && fileBytes(syncedPath) == expected;
    std::printf("%zu by %zu values, %zu bytes, %d runs in turns (median):\n", width, height, expected.size(), runs);
    std::printf("  plain C writer     %9.2f ms\n", median(plain) * 1e3);
    std::printf("  writekvf           %9.2f ms  %.2fx the plain writer\n", median(module) * 1e3,
                median(module) / median(plain));
    std::printf("  with fsync         %9.2f ms  %.2fx the plain writer\n", median(synced) * 1e3,
                median(synced) / median(plain));
    std::printf("  fsync costs        %+8.1f %% of the write without it\n",
                (median(synced) / median(module) - 1) * 100);
    std::printf("  the same bytes: %s\n", same ? "yes" : "NO");
    for (const std::string& path : {plainPath, modulePath, syncedPath}) {
        std::remove(path.c_str());
    }
    return same ? 0 : 1;
}
