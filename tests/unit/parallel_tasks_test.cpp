// The task pool hands every task of a round to exactly one thread, for rounds
// that follow each other at once (the workers are still spinning) and for
// rounds after a pause (the workers have gone to sleep), and the caller sees
// every task's writes when run returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "parallel/parallel_tasks.h"

namespace {

struct PoolCase {
    std::size_t threads;
    std::size_t tasks;  // fewer, as many as or more than the pool's threads
    std::chrono::microseconds pauseBetweenRounds;
};

// How GoogleTest and CTest's test list show a case: in words, not its bytes.
void PrintTo(const PoolCase& poolCase, std::ostream* out) {
    *out << poolCase.tasks << (poolCase.tasks == 1 ? " task" : " tasks") << " on " << poolCase.threads
         << (poolCase.threads == 1 ? " thread, " : " threads, ");
    if (poolCase.pauseBetweenRounds.count() == 0) {
        *out << "rounds back to back";
    } else if (poolCase.pauseBetweenRounds.count() % 1000 == 0) {
        *out << poolCase.pauseBetweenRounds.count() / 1000 << " ms between rounds";
    } else {
        *out << poolCase.pauseBetweenRounds.count() << " us between rounds";
    }
}

class TaskPoolTest : public ::testing::TestWithParam<PoolCase> {};

TEST_P(TaskPoolTest, EveryTaskOfEveryRoundRunsOnceAndIsSeenByTheCaller) {
    const PoolCase poolCase = GetParam();
    const int rounds = poolCase.pauseBetweenRounds.count() == 0 ? 2000 : 40;
    parallel::TaskPool pool(poolCase.threads);
    std::vector<int> written(poolCase.tasks, -1);  // plain ints: run() must order them
    std::vector<std::atomic<int>> runs(poolCase.tasks);
    for (int round = 0; round < rounds; ++round) {
        pool.run(poolCase.tasks, [&](std::size_t task) {
            runs[task].fetch_add(1);
            written[task] = round;
        });
        for (std::size_t task = 0; task < poolCase.tasks; ++task) {
            ASSERT_EQ(written[task], round) << "task " << task;
            ASSERT_EQ(runs[task].load(), round + 1) << "task " << task;
        }
        std::this_thread::sleep_for(poolCase.pauseBetweenRounds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RoundsBackToBackAndAfterPauses, TaskPoolTest,
    ::testing::Values(PoolCase{1, 3, std::chrono::microseconds(0)}, PoolCase{4, 2, std::chrono::microseconds(0)},
                      PoolCase{4, 4, std::chrono::microseconds(0)}, PoolCase{3, 7, std::chrono::microseconds(0)},
                      PoolCase{9, 9, std::chrono::microseconds(0)}, PoolCase{4, 4, std::chrono::milliseconds(2)},
                      PoolCase{9, 5, std::chrono::milliseconds(2)}),
    [](const ::testing::TestParamInfo<PoolCase>& info) {
        return std::to_string(info.param.tasks) + "TasksOn" + std::to_string(info.param.threads) + "Threads" +
               (info.param.pauseBetweenRounds.count() == 0 ? "BackToBack" : "AfterPauses");
    });

TEST(TaskPoolTest, StopsWhileItsWorkersSpinOrSleep) {
    for (const auto pause : {std::chrono::microseconds(0), std::chrono::microseconds(3000)}) {
        std::atomic<int> ran{0};
        {
            parallel::TaskPool pool(6);
            pool.run(6, [&](std::size_t) { ran.fetch_add(1); });
            std::this_thread::sleep_for(pause);
        }
        EXPECT_EQ(ran.load(), 6);
    }
}

}  // namespace
