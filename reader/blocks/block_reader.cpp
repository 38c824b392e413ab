#include "reader/blocks/block_reader.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "parallel/usable_cpus.h"
#include "reader/read_failure.h"
#include "reader/blocks/value_lines.h"

namespace {

// Values converted before they are laid into the matrix: a few rows of a
// wide image, small enough to stay in the cache.
constexpr std::size_t kBandValues = std::size_t{1} << 15;
// The most a band of four rows of an image wider than kBandValues / 4 may
// hold: four rows of 65536 values (1 MiB). A wider image's bands hold parts
// of rows, laid a row at a time.
constexpr std::size_t kMostWideBandValues = std::size_t{1} << 18;

// Splits a chunk into `segments.size()` segments that each start a line.
void splitIntoSegments(const char* begin, const char* end, std::vector<Segment>& segments) {
    const std::size_t count = segments.size();
    const std::size_t length = static_cast<std::size_t>(end - begin);
    const char* segmentBegin = begin;
    for (std::size_t i = 0; i < count; ++i) {
        const char* segmentEnd = end;
        if (i + 1 < count) {
            const char* nominal = std::max(segmentBegin, begin + length / count * (i + 1));
            const void* newline = std::memchr(nominal, '\n', static_cast<std::size_t>(end - nominal));
            segmentEnd = newline ? static_cast<const char*>(newline) + 1 : end;
        }
        segments[i] = Segment{segmentBegin, segmentEnd};
        segmentBegin = segmentEnd;
    }
}

// Splits and counts on the calling thread, into a plan whose segments are
// already allocated for at least `tasks`; allocates nothing, so that a pool
// task may run it.
void countChunkInto(const char* start, std::size_t length, std::size_t tasks, ChunkPlan& plan) noexcept {
    plan.start = start;
    plan.length = length;
    plan.segments.resize(std::min(tasks, plan.segments.capacity()));
    splitIntoSegments(start, start + length, plan.segments);
    for (Segment& segment : plan.segments) {
        segment.lines = countLines(segment.begin, segment.end);
    }
}

}  // namespace

std::uint64_t BlockReader::read(std::uint64_t count, const MatrixView& matrix) {
    matrix_ = matrix;
    count_ = count;
    done_ = 0;
    bytesAtStart_ = source_.bytesLeft();
    threads_ = 0;  // asked for by the first chunk long enough to share
    matrixTouched_ = false;
    bandValues_ = bandValuesForMatrix();
    pending_ = 0;
    while (done_ < count_) {
        const Chunk chunk = source_.nextChunk();
        const std::size_t tasks = tasksForChunk(chunk.length);
        if (chunk.length > 0 && tasks == 1) {
            convertOnThisThread(chunk.length);
        } else if (chunk.length > 0) {
            convertShared(chunk.length, tasks);
        } else if (source_.unreadBytes() > 0) {
            takePiecesOfLongLine();
        } else {
            break;  // the end of the file
        }
    }
    layPending();
    return done_;
}

// 32K values, or four whole rows of an image too wide for four rows in
// that, up to 65536 wide: its rows then go out four at a time.
std::size_t BlockReader::bandValuesForMatrix() const {
    const std::size_t columns = matrix_.columns;
    if (matrix_.data == nullptr || matrix_.rows < 4 || columns <= kBandValues / 4) {
        return kBandValues;
    }
    return std::min(4 * columns, kMostWideBandValues);
}

// The values converted on this thread and not laid yet, those of the band
// that ends at value done_.
void BlockReader::layPending() {
    if (pending_ > 0) {
        valuesToMatrix(bands_, static_cast<std::size_t>(done_ - pending_), pending_, matrix_, routines_.layRows);
        pending_ = 0;
    }
}

// The tuning's count, or one thread for each few MiB of value lines, as many
// as the process may run on, at most 8.
unsigned BlockReader::threadsFor(std::optional<std::uint64_t> bytes) const {
    if (tuning_.threads != 0) {
        return tuning_.threads;
    }
    // A block too small for a second thread asks the system nothing.
    return threadsForBytesAlone(bytes) == 1 ? 1 : threadsForValueBytes(bytes, parallel::usableCpus());
}

// The block's threads, by the bytes it had left when its read began; asked
// once, by the first chunk, and of the system only for a block large enough
// to share.
unsigned BlockReader::threads() {
    if (threads_ == 0) {
        threads_ = threadsFor(bytesAtStart_);
    }
    return threads_;
}

std::size_t BlockReader::tasksForChunk(std::size_t length) {
    const std::size_t bytesPerTask = std::max<std::size_t>(tuning_.bytesPerTask, 1);
    const std::size_t byLength = length / bytesPerTask;
    if (byLength < 2) {
        return 1;
    }
    return std::min<std::size_t>(threads(), byLength);
}

// The buffer holds no LF, so every 1023 characters of it that leave a line's
// lookahead behind are a piece of a line longer than the buffer. They are all
// taken at once, so that the search for an LF runs once per buffer.
void BlockReader::takePiecesOfLongLine() {
    layPending();
    Line line;
    do {
        source_.take(cutLine(source_.unread(), source_.unreadBytes(), line));
        const float value = valueOfLine(line);
        valuesToMatrix(&value, done_, 1, matrix_, routines_.layRows);
        ++done_;
    } while (done_ < count_ && source_.unreadBytes() >= kLineLookahead);
}

// How many values the band from value `index` on takes: up to the end of
// the row it starts in, then whole rows, four at a time, so that they are
// laid out the fast way. A band that starts within a row and cannot take
// four more rows ends with that row, so that the next one starts a row.
std::size_t BlockReader::valuesForBand(std::uint64_t index) const {
    const std::size_t columns = matrix_.columns;
    if (matrix_.data == nullptr || columns == 0) {
        return bandValues_;
    }
    const std::size_t toRowEnd = static_cast<std::size_t>((columns - index % columns) % columns);
    if (toRowEnd >= bandValues_) {
        return bandValues_;
    }
    const std::size_t rows = (bandValues_ - toRowEnd) / columns / 4 * 4;
    if (rows > 0) {
        return toRowEnd + rows * columns;
    }
    return toRowEnd > 0 ? toRowEnd : bandValues_;
}

// Converts up to `most` value lines of [begin, end) a band at a time and lays
// each band into the matrix from value `firstIndex` on.
const char* BlockReader::convertRange(const char* begin, const char* end, std::size_t most, std::uint64_t firstIndex,
                                      float* band, std::size_t& converted) const {
    const char* position = begin;
    std::size_t total = 0;
    while (total < most && position != end) {
        std::size_t got = 0;
        const std::size_t bandValues = valuesForBand(firstIndex + total);
        position = convertValueLines(position, end, std::min(most - total, bandValues), got, band, routines_);
        valuesToMatrix(band, static_cast<std::size_t>(firstIndex + total), got, matrix_, routines_.layRows);
        total += got;
    }
    converted = total;
    return position;
}

// A band for each of `threads` threads, of as many values as one band takes
// and the block has: a small block costs no full band, and one that fits the
// reader's own few values takes no allocation at all. Not cleared: every
// value is written before it is laid out.
void BlockReader::makeBands(unsigned threads) {
    bandStride_ = static_cast<std::size_t>(std::min<std::uint64_t>(count_, bandValues_));
    const std::size_t needed = std::max<std::size_t>(bandStride_ * threads, 1);
    if (bands_ == nullptr && needed <= kInlineBandValues) {
        bands_ = inlineBand_;
        bandCapacity_ = kInlineBandValues;
    } else if (needed > bandCapacity_) {
        heapBands_.reset(new float[needed]);
        bands_ = heapBands_.get();
        bandCapacity_ = needed;
    }
}

// A fresh matrix's pages are first written in runs, one for each thread, as
// a host's own fill on those threads would: each thread's faults in one
// stretch, and none left to the thread whose rows happen to reach a new page.
// A block read on one thread has its large pages advised alike (without
// them it took twice the page faults) and, where they were, takes the whole
// matrix in one run; a smaller one is left to the first writes of its
// values, which reach every page anyway unless the file ends early.
void BlockReader::firstTouchOnThreads() {
    if (matrixTouched_) {
        return;
    }
    matrixTouched_ = true;
    const MatrixPages pages = matrixPages(matrix_, threads_);
    const bool advised = adviseLargePages(pages);
    if (threads_ <= 1) {
        if (advised) {
            firstTouchPart(pages, 0);
        }
    } else {
        pool_->run(threads_, [&pages](std::size_t part) { firstTouchPart(pages, part); });
    }
}

// Converts a chunk shared among `tasks` threads.
void BlockReader::convertShared(std::size_t length, std::size_t tasks) {
    // The bands before the threads: a memory limit then fails at once, and
    // the workers allocate nothing.
    layPending();
    makeBands(threads_);  // known here: the chunk's tasks asked for it
    if (!pool_) {
        pool_.emplace(threads_ + 1);  // the converting threads and one that reads ahead
        firstTouchOnThreads();
    }
    const char* start = source_.unread();
    ChunkPlan plan;
    if (counted_.start == start && counted_.length == length) {
        plan = std::move(counted_);
        counted_ = ChunkPlan{};
    } else {
        plan = ChunkPlan{start, length, std::vector<Segment>(tasks)};
        splitIntoSegments(start, start + length, plan.segments);
        countOnThreads(plan);
    }
    placeSegments(plan);
    if (plan.taken == plan.lines && !source_.atEnd() && source_.canReadAhead()) {
        convertPlan(plan, true);
    } else {
        source_.take(convertPlan(plan, false));
    }
}

// Fills the band and lays it when full, so that a band the chunk's end cuts
// goes on with the next chunk's values: on one thread every band but the
// block's last holds whole rows, four at a time.
void BlockReader::convertOnThisThread(std::size_t length) {
    if (pending_ == 0) {
        makeBands(1);
    }
    if (!matrixTouched_ && threads() == 1) {
        firstTouchOnThreads();
    }
    const char* start = source_.unread();
    const char* end = start + length;
    const char* position = start;
    float* const band = bands_;
    while (done_ < count_ && position != end) {
        const std::size_t bandValues = valuesForBand(done_ - pending_);
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(bandValues - pending_, count_ - done_));
        std::size_t got = 0;
        position = convertValueLines(position, end, wanted, got, band + pending_, routines_);
        pending_ += got;
        done_ += got;
        if (pending_ == bandValues || done_ == count_) {
            layPending();
        }
    }
    source_.take(static_cast<std::size_t>(position - start));
}

// Gives each segment the place of its first value and the plan the values
// the block takes from it.
void BlockReader::placeSegments(ChunkPlan& plan) const {
    plan.lines = 0;
    for (Segment& segment : plan.segments) {
        segment.firstValue = plan.lines;
        plan.lines += segment.lines;
    }
    plan.taken = static_cast<std::size_t>(std::min<std::uint64_t>(plan.lines, count_ - done_));
}

void BlockReader::countOnThreads(ChunkPlan& plan) {
    std::vector<Segment>& segments = plan.segments;
    pool_->run(segments.size(), [&segments](std::size_t i) {
        segments[i].lines = countLines(segments[i].begin, segments[i].end);
    });
}

// Reads the bytes after the buffer and counts the lines of the chunk they
// hold, so that the next chunk needs no round of its own for that; a side
// job beside the converting threads.
void BlockReader::readAheadAndCount() noexcept {
    const Chunk next = source_.readAhead();
    const std::size_t tasks = tasksForChunk(next.length);
    if (tasks > 1) {
        countChunkInto(next.start, next.length, tasks, counted_);
    }
}

// Converts the planned values, each segment on its own thread. When reading
// ahead, one more thread meanwhile reads the bytes after the buffer and
// counts the lines of the chunk they hold, so that the next chunk needs no
// round of its own for that; the chunk is then taken whole. Returns the
// bytes of the lines converted.
std::size_t BlockReader::convertPlan(ChunkPlan& plan, bool readingAhead) {
    if (readingAhead) {
        source_.startReadAhead(plan.length);
        counted_.start = nullptr;
        counted_.segments.reserve(threads_);
    }
    std::vector<Segment>& segments = plan.segments;
    const std::size_t taken = plan.taken;
    const std::uint64_t chunkFirst = done_;
    float* const bands = bands_;
    const std::size_t stride = bandStride_;
    const std::function<void(std::size_t)> convertSegment = [&](std::size_t i) {
        Segment& segment = segments[i];
        const std::size_t wanted =
            segment.firstValue < taken ? std::min(segment.lines, taken - segment.firstValue) : 0;
        segment.stop = convertRange(segment.begin, segment.end, wanted, chunkFirst + segment.firstValue,
                                    bands + i * stride, segment.converted);
    };
    if (readingAhead) {
        pool_->runWithSideJob(segments.size(), convertSegment, [this] { readAheadAndCount(); });
    } else {
        pool_->run(segments.size(), convertSegment);
    }
    const char* stop = plan.start;
    std::size_t converted = 0;
    for (const Segment& segment : segments) {
        converted += segment.converted;
        if (segment.converted > 0) {
            stop = segment.stop;
        }
    }
    if (converted != taken) {
        throw failureOf(ReadFailureKind::CountsDiffer);
    }
    done_ += converted;
    if (readingAhead) {
        source_.finishReadAhead();
    }
    return static_cast<std::size_t>(stop - plan.start);
}
