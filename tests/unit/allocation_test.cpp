// What the reader allocates for a size line that claims far more values than
// the file holds. Replaces the global operator new to see every allocation,
// so it is left out of the sanitized build, whose allocator must stay ASan's.
#include <gtest/gtest.h>

#if !defined(__SANITIZE_ADDRESS__)

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "parallel/parallel_tasks.h"
#include "reader/format/kvf_reader.h"
#include "tests/support/differential_check.h"
#include "tests/support/test_files.h"

namespace {
std::atomic<std::size_t> largestAllocation{0};
// Allocations above this many bytes fail, as under a memory limit.
std::atomic<std::size_t> allocationLimit{static_cast<std::size_t>(-1)};
// When above 0: the allocation that brings it to 0 fails (counted on every thread).
std::atomic<int> allocationsUntilFailure{0};
}  // namespace

// GCC takes the free in a replaced operator delete for a mismatch with new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Each allocation carries a header: its size, and whether the test host made it.
struct AllocationHeader {
    std::size_t size;
    bool byHost;
};
constexpr std::size_t kHeaderBytes = 16;  // keeps the memory handed out 16-byte aligned
static_assert(sizeof(AllocationHeader) <= kHeaderBytes);
std::atomic<long long> liveBytesOutsideHost{0};

void* operator new(std::size_t size) {
    std::size_t seen = largestAllocation.load();
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
    if (size > allocationLimit.load()) {
        throw std::bad_alloc();
    }
    if (allocationsUntilFailure.load() > 0 && --allocationsUntilFailure == 0) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size + kHeaderBytes)) {
        auto* header = static_cast<AllocationHeader*>(memory);
        header->size = size;
        header->byHost = testhost::insideHostOperation();
        if (!header->byHost) {
            liveBytesOutsideHost += static_cast<long long>(size);
        }
        return static_cast<char*>(memory) + kHeaderBytes;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    if (memory == nullptr) {
        return;
    }
    auto* header = reinterpret_cast<AllocationHeader*>(static_cast<char*>(memory) - kHeaderBytes);
    if (!header->byHost) {
        liveBytesOutsideHost -= static_cast<long long>(header->size);
    }
    std::free(header);
}
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }

namespace {

TEST(AllocationTest, SizeLineClaimingMoreThanTheFileHoldsCostsNoMemory) {
    TestFiles files;
    const std::string path = files.write("huge.kvf", "P2\n#c\n40000 40000\n1\n2\n");
    largestAllocation = 0;
    EXPECT_EQ(runReader(path).error, "Ombrix:loadkvf:truncatedFile");
    // The read block buffer is the largest allocation; 1.6e9 floats would be 6.4 GB.
    EXPECT_LE(largestAllocation.load(), std::size_t{2} << 20);
    EXPECT_GT(largestAllocation.load(), 0u);
}

// The file name as a char array of the session's, made outside any call.
const mxArray* nameIn(testhost::Session& session, const std::string& path) {
    testhost::SessionScope scope(session);
    return mxCreateString(path.c_str());
}

// A 1000-by-1000 image needs 8 MB as doubles, and 4 MB while it is read.
// Under a limit of 3 MB the reader's own memory runs out, under 6 MB the
// host's matrix: either way the call reports it under one identifier, with
// what the file needed.
TEST(AllocationTest, MemoryRunningOutIsReportedWithWhatTheFileNeeds) {
    TestFiles files;
    std::string bytes = "P2\n#c\n1000 1000\n";
    for (int k = 0; k < 1000 * 1000; ++k) {
        bytes += "7\n";
    }
    const std::string path = files.write("large.kvf", bytes);
    testhost::Session session;
    const mxArray* name = nameIn(session, path);
    for (const std::size_t limit : {std::size_t{3} << 20, std::size_t{6} << 20}) {
        SCOPED_TRACE("allocations up to " + std::to_string(limit) + " bytes");
        allocationLimit = limit;
        std::string identifier;
        std::string message;
        try {
            testhost::callMexFunction(session, 1, {name});
        } catch (const testhost::MexError& error) {
            identifier = error.identifier;
            message = error.what();
        }
        allocationLimit = static_cast<std::size_t>(-1);
        EXPECT_EQ(identifier, "Ombrix:loadkvf:outOfMemory");
        EXPECT_EQ(message, "The KVF file \"" + path + "\" needs 8000000 bytes for its 1000-by-1000 image; out of memory.");
        EXPECT_EQ(session.unownedAfterLastCall, 0u);
    }
}

// Entries of a folder of /proc/self: the open files, the threads.
std::size_t entriesOf(const char* folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    return count;
}

// The threads of the process once those that have ended are gone from
// /proc/self/task: a thread the module has joined may be listed there for a
// while after the join returns (the kernel reaps it when it next runs, which
// on a loaded machine can take long), while one it left running stays,
// however long this waits.
std::size_t threadsOnceEndedAreGone(std::size_t expected) {
    std::size_t threads = entriesOf("/proc/self/task");
    for (int wait = 0; threads > expected && wait < 5000; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads = entriesOf("/proc/self/task");
    }
    return threads;
}

// What the module holds at one host operation that can fail.
struct HeldAtHostCall {
    long long heapBytes;
    std::size_t openFiles;
    std::size_t threads;
};

// At every host operation that can fail (each array made, each block of the
// host's memory), the module holds nothing that only its own cleanups would
// release: no open file, no thread, and of its own heap nothing that grows
// with the file. The file is large enough to be read on several threads.
TEST(AllocationTest, ModuleHoldsNothingOfItsOwnAtEveryHostCall) {
    TestFiles files;
    std::string bytes = "P2\n#one\n#two\n2000 2000\n";
    for (int k = 0; k < 2000 * 2000; ++k) {
        bytes += "7\n";
    }
    bytes += "P2\n500 500\n";
    for (int k = 0; k < 500 * 500; ++k) {
        bytes += "3\n";
    }
    const std::string path = files.write("large.kvf", bytes);
    testhost::Session session;
    const mxArray* name = nameIn(session, path);
    const HeldAtHostCall before{liveBytesOutsideHost.load(), entriesOf("/proc/self/fd"), entriesOf("/proc/self/task")};
    std::vector<HeldAtHostCall> held;
    held.reserve(64);
    const auto record = [&] {
        held.push_back({liveBytesOutsideHost.load() - before.heapBytes, entriesOf("/proc/self/fd"),
                        threadsOnceEndedAreGone(before.threads)});
    };
    session.onArrayCreation = record;
    session.onHostAllocation = record;
    const testhost::CallResult result = testhost::callMexFunction(session, 1, {name});
    session.onArrayCreation = nullptr;
    session.onHostAllocation = nullptr;
    ASSERT_EQ(testhost::rows(testhost::field(result.output, "raw")), 500u);
    // The struct, the cell array, two comments, the image and the raw
    // matrix, and the host's memory: the file name and the read buffers.
    ASSERT_GE(held.size(), 9u);
    for (const HeldAtHostCall& h : held) {
        EXPECT_LE(h.heapBytes, 4096) << "module heap bytes held at a host call";
        EXPECT_EQ(h.openFiles, before.openFiles) << "files open at a host call";
        EXPECT_EQ(h.threads, before.threads) << "threads running at a host call";
    }
    EXPECT_EQ(session.hostMemoryLeftByLastCall, 0u);  // the module freed its buffers itself
}

// The process's address space in KiB (VmSize).
long long addressSpaceKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoll(line.substr(7));
        }
    }
    return -1;
}

// The heaps of glibc's malloc: one for the main arena and each arena made
// since (malloc_info lists them as <heap nr="...">).
std::size_t mallocArenas() {
    char* text = nullptr;
    std::size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    malloc_info(0, out);
    std::fclose(out);
    std::size_t arenas = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) {
        ++arenas;
    }
    std::free(text);
    return arenas;
}

// A read on several threads makes no malloc arena: its workers allocate and
// free nothing, so glibc gives none of them an arena of its own (64 MiB of
// address space each, kept after the call), and a memory limit that fits
// one thread fits several. What stays is the threads' cached stacks.
TEST(AllocationTest, ThreadedReadReservesNoAddressSpaceThatOutlivesIt) {
    TestFiles files;
    std::string bytes = "P2\n#c\n2000 2000\n";
    for (int k = 0; k < 2000 * 2000; ++k) {
        bytes += "7\n";
    }
    const std::string path = files.write("large.kvf", bytes);
    ReadTuning tuning;
    tuning.threads = 4;
    tuning.readBlockBytes = std::size_t{1} << 20;
    const std::size_t arenasBefore = mallocArenas();
    const long long before = addressSpaceKiB();
    {
        const ReaderRun run = runReader(path, tuning);
        ASSERT_EQ(run.error, "");
        ASSERT_EQ(run.image.size(), 2000u * 2000u);
    }
    EXPECT_EQ(mallocArenas(), arenasBefore);
#if !defined(LOADKVF_TESTS_UNDER_EMULATOR)  // an emulator's address space is its own
    EXPECT_LT(addressSpaceKiB() - before, 64 * 1024) << "KiB of address space kept after the read (one arena reserves 64 MiB)";
#else
    (void)before;
#endif
}

// A worker the pool cannot allocate leaves the rounds to those that did
// start: every task still runs, and the pool ends cleanly.
TEST(AllocationTest, PoolReadsOnFewerThreadsWhenAWorkerCannotStart) {
    for (int failing = 2; failing <= 4; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of the pool fails");
        std::vector<std::atomic<int>> runs(16);
        {
            allocationsUntilFailure = failing;  // the first is the workers' list, then one per worker
            parallel::TaskPool pool(4);
            allocationsUntilFailure = 0;
            pool.run(runs.size(), [&](std::size_t i) { ++runs[i]; });
        }
        for (const std::atomic<int>& count : runs) {
            EXPECT_EQ(count.load(), 1);
        }
    }
}

}  // namespace

#endif
