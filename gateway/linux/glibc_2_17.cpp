// What lets loadkvf.mexa64 (and kvfinfo.mexa64, writekvf.mexa64), linked on a newer glibc, load on glibc 2.17
// (CentOS and RHEL 7, the oldest Linux that MATLAB releases up to R2024b run on).
//
// The glibc headers and the static libstdc++ built against them name a few
// symbols in versions newer than 2.17. The link wraps each of them
// (-Wl,--wrap=NAME sends every reference to NAME to __wrap_NAME; the list is
// in gateway/CMakeLists.txt) and the wrappers below call a version that
// glibc 2.17 has, or do the work themselves where it has none; newer glibc
// keep those versions for programs linked earlier:
//
//   pthread_* (2.34, when libpthread moved into libc): their 2.2.5 versions,
//     in libpthread.so.0 before 2.34 and in libc.so.6 since;
//   dladdr, dlopen, dlclose (2.34, when libdl moved into libc; the module
//     keeps itself loaded with them): their 2.2.5 versions, in libdl.so.2
//     before 2.34 and in libc.so.6 since;
//   stat, fstat and lstat (2.33, before which they were inline calls of
//     __xstat, __fxstat and __lxstat; writekvf follows links with lstat):
//     __xstat, __fxstat, __lxstat;
//   __libc_single_threaded (2.32, read by libstdc++ to skip atomic
//     operations): a constant "no", so they are always atomic;
//   getentropy (2.25) and arc4random (2.36), which std::random_device calls
//     (libstdc++ links it in with its copy-on-write strings, which its
//     exception classes hold; the module itself never makes one): the
//     getrandom system call, as glibc's getentropy makes it.
//
// The unwinder is the system's libgcc_s.so.1, which MATLAB's own exceptions
// go through as well; it needs only GCC_3.0, GCC_3.3 and GCC_4.2.0.
//
// Only the x86-64 module is built this way (MATLAB's glnxa64), and only that
// build defines LOADKVF_WRAP_NEWER_GLIBC; elsewhere this file is empty.
#if defined(LOADKVF_WRAP_NEWER_GLIBC)
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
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
int __fxstat(int version, int descriptor, struct stat* status);
int __lxstat(int version, const char* path, struct stat* status);
int loadkvf_dladdr(const void*, Dl_info*);
void* loadkvf_dlopen(const char*, int);
int loadkvf_dlclose(void*);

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
LOADKVF_BIND_TO_VERSION(__fxstat, __fxstat, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(__lxstat, __lxstat, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf_dladdr, dladdr, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf_dlopen, dlopen, "GLIBC_2.2.5");
LOADKVF_BIND_TO_VERSION(loadkvf_dlclose, dlclose, "GLIBC_2.2.5");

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

int __wrap_dladdr(const void* address, Dl_info* info) { return loadkvf_dladdr(address, info); }
void* __wrap_dlopen(const char* file, int mode) { return loadkvf_dlopen(file, mode); }
int __wrap_dlclose(void* handle) { return loadkvf_dlclose(handle); }

// The struct stat version of x86-64 Linux that __xstat fills.
constexpr int kStatVersion = 1;

int __wrap_stat(const char* path, struct stat* status) { return __xstat(kStatVersion, path, status); }
int __wrap_fstat(int descriptor, struct stat* status) { return __fxstat(kStatVersion, descriptor, status); }
int __wrap_lstat(const char* path, struct stat* status) { return __lxstat(kStatVersion, path, status); }

extern const char __wrap___libc_single_threaded = 0;

// The most bytes getentropy gives in one call.
constexpr std::size_t kMostEntropyBytes = 256;

int __wrap_getentropy(void* buffer, std::size_t length) {
    if (length > kMostEntropyBytes) {
        errno = EIO;
        return -1;
    }
    unsigned char* next = static_cast<unsigned char*>(buffer);
    std::size_t left = length;
    while (left > 0) {
        const long got = syscall(SYS_getrandom, next, left, 0);
        if (got < 0 && errno != EINTR) {
            return -1;  // ENOSYS on a kernel without getrandom, as glibc's own
        }
        if (got > 0) {
            next += got;
            left -= static_cast<std::size_t>(got);
        }
    }
    return 0;
}

std::uint32_t __wrap_arc4random() {
    std::uint32_t value = 0;
    if (__wrap_getentropy(&value, sizeof value) != 0) {
        std::abort();  // as arc4random does when the system has no randomness to give
    }
    return value;
}

}  // extern "C"

#endif  // LOADKVF_WRAP_NEWER_GLIBC
