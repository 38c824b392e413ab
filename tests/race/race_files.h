// The files of the rename race: a few kinds of KVF file, complete and cut
// short, renamed one after another over one name while it is read.
#ifndef LOADKVF_TESTS_RACE_RACE_FILES_H
#define LOADKVF_TESTS_RACE_RACE_FILES_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace race {

// One block: width by height values, value k (row k / width, column
// k % width) being (k * stride + offset) % modulus.
struct BlockShape {
    int width = 0;
    int height = 0;
    int stride = 1;
    int offset = 0;
    int modulus = 100;
};

struct FileKind {
    const char* name;
    std::vector<std::string> comments;  // each without its '#' and newline
    BlockShape image;
    bool hasRaw = false;
    BlockShape raw;
};

// Two kinds larger than a read block (opened again while they are read) and
// two smaller ones (read whole in one read). tests/race/loadkvf_race_octave.m
// holds the same table.
const std::vector<FileKind>& fileKinds();

// Value k of a block.
int valueAt(const BlockShape& block, std::size_t k);

// A kind's file as written, and the byte ranges its cut copies end in.
struct FileBytes {
    std::string bytes;
    // Cuts end at an offset from [begin, end) of one of these ranges: after
    // the block's first value line has begun and before its last line
    // starts, so the block misses at least one value line whole.
    std::vector<std::pair<std::size_t, std::size_t>> cutRanges;
};
FileBytes fileBytes(const FileKind& kind);

struct WriterCounts {
    std::uint64_t complete = 0;
    std::uint64_t cut = 0;
};

// Writes, as fast as it can until `stop` is set, files of every kind, whole
// or cut at a random offset within a block's value lines (chosen from
// `seed`), each under a temporary name in `folder` and then renamed over
// `folder/target`. The first file it renames is complete. Throws
// std::runtime_error when a write or a rename fails.
WriterCounts renameFilesOver(const std::string& folder, const std::string& target, const std::atomic<bool>& stop,
                             std::uint32_t seed);

}  // namespace race

#endif  // LOADKVF_TESTS_RACE_RACE_FILES_H
