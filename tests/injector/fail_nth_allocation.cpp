// An LD_PRELOAD library that fails one allocation of a MEX module's first
// call, for a sweep over every allocation a call makes.
//
// It takes the place of malloc, calloc, realloc, posix_memalign,
// aligned_alloc, memalign, valloc and pvalloc (libstdc++'s operator new goes
// through malloc), and of dlsym: when the host looks up "mexFunction" in the
// module named by LOADKVF_FAIL_ALLOCATION_MODULE (a file name's end, such as
// "/loadkvf.mex"), it gets a stand-in that counts the allocations of every
// thread while the module's first call runs, from its entry (the module
// makes none before its first host call) until it returns or is left by the
// host's exception. Later calls are not counted.
//
// LOADKVF_FAIL_ALLOCATION=n makes the n-th allocation of that call return
// NULL with errno ENOMEM, and only that one; 0 or unset fails none.
// LOADKVF_FAIL_ALLOCATION_REPORT names a file to which one line is appended
// when the call ends: "allocations=COUNT failed=N|0 threads=T
// left=returned|unwound", T the threads the call started (pthread_create
// is taken over too, to count them).
//
// dlsym(RTLD_NEXT, ...) through the stand-in would search from this library
// rather than from its caller; Octave looks up a module's symbols by its
// handle, which the stand-in passes on as it is.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using MallocFunction = void* (*)(std::size_t);
using CallocFunction = void* (*)(std::size_t, std::size_t);
using ReallocFunction = void* (*)(void*, std::size_t);
using FreeFunction = void (*)(void*);
using PosixMemalignFunction = int (*)(void**, std::size_t, std::size_t);
using AlignedFunction = void* (*)(std::size_t, std::size_t);
using DlsymFunction = void* (*)(void*, const char*);
using PthreadCreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
struct mxArray;
using MexFunction = void (*)(int, mxArray**, int, const mxArray**);

struct RealFunctions {
    MallocFunction malloc;
    CallocFunction calloc;
    ReallocFunction realloc;
    FreeFunction free;
    PosixMemalignFunction posixMemalign;
    AlignedFunction alignedAlloc;
    AlignedFunction memalign;
    MallocFunction valloc;
    MallocFunction pvalloc;
    DlsymFunction dlsym;
    PthreadCreateFunction pthreadCreate;
};

RealFunctions real{};
std::atomic<int> resolveState{0};  // 0 not yet, 1 resolving, 2 resolved

// dlsym may allocate while the real functions are being found: that memory
// comes from here and is never given back.
alignas(64) unsigned char bootstrapBuffer[64 * 1024];
std::atomic<std::size_t> bootstrapUsed{0};

bool isBootstrapPointer(const void* pointer) {
    const auto* bytes = static_cast<const unsigned char*>(pointer);
    return bytes >= bootstrapBuffer && bytes < bootstrapBuffer + sizeof bootstrapBuffer;
}

void* bootstrapAllocation(std::size_t bytes) {
    const std::size_t rounded = (bytes + 63) & ~std::size_t{63};
    const std::size_t start = bootstrapUsed.fetch_add(rounded);
    if (start + rounded > sizeof bootstrapBuffer) {
        return nullptr;
    }
    return bootstrapBuffer + start;
}

template <typename Function>
Function nextFunction(const char* name) {
    return reinterpret_cast<Function>(real.dlsym(RTLD_NEXT, name));
}

void resolveRealFunctions() {
    int expected = 0;
    if (!resolveState.compare_exchange_strong(expected, 1)) {
        while (resolveState.load() != 2) {
        }
        return;
    }
    // dlsym itself is found by its version: the plain name would be ours.
    real.dlsym = reinterpret_cast<DlsymFunction>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
    if (real.dlsym == nullptr) {
        real.dlsym = reinterpret_cast<DlsymFunction>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5"));
    }
    real.malloc = nextFunction<MallocFunction>("malloc");
    real.calloc = nextFunction<CallocFunction>("calloc");
    real.realloc = nextFunction<ReallocFunction>("realloc");
    real.free = nextFunction<FreeFunction>("free");
    real.posixMemalign = nextFunction<PosixMemalignFunction>("posix_memalign");
    real.alignedAlloc = nextFunction<AlignedFunction>("aligned_alloc");
    real.memalign = nextFunction<AlignedFunction>("memalign");
    real.valloc = nextFunction<MallocFunction>("valloc");
    real.pvalloc = nextFunction<MallocFunction>("pvalloc");
    real.pthreadCreate = nextFunction<PthreadCreateFunction>("pthread_create");
    resolveState.store(2);
}

// While resolving, the resolving thread's own allocations take the bootstrap
// buffer (startup is single-threaded then).
bool resolving() {
    if (resolveState.load(std::memory_order_acquire) == 2) {
        return false;
    }
    if (resolveState.load() == 1) {
        return true;
    }
    resolveRealFunctions();
    return false;
}

// The counting of the module's first call.
std::atomic<bool> counting{false};
std::atomic<bool> firstCallSeen{false};
std::atomic<std::uint64_t> allocationsCounted{0};
std::atomic<std::uint64_t> allocationFailed{0};
std::atomic<std::uint64_t> allocationToFail{0};  // set before the call is counted
std::atomic<std::uint64_t> threadsStarted{0};
MexFunction moduleMexFunction = nullptr;

// True when this allocation is the one to fail (errno is then ENOMEM).
bool failThisAllocation() {
    if (!counting.load(std::memory_order_relaxed)) {
        return false;
    }
    const std::uint64_t number = allocationsCounted.fetch_add(1) + 1;
    if (number != allocationToFail) {
        return false;
    }
    allocationFailed.store(number);
    errno = ENOMEM;
    return true;
}

std::uint64_t numberFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}

void appendReport(const char* left) {
    const char* path = std::getenv("LOADKVF_FAIL_ALLOCATION_REPORT");
    if (path == nullptr) {
        return;
    }
    char line[160];
    const int length = std::snprintf(line, sizeof line, "allocations=%llu failed=%llu threads=%llu left=%s\n",
                                     static_cast<unsigned long long>(allocationsCounted.load()),
                                     static_cast<unsigned long long>(allocationFailed.load()),
                                     static_cast<unsigned long long>(threadsStarted.load()), left);
    const int file = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (file >= 0) {
        if (write(file, line, static_cast<std::size_t>(length)) != length) {
            std::fputs("fail_nth_allocation: the report is incomplete\n", stderr);
        }
        close(file);
    }
}

// Ends the counting however the call is left; the host's error leaves it by
// a C++ exception, which runs this destructor on its way.
struct CountedCall {
    bool returned = false;
    ~CountedCall() {
        counting.store(false);
        appendReport(returned ? "returned" : "unwound");
    }
};

void countedMexFunction(int nlhs, mxArray** plhs, int nrhs, const mxArray** prhs) {
    if (firstCallSeen.exchange(true)) {
        moduleMexFunction(nlhs, plhs, nrhs, prhs);
        return;
    }
    allocationToFail = numberFromEnvironment("LOADKVF_FAIL_ALLOCATION");
    CountedCall call;
    counting.store(true);
    moduleMexFunction(nlhs, plhs, nrhs, prhs);
    call.returned = true;
}

bool endsWith(const char* text, const char* end) {
    const std::size_t textLength = std::strlen(text);
    const std::size_t endLength = std::strlen(end);
    return endLength <= textLength && std::strcmp(text + textLength - endLength, end) == 0;
}

// The module's mexFunction, when this symbol is it.
bool isModuleMexFunction(const char* name, void* symbol) {
    const char* moduleName = std::getenv("LOADKVF_FAIL_ALLOCATION_MODULE");
    if (symbol == nullptr || moduleName == nullptr || std::strcmp(name, "mexFunction") != 0) {
        return false;
    }
    Dl_info info{};
    return dladdr(symbol, &info) != 0 && info.dli_fname != nullptr && endsWith(info.dli_fname, moduleName);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(std::size_t bytes) {
    if (resolving()) {
        return bootstrapAllocation(bytes);
    }
    return failThisAllocation() ? nullptr : real.malloc(bytes);
}

__attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size) {
    if (resolving()) {
        return bootstrapAllocation(count * size);  // the buffer is zero and never reused
    }
    return failThisAllocation() ? nullptr : real.calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* pointer, std::size_t bytes) {
    if (resolving()) {
        return bootstrapAllocation(bytes);
    }
    if (pointer != nullptr && isBootstrapPointer(pointer)) {
        void* moved = real.malloc(bytes);
        if (moved != nullptr) {
            const std::size_t available =
                static_cast<std::size_t>(bootstrapBuffer + sizeof bootstrapBuffer - static_cast<unsigned char*>(pointer));
            std::memcpy(moved, pointer, bytes < available ? bytes : available);
        }
        return moved;
    }
    if (bytes != 0 && failThisAllocation()) {
        return nullptr;
    }
    return real.realloc(pointer, bytes);
}

__attribute__((visibility("default"))) void free(void* pointer) {
    if (pointer == nullptr || isBootstrapPointer(pointer)) {
        return;
    }
    if (resolving()) {
        return;  // nothing from the real malloc exists yet
    }
    real.free(pointer);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) {
    if (resolving()) {
        return ENOMEM;
    }
    if (failThisAllocation()) {
        return ENOMEM;
    }
    return real.posixMemalign(out, alignment, bytes);
}

__attribute__((visibility("default"))) void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    if (resolving()) {
        return nullptr;
    }
    return failThisAllocation() ? nullptr : real.alignedAlloc(alignment, bytes);
}

__attribute__((visibility("default"))) void* memalign(std::size_t alignment, std::size_t bytes) {
    if (resolving()) {
        return nullptr;
    }
    return failThisAllocation() ? nullptr : real.memalign(alignment, bytes);
}

__attribute__((visibility("default"))) void* valloc(std::size_t bytes) {
    if (resolving()) {
        return nullptr;
    }
    return failThisAllocation() ? nullptr : real.valloc(bytes);
}

__attribute__((visibility("default"))) void* pvalloc(std::size_t bytes) {
    if (resolving()) {
        return nullptr;
    }
    return failThisAllocation() ? nullptr : real.pvalloc(bytes);
}

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                          void* (*start)(void*), void* argument) {
    if (resolveState.load(std::memory_order_acquire) != 2) {
        resolveRealFunctions();
    }
    if (counting.load()) {
        threadsStarted.fetch_add(1);
    }
    return real.pthreadCreate(thread, attributes, start, argument);
}

// The host finds the module's entry through dlsym: for the module named, it
// gets the counting stand-in.
__attribute__((visibility("default"))) void* dlsym(void* handle, const char* name) {
    if (resolveState.load(std::memory_order_acquire) != 2) {
        resolveRealFunctions();
    }
    void* symbol = real.dlsym(handle, name);
    if (!isModuleMexFunction(name, symbol)) {
        return symbol;
    }
    moduleMexFunction = reinterpret_cast<MexFunction>(symbol);
    return reinterpret_cast<void*>(&countedMexFunction);
}

}  // extern "C"
