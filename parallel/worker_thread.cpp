#include "parallel/worker_thread.h"

namespace parallel {

#if defined(_WIN32)

DWORD WINAPI WorkerThread::entry(LPVOID self) {
    const WorkerThread* thread = static_cast<const WorkerThread*>(self);
    thread->routine_(thread->argument_);
    return 0;
}

bool WorkerThread::start(void (*routine)(void*), void* argument) noexcept {
    routine_ = routine;
    argument_ = argument;
    handle_ = CreateThread(nullptr, 0, &WorkerThread::entry, this, 0, nullptr);
    return handle_ != nullptr;
}

void WorkerThread::join() noexcept {
    if (handle_ != nullptr) {
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
        handle_ = nullptr;
    }
}

#else

void* WorkerThread::entry(void* self) {
    const WorkerThread* thread = static_cast<const WorkerThread*>(self);
    thread->routine_(thread->argument_);
    return nullptr;
}

bool WorkerThread::start(void (*routine)(void*), void* argument) noexcept {
    routine_ = routine;
    argument_ = argument;
    started_ = pthread_create(&handle_, nullptr, &WorkerThread::entry, this) == 0;
    return started_;
}

void WorkerThread::join() noexcept {
    if (started_) {
        pthread_join(handle_, nullptr);
        started_ = false;
    }
}

#endif

}  // namespace parallel
