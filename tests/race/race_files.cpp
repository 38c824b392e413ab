/*
 * Makes the bytes of a few kinds of KVF file and keeps renaming them, whole or cut short, over one
 * name. The values come from a formula, so a reader can work out what each file must hold without
 * sharing the bytes. While a block is written out, the range of offsets at which it may be cut is
 * noted, and the rename loop draws its cuts from those ranges. A file is complete under its
 * temporary name before the rename puts it in place in one step.
 */
#include "tests/race/race_files.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace race {

// Each kind has an image size of its own, so the shape of an image is enough to tell which kind it
// should be.
const std::vector<FileKind>& fileKinds() {
    static const std::vector<FileKind> kinds = {
        {"A", {" race file A", " three comment lines", " a large image and a second block"},
         {2000, 1000, 7, 3, 100}, true, {300, 200, 11, 5, 1000}},
        {"B", {" race file B"}, {1000, 1600, 13, 1, 1000}, true, {64, 48, 3, 2, 1000}},
        {"C", {" race file C, small", " no second block"}, {320, 240, 17, 4, 1000}, false, {}},
        {"D", {" race file D, small"}, {500, 400, 19, 6, 100}, true, {20, 10, 23, 7, 100}},
    };
    return kinds;
}

// Computed in size_t, so stride and offset must not be negative and modulus must not be 0. For the
// image of A, k = 50 gives (50 * 7 + 3) % 100 = 53.
int valueAt(const BlockShape& block, std::size_t k) {
    return static_cast<int>((k * static_cast<std::size_t>(block.stride) + static_cast<std::size_t>(block.offset)) %
                            static_cast<std::size_t>(block.modulus));
}

namespace {

// Appends the block's size line and value lines; returns the range its cut
// copies may end in.
std::pair<std::size_t, std::size_t> appendBlock(std::string& bytes, const BlockShape& block) {
    bytes += std::to_string(block.width) + " " + std::to_string(block.height) + "\n";
    const std::size_t firstValue = bytes.size();
    const std::size_t count = static_cast<std::size_t>(block.width) * static_cast<std::size_t>(block.height);
    std::size_t lastLine = firstValue;
    for (std::size_t k = 0; k < count; ++k) {
        lastLine = bytes.size();
        bytes += std::to_string(valueAt(block, k)) + "\n";
    }
    // If the values "3\n10\n17\n" begin at byte 10, their lines start at 10, 12 and 15 and the
    // range is [11, 16). The shortest cut keeps "3", the longest keeps "3\n10\n". A block needs at
    // least two values, as one alone would give an empty range.
    return {firstValue + 1, lastLine + 1};
}

void writeWhole(const std::string& path, const char* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    }
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop moves on by what was taken and
        // retries when a signal interrupted it.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0) {
        throw std::runtime_error("cannot close " + path + ": " + std::strerror(errno));
    }
}

}  // namespace

FileBytes fileBytes(const FileKind& kind) {
    FileBytes file;
    file.bytes = "P2\n";
    for (const std::string& comment : kind.comments) {
        file.bytes += "#" + comment + "\n";
    }
    file.cutRanges.push_back(appendBlock(file.bytes, kind.image));
    if (kind.hasRaw) {
        file.bytes += "P2\n";
        file.cutRanges.push_back(appendBlock(file.bytes, kind.raw));
    }
    return file;
}

WriterCounts renameFilesOver(const std::string& folder, const std::string& target, const std::atomic<bool>& stop,
                             std::uint32_t seed) {
    // Built once, so that each round of the loop costs little more than the write and the rename.
    std::vector<FileBytes> files;
    for (const FileKind& kind : fileKinds()) {
        files.push_back(fileBytes(kind));
    }
    std::mt19937 random(seed);
    const std::string targetPath = folder + "/" + target;
    // In the same folder as the target, since rename cannot move a file between file systems.
    const std::string temporaryPath = folder + "/." + target + ".writing";
    WriterCounts counts;
    // The first round runs even if stop is already set. Relaxed order is enough, as the flag hands
    // over no other data.
    for (bool first = true; first || !stop.load(std::memory_order_relaxed); first = false) {
        const FileBytes& file = files[random() % files.size()];
        std::size_t size = file.bytes.size();
        const bool cut = !first && random() % 2 == 0;
        if (cut) {
            const auto& range = file.cutRanges[random() % file.cutRanges.size()];
            // A cut in the second range leaves the first block whole and shortens only the second.
            size = range.first + random() % (range.second - range.first);
        }
        writeWhole(temporaryPath, file.bytes.data(), size);
        if (::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
            throw std::runtime_error("cannot rename " + temporaryPath + ": " + std::strerror(errno));
        }
        ++(cut ? counts.cut : counts.complete);
    }
    return counts;
}

}  // namespace race
