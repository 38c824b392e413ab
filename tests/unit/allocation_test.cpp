// What the reader allocates for a size line that claims far more values than
// the file holds. Replaces the global operator new to see every allocation,
// so it is left out of the sanitized build, whose allocator must stay ASan's.
#include <gtest/gtest.h>

#if !defined(__SANITIZE_ADDRESS__)

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "reader/kvf_reader.h"
#include "tests/fuzz/differential_check.h"
#include "tests/unit/test_files.h"

namespace {
std::atomic<std::size_t> largestAllocation{0};
// Allocations above this many bytes fail, as under a memory limit.
std::atomic<std::size_t> allocationLimit{static_cast<std::size_t>(-1)};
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

// At every host call that makes an array, the module holds no memory that
// grows with the file, the read block aside: the comments are freed before
// the matrices are made, and the values go straight into them.
TEST(AllocationTest, ModuleHoldsNoValuesWhenTheHostMakesAnArray) {
    TestFiles files;
    std::string bytes = "P2\n#one\n#two\n1000 1000\n";
    for (int k = 0; k < 1000 * 1000; ++k) {
        bytes += "7\n";
    }
    bytes += "P2\n500 500\n";
    for (int k = 0; k < 500 * 500; ++k) {
        bytes += "3\n";
    }
    const std::string path = files.write("large.kvf", bytes);
    testhost::Session session;
    const mxArray* name = nameIn(session, path);
    const long long before = liveBytesOutsideHost.load();
    std::vector<long long> heldAtCreation;
    heldAtCreation.reserve(16);
    session.onArrayCreation = [&] { heldAtCreation.push_back(liveBytesOutsideHost.load() - before); };
    const testhost::CallResult result = testhost::callMexFunction(session, 1, {name});
    session.onArrayCreation = nullptr;
    ASSERT_EQ(testhost::rows(testhost::field(result.output, "raw")), 500u);
    // The struct, the cell array, two comments, the image and the raw matrix.
    ASSERT_EQ(heldAtCreation.size(), 6u);
    // The file is read through one buffer of its size (2.25 MB); its values
    // as floats alone would be 4 MB.
    for (const long long held : heldAtCreation) {
        EXPECT_LE(held, static_cast<long long>(bytes.size() + (256 << 10)));
    }
}

}  // namespace

#endif
