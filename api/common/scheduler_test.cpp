#include "api/common/scheduler.hpp"

#include <atomic>

#include <gtest/gtest.h>

namespace hushgate::common {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for the condition; schedulers run on their own threads.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(Scheduler, FirstTickComesOneIntervalAfterStart) {
  std::atomic<int> ticks{0};
  const auto started = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::duration> firstAfter{};
  auto scheduler = NewScheduler(150ms, [&]() -> Status {
    if (ticks++ == 0) firstAfter = std::chrono::steady_clock::now() - started;
    return {};
  });
  EXPECT_FALSE(scheduler->IsRunning());
  scheduler->Start();
  EXPECT_TRUE(scheduler->IsRunning());
  ASSERT_TRUE(Eventually([&] { return ticks >= 1; }));
  EXPECT_GE(firstAfter.load(), 150ms);
}

TEST(Scheduler, StartingTwiceRunsOneLoop) {
  std::atomic<int> ticks{0};
  auto scheduler = NewScheduler(40ms, [&]() -> Status {
    ++ticks;
    return {};
  });
  scheduler->Start();
  scheduler->Start();
  scheduler->SyncActive(true);
  std::this_thread::sleep_for(420ms);
  scheduler->Stop();
  // Ten intervals passed: one loop gives about ten ticks, two loops about twenty.
  EXPECT_GE(ticks.load(), 4);
  EXPECT_LE(ticks.load(), 12);
}

TEST(Scheduler, StopEndsTheLoopAndStoppingAgainDoesNothing) {
  std::atomic<int> ticks{0};
  auto scheduler = NewScheduler(20ms, [&]() -> Status {
    ++ticks;
    return {};
  });
  scheduler->Stop();
  EXPECT_FALSE(scheduler->IsRunning());
  scheduler->Start();
  ASSERT_TRUE(Eventually([&] { return ticks >= 2; }));
  scheduler->SyncActive(false);
  scheduler->Stop();
  EXPECT_FALSE(scheduler->IsRunning());
  std::this_thread::sleep_for(60ms);  // one tick may still have been due at the stop
  const int settled = ticks;
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(ticks.load(), settled);
}

TEST(Scheduler, RunsWithoutATickFunction) {
  auto scheduler = NewScheduler(5ms, nullptr);
  scheduler->Start();
  std::this_thread::sleep_for(40ms);
  EXPECT_TRUE(scheduler->IsRunning());
  scheduler->Stop();
}

TEST(Scheduler, TickMayStopItsOwnSchedulerWithoutBlocking) {
  std::atomic<int> ticks{0};
  std::unique_ptr<Scheduler> scheduler;
  scheduler = NewScheduler(20ms, [&]() -> Status {
    ++ticks;
    scheduler->SyncActive(false);
    return {};
  });
  scheduler->Start();
  ASSERT_TRUE(Eventually([&] { return ticks >= 1 && !scheduler->IsRunning(); }));
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(ticks.load(), 1);
}

TEST(Scheduler, FailingTickKeepsTheLoopRunning) {
  std::atomic<int> ticks{0};
  auto scheduler = NewScheduler(10ms, [&]() -> Status {
    ++ticks;
    return Fail("always fails");
  });
  scheduler->Start();
  EXPECT_TRUE(Eventually([&] { return ticks >= 5; }));
  EXPECT_TRUE(scheduler->IsRunning());
}

TEST(Scheduler, RestartGetsAFreshTicker) {
  std::atomic<int> ticks{0};
  auto scheduler = NewScheduler(200ms, [&]() -> Status {
    ++ticks;
    return {};
  });
  scheduler->Start();
  std::this_thread::sleep_for(150ms);
  scheduler->Stop();
  scheduler->Start();
  // The old loop would have ticked at 200 ms; the new one first ticks at 350 ms.
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(ticks.load(), 0);
  EXPECT_TRUE(Eventually([&] { return ticks >= 1; }));
}

TEST(Scheduler, SlowTicksDoNotQueueUp) {
  std::atomic<int> ticks{0};
  auto scheduler = NewScheduler(20ms, [&]() -> Status {
    if (ticks++ == 0) std::this_thread::sleep_for(200ms);  // ten intervals fall due meanwhile
    return {};
  });
  scheduler->Start();
  ASSERT_TRUE(Eventually([&] { return ticks >= 1; }));
  std::this_thread::sleep_for(230ms);  // the slow call ends about here
  scheduler->Stop();
  // The slow tick, one pending tick right after it, and the beat again: far fewer than the
  // ten missed ticks plus the regular ones.
  EXPECT_LE(ticks.load(), 6);
  EXPECT_GE(ticks.load(), 2);
}

TEST(Scheduler, StopAndWaitWaitsForATickUnderWayOnlyUntilTheDeadline) {
  std::atomic<int> ticks{0};
  std::atomic<bool> release{false};
  auto scheduler = NewScheduler(10ms, [&]() -> Status {
    ++ticks;
    while (!release) std::this_thread::sleep_for(1ms);
    return {};
  });
  scheduler->Start();
  ASSERT_TRUE(Eventually([&] { return ticks == 1; }));
  // The tick outlasts the deadline: the wait gives up and says so, and the tick runs on.
  EXPECT_FALSE(scheduler->StopAndWait(std::chrono::steady_clock::now() + 50ms));
  EXPECT_FALSE(scheduler->IsRunning());
  release = true;
  EXPECT_TRUE(scheduler->StopAndWait(std::chrono::steady_clock::now() + 5s));
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(ticks.load(), 1);
  // Nothing running: nothing to wait for.
  EXPECT_TRUE(scheduler->StopAndWait(std::chrono::steady_clock::now()));
}

TEST(Scheduler, StopAndWaitFromItsOwnTickDoesNotWaitForItself) {
  std::unique_ptr<Scheduler> scheduler;
  std::atomic<int> waited{-1};
  scheduler = NewScheduler(10ms, [&]() -> Status {
    waited = scheduler->StopAndWait(std::chrono::steady_clock::now() + 3s);
    return {};
  });
  scheduler->Start();
  ASSERT_TRUE(Eventually([&] { return waited != -1; }));
  EXPECT_EQ(waited.load(), 1);
}

}  // namespace
}  // namespace hushgate::common
