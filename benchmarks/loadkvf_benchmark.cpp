// Times loadkvf's work through the test host, beside the plain model (a
// line-by-line reading of the same rules), `wc -l` on the same file and the
// machine's own floor for reading it (the bytes read, the staging memory
// first touched), all in one run, and prints the ratios. Checks that every
// result equals the model's.
//
//   loadkvf_benchmark [width height [runs]]      (default 4096 4096 5), then the layouts
//   loadkvf_benchmark layouts [MiB [runs]]       only the unusual layouts (default 32 3)
//   loadkvf_benchmark peak [width height]        the memory one mexFunction call takes at its peak
//   loadkvf_benchmark widths [values]            instructions a value over widths 1 to 65536 (default 4M values)
//   loadkvf_benchmark forms [values]             instructions and time a value of each form of value line (default 1M values)
//   loadkvf_benchmark traffic [width height [runs]]  the reader beside a multi-threaded first write of a fresh matrix
//   loadkvf_benchmark read-once FILE [SET]       one read on one thread (the routines of SET at most), for counters
//   loadkvf_benchmark lay-repeatedly SET width height rounds   the whole-rows layout of SET, for counters
//   loadkvf_benchmark lay-bands [width height [rounds]]   the layout of a block in the reader's bands beside
//                                                the same doubles written in order (default 640 480 2000)
//
// Files: values 0..65535, one with LF and one with CRLF line ends.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "gateway/result_assembly.h"
#include "hosts/testhost/test_host.h"
#include "benchmarks/instruction_counter.h"
#include "reader/cpu_features.h"
#include "reader/instruction_sets/instruction_set_routines.h"
#include "reader/layout/matrix_layout.h"
#include "gateway/failure_text.h"
#include "parallel/usable_cpus.h"
#include "reader/format/kvf_reader.h"
#include "tests/support/kvf_model.h"

namespace {

struct BenchmarkFile {
    std::string path;
    double megabytes = 0;
    std::size_t values = 0;
};

BenchmarkFile writeBenchmarkFile(const std::filesystem::path& path, int width, int height, const char* lineEnd) {
    std::string text = "P2\n# benchmark\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    std::uint32_t state = 12345;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t k = 0; k < count; ++k) {
        state = state * 1664525u + 1013904223u;
        text += std::to_string(state >> 16);
        text += lineEnd;
    }
    std::ofstream(path, std::ios::binary) << text;
    return BenchmarkFile{path.string(), static_cast<double>(text.size()) / 1e6, count};
}

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double bestOf(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        best = std::min(best, secondsOf(work));
    }
    return best;
}

// The reader's values in a matrix of its own, as a host's fresh matrix is:
// memory not touched before the reader writes it.
struct ReaderMatrix {
    MatrixView makeImage(const BlockSize& size) {
        width = size.width;
        height = size.height;
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        data.reset(new double[count]);
        return MatrixView{data.get(), static_cast<std::size_t>(height), static_cast<std::size_t>(width)};
    }
    std::vector<double> columnMajor() const {
        std::vector<double> values(data ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0);
        for (std::size_t k = 0; k < values.size(); ++k) {
            values[k] = data[k];
        }
        return values;
    }
    std::unique_ptr<double[]> data;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string error;
};

// The reader's steps for the first block into `matrix`; a second block is
// read and checked, not kept.
void readWholeFile(const char* path, ReaderMatrix& matrix, const ReadTuning& tuning) {
    KvfRead read(path, heapReadMemory(), tuning);
    const KvfHeader header = read.header();
    if (header.outcome != ReadOutcome::Read || !header.hasSize) {
        return;
    }
    const MatrixView image = header.canHoldValues ? matrix.makeImage(header.size) : MatrixView{};
    if (read.readFirstBlock(image).follows) {
        read.readSecondBlock(MatrixView{});
    }
}

ReaderMatrix readIntoMatrix(const std::string& path, unsigned threads,
                            InstructionSet most = ReadTuning{}.mostInstructionSet) {
    ReaderMatrix matrix;
    ReadTuning tuning;
    tuning.threads = threads;
    tuning.mostInstructionSet = most;
    try {
        readWholeFile(path.c_str(), matrix, tuning);
    } catch (const ReadFailure& failure) {
        matrix.error = identifierOf(EntryPoint::Loadkvf, failure);
    }
    return matrix;
}

// What a one-thread reader cannot go under on this machine: reading the
// file's bytes in the reader's blocks, and first touching fresh memory as
// large as the matrix (one write per 4 KiB page).
double readBytesOnly(const std::string& path) {
    std::vector<char> block(ReadTuning{}.readBlockBytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    double bytes = 0;
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file)) > 0;) {
        bytes += static_cast<double>(got);
    }
    std::fclose(file);
    return bytes;
}

double touchFreshDoubles(std::size_t count) {
    std::unique_ptr<double[]> values(new double[count]);
    for (std::size_t k = 0; k < count; k += 512) {
        values[k] = 1.0;
    }
    return count > 0 ? values[count / 2 / 512 * 512] : 0.0;
}

kvfmodel::Outcome modelOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return kvfmodel::loadKvfBytes(bytes);
}

void report(const char* what, double seconds, const BenchmarkFile& file, double baseline, const char* baselineName) {
    std::printf("  %-34s %9.1f ms %7.2f ns/value %8.0f MB/s   %7.2fx %s\n", what, seconds * 1e3,
                seconds * 1e9 / static_cast<double>(file.values), file.megabytes / seconds, baseline / seconds,
                baselineName);
}

bool benchmarkFile(const BenchmarkFile& file, int runs) {
    bool same = true;
    const std::string wcCommand = "wc -l < '" + file.path + "' > /dev/null";
    const double wcSeconds = bestOf(runs, [&] {
        if (std::system(wcCommand.c_str()) != 0) {
            std::printf("wc -l failed\n");
        }
    });
    kvfmodel::Outcome model;
    const double modelSeconds = secondsOf([&] { model = modelOf(file.path); });
    std::printf("  %-34s %9.1f ms\n", "wc -l (a process of its own)", wcSeconds * 1e3);
    report("plain model (baseline)", modelSeconds, file, modelSeconds, "the baseline");

    volatile double sink = 0;
    const double readSeconds = bestOf(runs, [&] { sink = sink + readBytesOnly(file.path); });
    const double touchSeconds = bestOf(runs, [&] { sink = sink + touchFreshDoubles(file.values); });
    std::printf("  %-34s %9.1f ms\n", "file read alone (fread, in blocks)", readSeconds * 1e3);
    std::printf("  %-34s %9.1f ms\n", "matrix memory first touched", touchSeconds * 1e3);
    std::printf("  %-34s %9.1f ms %7.2f ns/value %8.0f MB/s\n", "  their sum: a one-thread floor",
                (readSeconds + touchSeconds) * 1e3, (readSeconds + touchSeconds) * 1e9 / static_cast<double>(file.values),
                file.megabytes / (readSeconds + touchSeconds));

    testhost::Session session;
    testhost::SessionScope scope(session);
    double oneThread = 0;
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
        ReaderMatrix read;
        const double seconds = bestOf(runs, [&] { read = readIntoMatrix(file.path, threads); });
        oneThread = threads == 1 ? seconds : oneThread;
        const std::string what = "reader alone, " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : "");
        report(what.c_str(), seconds, file, modelSeconds, "the baseline");
        std::printf("  %-34s %30s %7.2fx one thread, %5.2fx wc -l\n", "", "", oneThread / seconds, seconds / wcSeconds);
        same = same && read.columnMajor() == model.image.columnMajor;
    }
    // Each instruction set's plain line converters, the reader on one
    // thread: its instructions (this thread's) and time a value.
    InstructionCounter counter;
    if (!counter.works()) {
        std::printf("  instructions not counted: perf_event_open refused (%s)\n", counter.refusal().c_str());
    }
    for (const InstructionSet set : {InstructionSet::Scalar, InstructionSet::Sse2, InstructionSet::Avx2,
                                     InstructionSet::Avx512, InstructionSet::Neon}) {
        if (lowerInstructionSet(bestInstructionSet(), set) != set) {
            std::printf("  %-34s not measured: this machine's best is %s\n",
                        (std::string("reader, 1 thread, ") + instructionSetName(set)).c_str(),
                        instructionSetName(bestInstructionSet()));
            continue;
        }
        ReaderMatrix read;
        std::uint64_t instructions = ~std::uint64_t{0};
        const double seconds = bestOf(runs, [&] {
            counter.start();
            read = readIntoMatrix(file.path, 1, set);
            instructions = std::min(instructions, counter.stop());
        });
        const std::string what = std::string("reader, 1 thread, ") + instructionSetName(set);
        report(what.c_str(), seconds, file, modelSeconds, "the baseline");
        if (counter.works()) {
            std::printf("  %-34s %30s %7.1f instructions a value\n", "", "",
                        static_cast<double>(instructions) / static_cast<double>(file.values));
        }
        same = same && read.columnMajor() == model.image.columnMajor;
    }

    const std::int32_t width = static_cast<std::int32_t>(model.image.columns);
    const std::int32_t height = static_cast<std::int32_t>(model.image.rows);

    // The host's own floor: a matrix of the same size made and written once in order.
    const auto fillFloorMatrix = [&] {
        testhost::Session fresh;
        testhost::SessionScope inner(fresh);
        mxArray* matrix = mxCreateDoubleMatrix_700(height, width, mxREAL);
        double* data = mxGetPr(matrix);
        for (std::size_t k = 0; k < file.values; ++k) {
            data[k] = static_cast<double>(k & 0xFFFF);
        }
    };
    std::vector<double> callImage;
    const auto callModule = [&](bool keepImage) {
        testhost::Session fresh;
        const mxArray* name = nullptr;
        {
            testhost::SessionScope inner(fresh);
            name = mxCreateString(file.path.c_str());
        }
        const testhost::CallResult result = testhost::callMexFunction(fresh, 1, {name});
        if (keepImage) {
            callImage = testhost::field(result.output, "image")->real;
        }
    };
    // Floor and call take turns, so that a change in the machine's speed
    // during the run reaches both.
    double floorSeconds = 1e300;
    double callSeconds = 1e300;
    for (int run = 0; run < runs; ++run) {
        floorSeconds = std::min(floorSeconds, secondsOf(fillFloorMatrix));
        callSeconds = std::min(callSeconds, secondsOf([&] { callModule(false); }));
    }
    callModule(true);
    same = same && callImage == model.image.columnMajor;
    report("whole mexFunction call", callSeconds, file, modelSeconds, "the baseline");
    std::printf("  %-34s %9.1f ms\n", "host floor (make and fill matrix)", floorSeconds * 1e3);
    const double ownWork = std::max(callSeconds - floorSeconds, 0.0);
    std::printf("  %-34s %9.1f ms  = %5.2fx wc -l, %6.1fx faster than the baseline on one thread\n",
                "module's own work (call - floor)", ownWork * 1e3, ownWork / wcSeconds, modelSeconds / oneThread);
    std::printf("  results %s the model's\n", same ? "equal" : "DIFFER FROM");
    return same;
}

// Files whose lines are far from the common form: each must take time in
// proportion to its bytes, as the plain model does.
struct Layout {
    const char* name;
    std::string bytes;
    std::uint64_t zeroBytesAfter = 0;  // appended as a sparse tail
};

std::vector<Layout> unusualLayouts(std::size_t mebibytes) {
    std::vector<Layout> layouts;
    const std::size_t blankRun = mebibytes << 20;
    layouts.push_back({"a line of blanks, then 5",
                       "P2\n#c\n1 " + std::to_string(blankRun / 1023 + 1) + "\n" + std::string(blankRun, ' ') + "5"});

    std::string returnsOnly = "P2\r#c\r2000 1500\r";
    std::uint32_t state = 12345;
    for (int k = 0; k < 2000 * 1500; ++k) {
        state = state * 1664525u + 1013904223u;
        returnsOnly += std::to_string(state >> 16) + "\r";
    }
    layouts.push_back({"2000x1500 values, CR line ends", "P2\n#c\n2000 1500\n" + returnsOnly});

    const std::uint64_t zeros = std::uint64_t{8} * blankRun;
    layouts.push_back({"zero bytes after the size line",
                       "P2\n#c\n1 " + std::to_string(zeros / 1023 + 1) + "\n", zeros});

    // Short lines that are not plain (a blank after the value, as "%d \n"
    // writes): the converters stop at each, so the general code takes them all.
    std::string blankAfter = "P2\n#c\n1024 1024\n";
    for (int k = 0; k < 1024 * 1024; ++k) {
        state = state * 1664525u + 1013904223u;
        blankAfter += std::to_string(state >> 16) + " \n";
    }
    layouts.push_back({"1024x1024 values, a blank after each", blankAfter});

    for (const char* padding : {" ", "\t"}) {
        std::string leading = "P2\n#c\n512 512\n";
        std::string trailing = leading;
        for (int k = 0; k < 512 * 512; ++k) {
            state = state * 1664525u + 1013904223u;
            const std::string value = std::to_string(state >> 16);
            const std::string pad(255 - value.size(), padding[0]);
            leading += pad + value + "\n";
            trailing += value + pad + "\n";
        }
        const bool tabs = padding[0] == '\t';
        layouts.push_back({tabs ? "lines of 256 bytes, leading tabs" : "lines of 256 bytes, leading blanks", leading});
        layouts.push_back({tabs ? "lines of 256 bytes, trailing tabs" : "lines of 256 bytes, trailing blanks", trailing});
    }
    return layouts;
}

// The reader on one thread and on the machine's threads beside the plain
// model, taking turns; the results must be the model's.
bool benchmarkLayout(const Layout& layout, const std::filesystem::path& path, int runs) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << layout.bytes;
    }
    if (layout.zeroBytesAfter > 0) {
        std::filesystem::resize_file(path, layout.bytes.size() + layout.zeroBytesAfter);
    }
    const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    testhost::Session session;
    testhost::SessionScope scope(session);
    double modelSeconds = 1e300;
    double oneThreadSeconds = 1e300;
    double threadsSeconds = 1e300;
    kvfmodel::Outcome model;
    ReaderMatrix read;
    for (int run = 0; run < runs; ++run) {
        modelSeconds = std::min(modelSeconds, secondsOf([&] { model = modelOf(path.string()); }));
        oneThreadSeconds = std::min(oneThreadSeconds, secondsOf([&] { read = readIntoMatrix(path.string(), 1); }));
        threadsSeconds = std::min(threadsSeconds, secondsOf([&] { read = readIntoMatrix(path.string(), 0); }));
    }
    bool same = read.error.empty() == model.errorIdentifier.empty();
    if (same && read.error.empty() && model.image.isSet) {
        same = read.columnMajor() == model.image.columnMajor;
    }
    std::printf("  %-38s %7.1f MB  model %8.1f ms  reader 1 thread %8.1f ms (%6.1fx)  all threads %8.1f ms (%6.1fx)  %s\n",
                layout.name, megabytes, modelSeconds * 1e3, oneThreadSeconds * 1e3, modelSeconds / oneThreadSeconds,
                threadsSeconds * 1e3, modelSeconds / threadsSeconds, same ? "same" : "DIFFERS FROM THE MODEL");
    return same;
}

// A file of width*height values, LF then CRLF, and the unusual layouts.
int benchmarkAll(int width, int height, int runs) {
    bool same = true;
    for (const char* lineEnd : {"\n", "\r\n"}) {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "loadkvf-benchmark.kvf";
        const BenchmarkFile file = writeBenchmarkFile(path, width, height, lineEnd);
        std::printf("%d by %d values, %s, %.1f MB, best of %d runs (the baseline: one run)\n", width, height,
                    lineEnd[0] == '\r' ? "CRLF" : "LF", file.megabytes, runs);
        same = benchmarkFile(file, runs) && same;
        std::filesystem::remove(path);
    }
    return same ? 0 : 1;
}

int benchmarkLayouts(std::size_t mebibytes, int runs) {
    std::printf("unusual layouts (a blank line of %zu MiB, 8 times as many zero bytes), best of %d runs;\n"
                "(Nx): the plain model's time over the reader's\n",
                mebibytes, runs);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "loadkvf-benchmark-layout.kvf";
    bool same = true;
    for (const Layout& layout : unusualLayouts(mebibytes)) {
        same = benchmarkLayout(layout, path, runs) && same;
    }
    std::filesystem::remove(path);
    return same ? 0 : 1;
}

// One shape of the width sweep: a name as MATLAB gives its size, and the
// file's width and height.
struct SweepShape {
    std::string name;
    int width = 0;
    int height = 0;
};

// Every width from 1 to 65536 that once took a slower path, and the shapes
// of one row, one column and three rows; about `values` values each.
std::vector<SweepShape> sweepShapes(std::size_t values) {
    const int count = static_cast<int>(values);
    std::vector<SweepShape> shapes;
    for (const int width : {1, 2, 3, 7, 64, 1000, 4096, 7000, 8000, 8184, 10000, 13100, 16384, 32768, 65536}) {
        shapes.push_back({"width " + std::to_string(width), width, std::max(1, count / width)});
    }
    shapes.push_back({"1xN (one row)", count, 1});
    shapes.push_back({"Nx1 (one column)", 1, count});
    shapes.push_back({"3xN (three rows)", count / 3, 3});
    return shapes;
}

// The instructions of the reader reading `path` on one thread: this
// thread's, counted with perf_event_open, or where the kernel refuses that,
// those of readWholeFile in a run of this program under callgrind (exact; it
// hides AVX-512, so it counts the AVX2 path). 0 when neither works.
double instructionsToRead(const std::string& path, std::string& how) {
    InstructionCounter counter;
    if (counter.works()) {
        how = "perf_event_open";
        testhost::Session session;
        testhost::SessionScope scope(session);
        std::uint64_t instructions = ~std::uint64_t{0};
        for (int run = 0; run < 3; ++run) {
            counter.start();
            const ReaderMatrix read = readIntoMatrix(path, 1);
            instructions = std::min(instructions, counter.stop());
        }
        return static_cast<double>(instructions);
    }
    how = "callgrind, readWholeFile";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string out = path + ".callgrind";
    const std::string command = "valgrind --tool=callgrind --callgrind-out-file='" + out +
                                "' --toggle-collect='*readWholeFile*' '" + self + "' read-once '" + path +
                                "' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    std::string line;
    double instructions = 0;
    while (std::getline(in, line)) {
        if (line.rfind("summary:", 0) == 0) {
            instructions = std::atof(line.c_str() + 8);
        }
    }
    std::filesystem::remove(out);
    return status == 0 ? instructions : 0;
}

// One read on one thread, its routines those of `setName` at most (a name
// instructionSetName gives; the machine's best when empty).
int readOnce(const std::string& path, const std::string& setName) {
    InstructionSet most = ReadTuning{}.mostInstructionSet;
    if (!setName.empty() && !instructionSetOfName(setName.c_str(), most)) {
        std::fprintf(stderr, "no instruction set is called %s\n", setName.c_str());
        return 2;
    }
    testhost::Session session;
    testhost::SessionScope scope(session);
    return readIntoMatrix(path, 1, most).error.empty() ? 0 : 1;
}

// Lays `rounds` times a `width` by `height` block of values into its matrix
// with the whole-rows layout of `setName`'s routines, and checks the matrix
// once: under a counter of a whole program's instructions, run with two
// round counts, the difference is the layout's alone.
int layRepeatedly(const std::string& setName, std::size_t width, std::size_t height, int rounds) {
    InstructionSet set = InstructionSet::Scalar;
    if (!instructionSetOfName(setName.c_str(), set) || routinesFor(set).set != set) {
        std::fprintf(stderr, "no %s routines on this machine\n", setName.c_str());
        return 2;
    }
    std::vector<float> values(width * height);
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k] = static_cast<float>(k % 65536);
    }
    std::vector<double> data(values.size());
    const MatrixView matrix{data.data(), height, width};
    const WholeRowsLayout layRows = routinesFor(set).layRows;
    for (int round = 0; round < rounds; ++round) {
        layRows(values.data(), 0, height, matrix);
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (data[k / width + (k % width) * height] != static_cast<double>(values[k])) {
            std::printf("%s layout: value %zu misplaced\n", setName.c_str(), k);
            return 1;
        }
    }
    return 0;
}

// The machine's best layout of a width-by-height block from bands of whole
// rows (32K values, as the reader lays a block on one thread), beside the
// same values written as doubles in order into a matrix of the same size:
// what any reader pays to fill the host's matrix. Taking turns, best of
// `rounds`; the layout's result checked.
int benchmarkLayBands(std::size_t width, std::size_t height, int rounds) {
    const std::size_t bandRows = std::max<std::size_t>(1, (std::size_t{1} << 15) / std::max<std::size_t>(width, 1));
    std::vector<float> band(bandRows * width);
    for (std::size_t k = 0; k < band.size(); ++k) {
        band[k] = static_cast<float>(k % 65536);
    }
    std::vector<double> laid(width * height);
    std::vector<double> inOrder(width * height);
    const MatrixView matrix{laid.data(), height, width};
    const WholeRowsLayout layRows = routinesFor(InstructionSet::Avx512).layRows;
    using Clock = std::chrono::steady_clock;
    double layBest = 1e30;
    double orderBest = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        for (std::size_t row = 0; row < height; row += bandRows) {
            const std::size_t rowsHere = std::min(bandRows, height - row);
            valuesToMatrix(band.data(), row * width, rowsHere * width, matrix, layRows);
        }
        const Clock::time_point laidAt = Clock::now();
        double* target = inOrder.data();
        for (std::size_t row = 0; row < height; row += bandRows) {
            const std::size_t count = std::min(bandRows, height - row) * width;
            target = std::copy(band.data(), band.data() + count, target);
        }
        const Clock::time_point writtenAt = Clock::now();
        layBest = std::min(layBest, std::chrono::duration<double, std::micro>(laidAt - start).count());
        orderBest = std::min(orderBest, std::chrono::duration<double, std::micro>(writtenAt - laidAt).count());
    }
    for (std::size_t k = 0; k < laid.size(); ++k) {
        const std::size_t row = k / width;
        const std::size_t column = k % width;
        if (laid[column * height + row] != static_cast<double>(band[(row % bandRows) * width + column])) {
            std::printf("value %zu misplaced\n", k);
            return 1;
        }
    }
    std::printf("%zu by %zu values, bands of %zu rows, best of %d rounds, taking turns\n", width, height, bandRows,
                rounds);
    std::printf("  the layout into the matrix   %9.1f us   %.2fx the write in order\n", layBest, layBest / orderBest);
    std::printf("  the same doubles in order    %9.1f us\n", orderBest);
    return 0;
}

// The reader on one thread over the sweep's shapes: instructions a value,
// each as a ratio to the 4096-wide figure, and its time; every result
// checked against the plain model.
int benchmarkWidths(std::size_t values) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("loadkvf-benchmark-widths-" + std::to_string(::getpid()) + ".kvf");
    struct Figure {
        SweepShape shape;
        double perValue = 0;
        double nanoseconds = 0;
        bool same = false;
    };
    std::vector<Figure> figures;
    double reference = 0;
    std::string how;
    for (const SweepShape& shape : sweepShapes(values)) {
        const BenchmarkFile file = writeBenchmarkFile(path, shape.width, shape.height, "\n");
        Figure figure{shape};
        figure.perValue = instructionsToRead(file.path, how) / static_cast<double>(file.values);
        {
            testhost::Session session;
            testhost::SessionScope scope(session);
            ReaderMatrix read;
            figure.nanoseconds =
                bestOf(3, [&] { read = readIntoMatrix(file.path, 1); }) * 1e9 / static_cast<double>(file.values);
            figure.same = read.error.empty() && read.columnMajor() == modelOf(file.path).image.columnMajor;
        }
        if (shape.width == 4096 && shape.name == "width 4096") {
            reference = figure.perValue;
        }
        figures.push_back(figure);
        std::fflush(stdout);
    }
    std::filesystem::remove(path);
    std::printf("the reader on one thread, LF, about %zu values a file; instructions: %s\n", values, how.c_str());
    std::printf("  %-18s %9s %9s %11s %8s %9s\n", "shape", "width", "height", "instr/value", "x 4096", "ns/value");
    bool same = true;
    for (const Figure& figure : figures) {
        std::printf("  %-18s %9d %9d %11.2f %8.3f %9.2f  %s\n", figure.shape.name.c_str(), figure.shape.width,
                    figure.shape.height, figure.perValue, reference > 0 ? figure.perValue / reference : 0.0,
                    figure.nanoseconds, figure.same ? "same as the model" : "DIFFERS FROM THE MODEL");
        same = same && figure.same;
    }
    return same ? 0 : 1;
}


// A form of value line: its name and the text of line k (its line end
// included), from a pseudo-random number of that line.
struct LineForm {
    const char* name;
    std::function<std::string(std::size_t k, std::uint32_t random)> line;
};

std::string digitsOf(std::uint32_t random) { return std::to_string(random >> 16); }

// Ten digits from 1000000000 to 4294967295: about half of them saturate.
std::string tenDigitsOf(std::uint32_t random) { return std::to_string(1000000000ull + random % 3294967296ull); }

std::vector<LineForm> lineForms() {
    return {
        {"plain", [](std::size_t, std::uint32_t r) { return digitsOf(r) + "\n"; }},
        {"CRLF", [](std::size_t, std::uint32_t r) { return digitsOf(r) + "\r\n"; }},
        {"with -", [](std::size_t, std::uint32_t r) { return "-" + digitsOf(r) + "\n"; }},
        {"with +", [](std::size_t, std::uint32_t r) { return "+" + digitsOf(r) + "\n"; }},
        {"- and + mixed", [](std::size_t k, std::uint32_t r) { return (k % 2 ? "+" : "-") + digitsOf(r) + "\n"; }},
        {"9 digits", [](std::size_t, std::uint32_t r) { return std::to_string(100000000u + r % 900000000u) + "\n"; }},
        {"10 digits", [](std::size_t, std::uint32_t r) { return tenDigitsOf(r) + "\n"; }},
        {"-10 digits", [](std::size_t, std::uint32_t r) { return "-" + tenDigitsOf(r) + "\n"; }},
        {"10 digits CRLF", [](std::size_t, std::uint32_t r) { return tenDigitsOf(r) + "\r\n"; }},
        {"LF, CRLF alternating", [](std::size_t k, std::uint32_t r) { return digitsOf(r) + (k % 2 ? "\r\n" : "\n"); }},
        {"empty lines", [](std::size_t, std::uint32_t) { return std::string("\n"); }},
        {"every other empty", [](std::size_t k, std::uint32_t r) { return k % 2 ? "\n" : digitsOf(r) + "\n"; }},
        {"one odd line in 8", [](std::size_t k, std::uint32_t r) { return digitsOf(r) + (k % 8 == 7 ? " \n" : "\n"); }},
        {"leading blank", [](std::size_t, std::uint32_t r) { return " " + digitsOf(r) + "\n"; }},
        {"trailing blank", [](std::size_t, std::uint32_t r) { return digitsOf(r) + " \n"; }},
        {"leading tab", [](std::size_t, std::uint32_t r) { return "\t" + digitsOf(r) + "\n"; }},
        {"trailing tab", [](std::size_t, std::uint32_t r) { return digitsOf(r) + "\t\n"; }},
        {"blanks both sides", [](std::size_t, std::uint32_t r) { return "  " + digitsOf(r) + "  \n"; }},
        {"CR CR LF", [](std::size_t, std::uint32_t r) { return digitsOf(r) + "\r\r\n"; }},
        {"trailing text", [](std::size_t, std::uint32_t r) { return digitsOf(r) + "x\n"; }},
        {"a lone -", [](std::size_t k, std::uint32_t r) { return k % 2 ? "-\n" : digitsOf(r) + "\n"; }},
        {"10 digits, odd in 64", [](std::size_t k, std::uint32_t r) { return k % 64 == 63 ? " 5\n" : tenDigitsOf(r) + "\n"; }},
        {"CRLF, 2 odd in 1000", [](std::size_t k, std::uint32_t r) {
             return (k % 1000 == 3 || k % 1000 == 5 ? " " : "") + digitsOf(r) + "\r\n";
         }},
    };
}

BenchmarkFile writeFormFile(const std::filesystem::path& path, const LineForm& form, std::size_t values) {
    const std::size_t width = 1000;
    const std::size_t height = std::max<std::size_t>(1, values / width);
    std::string text = "P2\n# forms\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    std::uint32_t state = 12345;
    for (std::size_t k = 0; k < width * height; ++k) {
        state = state * 1664525u + 1013904223u;
        text += form.line(k, state);
    }
    std::ofstream(path, std::ios::binary) << text;
    return BenchmarkFile{path.string(), static_cast<double>(text.size()) / 1e6, width * height};
}

// The reader on one thread over each form of value line: instructions a
// value, and time a value (best of 7 rounds, each reading the plain lines'
// file and then the form's, in turns), each as a ratio to plain lines;
// every result checked against the plain model.
int benchmarkForms(std::size_t values) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("loadkvf-benchmark-forms-" + std::to_string(::getpid()) + ".kvf");
    const std::filesystem::path plainPath = std::filesystem::temp_directory_path() /
                                            ("loadkvf-benchmark-forms-plain-" + std::to_string(::getpid()) + ".kvf");
    const std::vector<LineForm> forms = lineForms();
    const BenchmarkFile plainFile = writeFormFile(plainPath, forms.front(), values);
    std::string how;
    double plain = 0;
    bool same = true;
    std::printf("the reader on one thread, about %zu values a file\n", values);
    std::printf("  %-22s %11s %8s %9s %8s\n", "form", "instr/value", "x plain", "ns/value", "x plain");
    for (const LineForm& form : forms) {
        const BenchmarkFile file = writeFormFile(path, form, values);
        const double perValue = instructionsToRead(file.path, how) / static_cast<double>(file.values);
        bool formSame = false;
        double seconds = 1e300;
        double plainSeconds = 1e300;
        {
            testhost::Session session;
            testhost::SessionScope scope(session);
            // Each read into an empty matrix, the last one freed outside the time.
            ReaderMatrix read;
            for (int round = 0; round < 7; ++round) {
                read = ReaderMatrix{};
                plainSeconds = std::min(plainSeconds, secondsOf([&] { read = readIntoMatrix(plainFile.path, 1); }));
                read = ReaderMatrix{};
                seconds = std::min(seconds, secondsOf([&] { read = readIntoMatrix(file.path, 1); }));
            }
            formSame = read.error.empty() && read.columnMajor() == modelOf(file.path).image.columnMajor;
        }
        if (plain == 0) {
            plain = perValue;
        }
        const double nanoseconds = seconds * 1e9 / static_cast<double>(file.values);
        const double plainNanoseconds = plainSeconds * 1e9 / static_cast<double>(plainFile.values);
        std::printf("  %-22s %11.2f %8.2f %9.2f %8.2f  %s\n", form.name, perValue, plain > 0 ? perValue / plain : 0.0,
                    nanoseconds, nanoseconds / plainNanoseconds,
                    formSame ? "same as the model" : "DIFFERS FROM THE MODEL");
        std::fflush(stdout);
        same = same && formSame;
    }
    std::filesystem::remove(path);
    std::filesystem::remove(plainPath);
    std::printf("instructions: %s; time: each form beside plain lines in turns\n", how.c_str());
    return same ? 0 : 1;
}
// The strict floor of a large read: a fresh matrix of the block's size, its
// every element written once, each of `threads` threads writing one run of
// its columns in memory order (as a host's fill on that many threads would).
double writeFreshMatrixOnThreads(std::size_t count, unsigned threads) {
    std::unique_ptr<double[]> values(new double[count]);
    double* const data = values.get();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        const std::size_t first = count / threads * t;
        const std::size_t last = t + 1 == threads ? count : count / threads * (t + 1);
        workers.emplace_back([data, first, last] {
            for (std::size_t k = first; k < last; ++k) {
                data[k] = static_cast<double>(k & 0xFFFF);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return count > 0 ? data[count / 2] : 0.0;
}

// The reader alone into a fresh matrix, on the threads it picks itself,
// beside the strict floor on as many threads, taking turns; LF and CRLF.
int benchmarkTraffic(int width, int height, int runs) {
    bool same = true;
    for (const char* lineEnd : {"\n", "\r\n"}) {
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("loadkvf-benchmark-traffic-" + std::to_string(::getpid()) + ".kvf");
        const BenchmarkFile file = writeBenchmarkFile(path, width, height, lineEnd);
        // As many threads as the reader takes: one for each 3 MiB of the file, up to 8.
        const unsigned threads = static_cast<unsigned>(std::clamp<double>(
            file.megabytes * 1e6 / static_cast<double>(std::size_t{3} << 20), 1.0,
            static_cast<double>(std::min(8u, parallel::usableCpus()))));
        testhost::Session session;
        testhost::SessionScope scope(session);
        volatile double sink = 0;
        double readerSeconds = 1e300;
        double floorSeconds = 1e300;
        ReaderMatrix read;
        for (int run = 0; run < runs; ++run) {
            readerSeconds = std::min(readerSeconds, secondsOf([&] { read = readIntoMatrix(file.path, 0); }));
            read = ReaderMatrix{};
            floorSeconds =
                std::min(floorSeconds, secondsOf([&] { sink = sink + writeFreshMatrixOnThreads(file.values, threads); }));
        }
        read = readIntoMatrix(file.path, 0);
        const bool equal = read.error.empty() && read.columnMajor() == modelOf(file.path).image.columnMajor;
        std::printf("%d by %d, %s, %.1f MB, best of %d, taking turns: reader %.2f ms, floor (%u threads) %.2f ms, "
                    "%.3fx the floor; %s\n",
                    width, height, lineEnd[0] == '\r' ? "CRLF" : "LF", file.megabytes, runs, readerSeconds * 1e3,
                    threads, floorSeconds * 1e3, readerSeconds / floorSeconds,
                    equal ? "same as the model" : "DIFFERS FROM THE MODEL");
        std::fflush(stdout);
        same = same && equal;
        std::filesystem::remove(path);
    }
    return same ? 0 : 1;
}

}  // namespace

// The growth of the process's peak resident memory over one mexFunction
// call through the test host, its result included; run in a fresh process,
// before anything else raises the peak.
int measurePeak(int width, int height) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "loadkvf-benchmark-peak.kvf";
    {  // written line by line, so that writing it raises no peak of its own
        std::ofstream out(path, std::ios::binary);
        out << "P2\n# benchmark\n" << width << " " << height << "\n";
        std::uint32_t state = 12345;
        for (long long k = 0; k < static_cast<long long>(width) * height; ++k) {
            state = state * 1664525u + 1013904223u;
            out << (state >> 16) << '\n';
        }
    }
    const std::size_t values = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    testhost::Session session;
    const mxArray* name = nullptr;
    {
        testhost::SessionScope scope(session);
        name = mxCreateString(path.string().c_str());
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const testhost::CallResult result = testhost::callMexFunction(session, 1, {name});
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double grown = static_cast<double>(after.ru_maxrss - before.ru_maxrss) * 1024.0;
    std::printf("%d by %d values, LF: one mexFunction call raised the peak by %.1f MB, %.2f bytes a value "
                "(the result's doubles alone: 8)\n",
                width, height, grown / 1e6, grown / static_cast<double>(values));
    std::filesystem::remove(path);
    return testhost::rows(testhost::field(result.output, "image")) == static_cast<std::size_t>(height) ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "peak") {
        return measurePeak(argc > 3 ? std::atoi(argv[2]) : 4096, argc > 3 ? std::atoi(argv[3]) : 4096);
    }
    if (argc > 2 && std::string(argv[1]) == "read-once") {
        return readOnce(argv[2], argc > 3 ? argv[3] : "");
    }
    if (argc > 5 && std::string(argv[1]) == "lay-repeatedly") {
        return layRepeatedly(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10),
                             std::atoi(argv[5]));
    }
    if (argc > 1 && std::string(argv[1]) == "lay-bands") {
        return benchmarkLayBands(argc > 3 ? std::strtoull(argv[2], nullptr, 10) : 640,
                                 argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 480, argc > 4 ? std::atoi(argv[4]) : 2000);
    }
    if (argc > 1 && std::string(argv[1]) == "widths") {
        return benchmarkWidths(argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : std::size_t{1} << 22);
    }
    if (argc > 1 && std::string(argv[1]) == "forms") {
        return benchmarkForms(argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : std::size_t{1000000});
    }
    if (argc > 1 && std::string(argv[1]) == "traffic") {
        return benchmarkTraffic(argc > 3 ? std::atoi(argv[2]) : 4096, argc > 3 ? std::atoi(argv[3]) : 4096,
                                argc > 4 ? std::atoi(argv[4]) : 7);
    }
    if (argc > 1 && std::string(argv[1]) == "layouts") {
        const int mebibytes = argc > 2 ? std::atoi(argv[2]) : 32;
        return benchmarkLayouts(static_cast<std::size_t>(std::max(mebibytes, 1)), argc > 3 ? std::atoi(argv[3]) : 3);
    }
    const int width = argc > 2 ? std::atoi(argv[1]) : 4096;
    const int height = argc > 2 ? std::atoi(argv[2]) : 4096;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    return benchmarkAll(width, height, runs) | benchmarkLayouts(32, 3);
}
