// What lets loadkvf.mexa64, linked on a newer glibc, load on glibc 2.28 (RHEL 8,
// the oldest Linux that current MATLAB releases run on).
//
// The glibc headers and the static libstdc++ and libgcc built against them
// name a few symbols in versions newer than 2.28. The link wraps each of them
// (-Wl,--wrap=NAME sends every reference to NAME to __wrap_NAME; the list is
// in gateway/CMakeLists.txt) and the wrappers below call a version that
// glibc 2.28 has; newer glibc keep those versions for programs linked earlier:
//
//   pthread_* (2.34, when libpthread moved into libc): their 2.2.5 versions,
//     in libpthread.so.0 before 2.34 and in libc.so.6 since;
//   stat (2.33, before which it was an inline call of __xstat): __xstat;
//   __libc_single_threaded (2.32, read by libstdc++ to skip atomic
//     operations): a constant "no", so they are always atomic;
//   _dl_find_object (2.35, how libgcc's unwinder finds an address's frame
//     table): the same answer from dl_iterate_phdr;
//   arc4random (2.36, std::random_device, which the module does not use):
//     getentropy (2.25).
//
// Only the x86-64 module is built this way (MATLAB's glnxa64), and only that
// build defines LOADKVF_WRAP_NEWER_GLIBC; elsewhere this file is empty.
#if defined(LOADKVF_WRAP_NEWER_GLIBC)
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

// References to `local` are bound to `symbol` in the given version.
#define LOADKVF_BIND_TO_VERSION(local, symbol, version) __asm__(".symver " #local ", " #symbol "@" version)

extern "C" {

int loadkvf_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int loadkvf_pthread_detach(pthread_t);
int loadkvf_pthread_join(pthread_t, void**);
int loadkvf_pthread_once(pthread_once_t*, void (*)());
int loadkvf_pthread_key_create(pthread_key_t*, void (*)(void*));
int loadkvf___pthread_key_create(pthread_key_t*, void (*)(void*));
int loadkvf_pthread_key_delete(pthread_key_t);
void* loadkvf_pthread_getspecific(pthread_key_t);
int loadkvf_pthread_setspecific(pthread_key_t, const void*);
int __xstat(int version, const char* path, struct stat* status);

LOADKVF_BIND_TO_VERSION(loadkvf_pthread_create, pthread_create, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf_pthread_detach, pthread_detach, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf_pthread_join, pthread_join, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf_pthread_once, pthread_once, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf_pthread_key_create, pthread_key_create, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf___pthread_key_create, __pthread_key_create, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf_pthread_key_delete, pthread_key_delete, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf_pthread_getspecific, pthread_getspecific, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf_pthread_setspecific, pthread_setspecific, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(__xstat, __xstat, "GLIBC_2.2.5");

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    return loadkvf_pthread_create(thread, attributes, start, argument);
}
int __wrap_pthread_detach(pthread_t thread) { return loadkvf_pthread_detach(thread); }
int __wrap_pthread_join(pthread_t thread, void** result) { return loadkvf_pthread_join(thread, result); }
int __wrap_pthread_once(pthread_once_t* control, void (*routine)()) { return loadkvf_pthread_once(control, routine); }
int __wrap_pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return loadkvf_pthread_key_create(key, destructor);
}
int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return loadkvf___pthread_key_create(key, destructor);
}
int __wrap_pthread_key_delete(pthread_key_t key) { return loadkvf_pthread_key_delete(key); }
void* __wrap_pthread_getspecific(pthread_key_t key) { return loadkvf_pthread_getspecific(key); }
int __wrap_pthread_setspecific(pthread_key_t key, const void* value) { return loadkvf_pthread_setspecific(key, value); }

// The struct stat version of x86-64 Linux that __xstat fills.
constexpr int kStatVersion = 1;

int __wrap_stat(const char* path, struct stat* status) { return __xstat(kStatVersion, path, status); }

extern const char __wrap___libc_single_threaded = 0;

std::uint32_t __wrap_arc4random() {
    std::uint32_t value = 0;
    if (getentropy(&value, sizeof value) != 0) {
        std::abort();  // as arc4random does when the system has no randomness to give
    }
    return value;
}

}  // extern "C"

#if defined(DLFO_STRUCT_HAS_EH_DBASE)
namespace {

struct ObjectSearch {
    std::uintptr_t address;
    dl_find_object* result;
    bool found;
};

// dl_iterate_phdr's callback: fills the search's result when the object holds the address.
int findObjectHolding(dl_phdr_info* object, std::size_t, void* data) {
    ObjectSearch& search = *static_cast<ObjectSearch*>(data);
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
    bool holds = false;
    void* frameTable = nullptr;
    for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[i];
        const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD) {
            low = start < low ? start : low;
            high = start + segment.p_memsz > high ? start + segment.p_memsz : high;
            holds = holds || (search.address >= start && search.address < start + segment.p_memsz);
        } else if (segment.p_type == PT_GNU_EH_FRAME) {
            frameTable = reinterpret_cast<void*>(start);
        }
    }
    if (!holds) {
        return 0;
    }
    search.result->dlfo_flags = 0;
    search.result->dlfo_map_start = reinterpret_cast<void*>(low);
    search.result->dlfo_map_end = reinterpret_cast<void*>(high);
    search.result->dlfo_link_map = nullptr;  // the unwinder reads only the frame table
    search.result->dlfo_eh_frame = frameTable;
    search.found = true;
    return 1;
}

}  // namespace

extern "C" int __wrap__dl_find_object(void* address, dl_find_object* result) {
    ObjectSearch search{reinterpret_cast<std::uintptr_t>(address), result, false};
    dl_iterate_phdr(findObjectHolding, &search);
    return search.found ? 0 : -1;
}
#endif

#endif  // LOADKVF_WRAP_NEWER_GLIBC
