// A thread started with the platform's own call, for the task pool's workers.
// Everything it needs is made by the thread that starts it, so that the new
// thread itself allocates and frees nothing: with glibc, a thread's first
// malloc or free gives it an arena of its own (64 MiB of address space) that
// outlives the call, which a host under an address-space limit cannot spare.
#ifndef LOADKVF_PARALLEL_WORKER_THREAD_H
#define LOADKVF_PARALLEL_WORKER_THREAD_H

#if defined(_WIN32)
#include "platform/windows_system.h"
#else
#include <pthread.h>
#endif

namespace parallel {

class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread() { join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs routine(argument) on a new thread; false when none can start. The
    // object must stay where it is while the thread runs.
    bool start(void (*routine)(void*), void* argument) noexcept;
    // Waits for the thread to end; nothing when it never started.
    void join() noexcept;

private:
#if defined(_WIN32)
    static DWORD WINAPI entry(LPVOID self);
    HANDLE handle_ = nullptr;
#else
    static void* entry(void* self);
    pthread_t handle_{};
    bool started_ = false;
#endif
    void (*routine_)(void*) = nullptr;
    void* argument_ = nullptr;
};

}  // namespace parallel

#endif  // LOADKVF_PARALLEL_WORKER_THREAD_H
