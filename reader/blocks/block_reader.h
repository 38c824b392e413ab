// Reading a block's value lines into its matrix, a chunk of the read buffer
// at a time; large chunks are shared among threads, while one more thread
// reads the next bytes ahead.
#ifndef LOADKVF_READER_BLOCK_READER_H
#define LOADKVF_READER_BLOCK_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "parallel/parallel_tasks.h"
#include "reader/instruction_sets/instruction_set_routines.h"
#include "reader/files/line_source.h"
#include "reader/layout/matrix_layout.h"
#include "reader/convert/plain_lines.h"
#include "reader/read_tuning.h"

// A run of whole lines of a chunk, for one thread.
struct Segment {
    const char* begin = nullptr;
    const char* end = nullptr;
    std::size_t lines = 0;
    std::size_t firstValue = 0;  // index of its first value within the chunk
    std::size_t converted = 0;
    const char* stop = nullptr;
};

// A chunk split into segments, each segment's lines counted.
struct ChunkPlan {
    const char* start = nullptr;
    std::size_t length = 0;
    std::vector<Segment> segments;
    std::size_t lines = 0;  // in the whole chunk
    std::size_t taken = 0;  // of them, values the block still needs
};

// Reads one block. Its threads live as long as it does, so it is made for a
// block and gone before the next block's matrix is made.
class BlockReader {
public:
    BlockReader(LineSource& source, const ReadTuning& tuning, const InstructionSetRoutines& routines)
        : source_(source), tuning_(tuning), routines_(routines) {}

    // Reads up to `count` value lines into `matrix` (or only reads them when
    // it has no data); returns how many it read, fewer only when the file ends.
    std::uint64_t read(std::uint64_t count, const MatrixView& matrix);

private:
    unsigned threadsFor(std::optional<std::uint64_t> bytes) const;
    unsigned threads();
    std::size_t tasksForChunk(std::size_t length);
    void takePiecesOfLongLine();
    void makeBands(unsigned threads);
    void firstTouchOnThreads();
    void convertShared(std::size_t length, std::size_t tasks);
    void convertOnThisThread(std::size_t length);
    void placeSegments(ChunkPlan& plan) const;
    void countOnThreads(ChunkPlan& plan);
    std::size_t convertPlan(ChunkPlan& plan, bool readingAhead);
    void readAheadAndCount() noexcept;
    std::size_t bandValuesForMatrix() const;
    void layPending();
    std::size_t valuesForBand(std::uint64_t index) const;
    const char* convertRange(const char* begin, const char* end, std::size_t most, std::uint64_t firstIndex,
                             float* band, std::size_t& converted) const;

    LineSource& source_;
    const ReadTuning& tuning_;
    const InstructionSetRoutines routines_;  // the row of the read's instruction set
    MatrixView matrix_;
    std::uint64_t count_ = 0;
    std::uint64_t done_ = 0;
    // The band of a block of few values, on the stack with the reader.
    static constexpr std::size_t kInlineBandValues = 1024;

    std::optional<std::uint64_t> bytesAtStart_;  // left in the file when the read began
    unsigned threads_ = 0;                // 0 until a chunk asks for them
    bool matrixTouched_ = false;          // its pages first written, in runs, one for each thread
    float* bands_ = nullptr;              // a few rows' values for each thread, before they are laid out
    std::unique_ptr<float[]> heapBands_;  // the bands when the inline band is too small
    std::size_t bandCapacity_ = 0;
    std::size_t bandStride_ = 0;          // values of one thread's band
    std::size_t bandValues_ = 0;          // the most a band takes for this matrix
    std::size_t pending_ = 0;             // values in the one-thread band, not laid yet
    std::optional<parallel::TaskPool> pool_;  // started with the first shared chunk
    ChunkPlan counted_;                   // counted ahead for the chunk read last, if any
    alignas(64) float inlineBand_[kInlineBandValues];
};

#endif  // LOADKVF_READER_BLOCK_READER_H
