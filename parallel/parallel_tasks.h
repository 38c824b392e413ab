// Runs a few independent tasks on threads of their own, for the large loops
// of reading and laying out a block. Tasks only touch memory they are given:
// they never call the host and never throw.
#ifndef LOADKVF_PARALLEL_PARALLEL_TASKS_H
#define LOADKVF_PARALLEL_PARALLEL_TASKS_H

#include <algorithm>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace parallel {

// The most threads worth using on this machine, at most `cap`.
inline unsigned availableThreads(unsigned cap = 8) {
    const unsigned machine = std::thread::hardware_concurrency();
    return std::clamp(machine == 0 ? 1u : machine, 1u, cap);
}

// Runs task(0) .. task(count - 1) and returns when all are done: task(0) on
// the calling thread, the others on threads of their own. A task whose
// thread cannot be started runs on the calling thread instead.
template <typename Task>
void runTasks(std::size_t count, const Task& task) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    std::size_t started = 1;
    for (; started < count; ++started) {
        try {
            threads.emplace_back(std::cref(task), started);
        } catch (const std::system_error&) {
            break;
        }
    }
    task(std::size_t{0});
    for (std::size_t index = started; index < count; ++index) {
        task(index);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace parallel

#endif  // LOADKVF_PARALLEL_PARALLEL_TASKS_H
