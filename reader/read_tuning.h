// How the reader shares large blocks among threads. The module uses the
// defaults; benchmarks and tests set them to measure scaling and to reach
// every path of the shared reading with small files. The result never
// depends on them.
#ifndef LOADKVF_READER_READ_TUNING_H
#define LOADKVF_READER_READ_TUNING_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "reader/cpu_features.h"

// Bytes of value lines that make another thread worth starting: a file of
// fewer than twice this is read on the calling thread alone.
constexpr std::uint64_t kBytesPerThread = std::uint64_t{3} << 20;

// The threads of a block without a count of the tuning's: one for each
// kBytesPerThread of value lines left (the most when their bytes are
// unknown, as in a pipe), at most `usableCpus`, at most 8.
constexpr std::uint64_t kMostThreads = 8;

// The threads the value bytes alone would take, whatever the CPUs.
inline std::uint64_t threadsForBytesAlone(std::optional<std::uint64_t> bytes) {
    return bytes ? std::max<std::uint64_t>(1, *bytes / kBytesPerThread) : kMostThreads;
}

inline unsigned threadsForValueBytes(std::optional<std::uint64_t> bytes, unsigned usableCpus) {
    return static_cast<unsigned>(std::min<std::uint64_t>({threadsForBytesAlone(bytes), usableCpus, kMostThreads}));
}

// The largest read block of a file read on one thread. A larger one, freed
// at the end of every call, is what glibc's heap gives back to the system
// and takes again on the next (its trim and mapping thresholds then decide,
// by the process's history): in Octave a 2.1 MB file in a 3 MiB block cost
// 575 page faults a call, in blocks of this size 51.
constexpr std::size_t kOneThreadReadBlockBytes = std::size_t{1} << 20;

// The read block of a read that converts no value (kvfinfo's outline): the
// lines are only counted, so a block that stays in the processor's
// second-level cache and fits on the caller's stack is as fast as a large
// one, at a few dozen reads a megabyte.
constexpr std::size_t kPassingReadBlockBytes = std::size_t{64} << 10;

struct ReadTuning {
    unsigned threads = 0;                               // 0: by the block's bytes, up to the CPUs usable, at most 8
    std::size_t readBlockBytes = std::size_t{3} << 20;  // two of them for a large block; at least 2048
    std::size_t bytesPerTask = std::size_t{128} << 10;  // a chunk shorter than two of these is one task
    InstructionSet mostInstructionSet = InstructionSet::Avx512;  // every routine's set: the machine's best, at most this
    // Whether the file's size is asked by its name before it is opened, to
    // size the read blocks to a small file and give a large one a second
    // block to read ahead into; without it the path is resolved only by the
    // opening, and the read has one block of readBlockBytes.
    bool sizeBeforeOpening = true;
    // Tests: runs with `testContext` after the file's size is taken by its
    // name (for the size of the read blocks) and before the file is opened.
    void (*beforeOpening)(void* testContext) = nullptr;
    void* testContext = nullptr;
};

// The tuning of a read that only outlines the file (KvfRead::outline): one
// small block, the file's path resolved once.
inline ReadTuning outlineTuning() {
    ReadTuning tuning;
    tuning.readBlockBytes = kPassingReadBlockBytes;
    tuning.sizeBeforeOpening = false;
    return tuning;
}

#endif  // LOADKVF_READER_READ_TUNING_H
