// A small pool of threads for the rounds of tasks of reading a large block.
// Tasks only touch memory they are given: they never call the host and never
// throw.
#ifndef LOADKVF_PARALLEL_PARALLEL_TASKS_H
#define LOADKVF_PARALLEL_PARALLEL_TASKS_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "parallel/worker_thread.h"

namespace parallel {

// Waits until `ready()` holds: first spinning for up to about 50 us, since a
// round of tasks usually follows the last one closely and waking a sleeping
// thread costs far more than that on a busy machine; then on `wake`, which
// whoever makes `ready()` true notifies under `mutex`.
template <typename Ready>
void spinThenWait(std::mutex& mutex, std::condition_variable& wake, const Ready& ready) {
    constexpr auto kSpinTime = std::chrono::microseconds(50);
    const auto spinUntil = std::chrono::steady_clock::now() + kSpinTime;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= spinUntil) {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, ready);
            return;
        }
        std::this_thread::yield();
    }
}

// Threads kept for a run of task rounds, so that reading a large block starts
// its threads once and not for every chunk. Lives within one call.
class TaskPool {
public:
    // Starts up to `threads` - 1 workers; the caller's thread is the first.
    // A worker that cannot start leaves the rounds to those that did. The
    // workers' state is all made here, so that they allocate nothing.
    explicit TaskPool(std::size_t threads) : workers_(new Worker[threads > 1 ? threads - 1 : 0]) {
        for (std::size_t index = 1; index < threads; ++index) {
            Worker& worker = workers_[startedWorkers_];
            worker.pool = this;
            worker.index = index;
            if (!worker.thread.start(&TaskPool::runWorker, &worker)) {
                break;
            }
            ++startedWorkers_;
        }
    }
    ~TaskPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_.store(true);
        }
        wake_.notify_all();
        for (std::size_t i = 0; i < startedWorkers_; ++i) {
            workers_[i].thread.join();
        }
    }
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs task(0) .. task(count - 1) and returns when all are done. Tasks
    // beyond the workers started run on the calling thread.
    void run(std::size_t count, const std::function<void(std::size_t)>& task) {
        task_ = &task;
        taskCount_ = count;
        pending_.store(startedWorkers_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            round_.fetch_add(1);  // publishes the task to the workers
        }
        wake_.notify_all();
        task(0);
        for (std::size_t index = startedWorkers_ + 1; index < count; ++index) {
            task(index);
        }
        spinThenWait(mutex_, done_, [this] { return pending_.load() == 0; });
        task_ = nullptr;
    }

    // Runs task(0) .. task(count - 1) and, beside them on one more thread,
    // sideJob() (on the calling thread after the tasks when no worker is left
    // for it); returns when all are done.
    void runWithSideJob(std::size_t count, const std::function<void(std::size_t)>& task,
                        const std::function<void()>& sideJob) {
        struct Jobs {
            const std::function<void(std::size_t)>& task;
            const std::function<void()>& sideJob;
            std::size_t count;
        } jobs{task, sideJob, count};
        const Jobs* const all = &jobs;  // one pointer: the function needs no memory of its own
        run(count + 1, [all](std::size_t index) { index == all->count ? all->sideJob() : all->task(index); });
    }

private:
    struct Worker {
        TaskPool* pool = nullptr;
        std::size_t index = 0;
        WorkerThread thread;
    };

    static void runWorker(void* worker) {
        Worker& self = *static_cast<Worker*>(worker);
        self.pool->work(self.index);
    }

    void work(std::size_t index) {
        std::size_t roundsSeen = 0;
        for (;;) {
            spinThenWait(mutex_, wake_, [&] { return stopping_.load() || round_.load() != roundsSeen; });
            if (stopping_.load()) {
                return;
            }
            ++roundsSeen;
            if (index < taskCount_) {
                (*task_)(index);
            }
            if (pending_.fetch_sub(1) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_one();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // Set by run() before the round is published; read by the workers after.
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t taskCount_ = 0;
    std::atomic<std::size_t> pending_{0};
    std::atomic<std::size_t> round_{0};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<Worker[]> workers_;
    std::size_t startedWorkers_ = 0;
};

}  // namespace parallel

#endif  // LOADKVF_PARALLEL_PARALLEL_TASKS_H
