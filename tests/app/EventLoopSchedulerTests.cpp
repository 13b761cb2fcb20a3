/*
 * Exercises the real EventLoopScheduler. Posted work runs before timers, timers fire in deadline
 * order, and a cancelled handle never runs. Background work hands its result back on the loop, and
 * the loop's destructor requests stop on a running worker and waits for it.
 */
#include "app/EventLoopScheduler.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace velmora;
using namespace std::chrono_literals;

TEST(EventLoopScheduler, RunsPostedWorkTimersInOrderAndSkipsCancelledOnes)
{
    EventLoopScheduler loop;
    std::vector<int> order;
    loop.runAfter(30ms, [&] { order.push_back(3); });
    auto cancelled = loop.runAfter(10ms, [&] { order.push_back(99); });
    loop.runAfter(20ms, [&] { order.push_back(2); });
    loop.post([&] { order.push_back(1); });
    // Cancelled before the loop runs, so 99 never appears although its deadline is the earliest.
    cancelled.cancel();
    loop.runUntil([&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<int> {1, 2, 3}));
}

TEST(EventLoopScheduler, BackgroundWorkPostsBackAndSeesCancellationAtShutdown)
{
    std::atomic<bool> sawStop {false};
    int result = 0;
    {
        EventLoopScheduler loop;
        runInBackground(
            loop, TaskPriority::utility, [](std::stop_token) { return 42; }, [&](int value) { result = value; });
        loop.runUntil([&] { return result != 0; });
        loop.runInBackground(TaskPriority::utility, [&](std::stop_token stop) {
            while (!stop.stop_requested())
                std::this_thread::sleep_for(1ms);
            sawStop = true;
        });
    } // the destructor asks the worker to stop and waits for it
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(sawStop);
}
