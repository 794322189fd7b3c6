#include "api/common/scheduler.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "api/common/testing/stepped-timer.hpp"

namespace hushgate::common {
namespace {

using namespace std::chrono_literals;
using testing::SteppedTimer;

// Waits up to `limit` for the condition; schedulers run on their own threads.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class SchedulerTest : public ::testing::Test {
 protected:
  std::unique_ptr<Scheduler> Make(std::chrono::milliseconds interval, Scheduler::Tick tick) {
    return NewScheduler(interval, std::move(tick), timer_);
  }
  Scheduler::Tick Counting() {
    return [this]() -> Status {
      ++ticks_;
      return {};
    };
  }

  std::shared_ptr<SteppedTimer> timer_ = std::make_shared<SteppedTimer>();
  std::atomic<int> ticks_{0};
};

TEST_F(SchedulerTest, FirstTickComesOneIntervalAfterStart) {
  auto scheduler = Make(150ms, Counting());
  EXPECT_FALSE(scheduler->IsRunning());
  scheduler->Start();
  EXPECT_TRUE(scheduler->IsRunning());
  ASSERT_TRUE(timer_->Step(149ms));
  EXPECT_EQ(ticks_, 0);
  ASSERT_TRUE(timer_->Step(1ms));
  EXPECT_EQ(ticks_, 1);
  ASSERT_TRUE(timer_->Step(150ms, 3));
  EXPECT_EQ(ticks_, 4);
}

TEST_F(SchedulerTest, StartingTwiceRunsOneLoop) {
  auto scheduler = Make(40ms, Counting());
  scheduler->Start();
  scheduler->Start();
  scheduler->SyncActive(true);
  ASSERT_TRUE(timer_->Step(40ms, 10));  // one loop waits, not two
  EXPECT_EQ(ticks_, 10);
}

TEST_F(SchedulerTest, StopEndsTheLoopAndStoppingAgainDoesNothing) {
  auto scheduler = Make(20ms, Counting());
  scheduler->Stop();
  EXPECT_FALSE(scheduler->IsRunning());
  scheduler->Start();
  ASSERT_TRUE(timer_->Step(20ms, 2));
  scheduler->SyncActive(false);
  scheduler->Stop();
  EXPECT_FALSE(scheduler->IsRunning());
  ASSERT_TRUE(timer_->Settled(0));
  timer_->Advance(200ms);
  ASSERT_TRUE(timer_->Settled(0));
  EXPECT_EQ(ticks_, 2);
}

TEST_F(SchedulerTest, RunsWithoutATickFunction) {
  auto scheduler = Make(5ms, nullptr);
  scheduler->Start();
  ASSERT_TRUE(timer_->Step(5ms, 3));
  EXPECT_TRUE(scheduler->IsRunning());
  scheduler->Stop();
}

TEST_F(SchedulerTest, TickMayStopItsOwnSchedulerWithoutBlocking) {
  std::unique_ptr<Scheduler> scheduler;
  scheduler = Make(20ms, [&]() -> Status {
    ++ticks_;
    scheduler->SyncActive(false);
    return {};
  });
  scheduler->Start();
  timer_->Advance(20ms);
  // Not settled: no loop waits while the thread is yet to start, and that is no sign of the tick.
  ASSERT_TRUE(Eventually([&] { return !scheduler->IsRunning(); }));
  timer_->Advance(100ms);
  ASSERT_TRUE(timer_->Settled(0));
  EXPECT_EQ(ticks_, 1);
}

TEST_F(SchedulerTest, FailingTickKeepsTheLoopRunning) {
  auto scheduler = Make(10ms, [&]() -> Status {
    ++ticks_;
    return Fail("always fails");
  });
  scheduler->Start();
  ASSERT_TRUE(timer_->Step(10ms, 5));
  EXPECT_EQ(ticks_, 5);
  EXPECT_TRUE(scheduler->IsRunning());
}

TEST_F(SchedulerTest, RestartGetsAFreshTicker) {
  auto scheduler = Make(200ms, Counting());
  scheduler->Start();
  ASSERT_TRUE(timer_->Step(150ms));
  scheduler->Stop();
  scheduler->Start();
  // The old loop would have ticked at 200 ms; the new one first ticks at 350 ms.
  ASSERT_TRUE(timer_->Step(120ms));
  EXPECT_EQ(ticks_, 0);
  ASSERT_TRUE(timer_->Step(80ms));
  EXPECT_EQ(ticks_, 1);
}

TEST_F(SchedulerTest, SlowTicksDoNotQueueUp) {
  std::atomic<bool> release{false};
  auto scheduler = Make(20ms, [&]() -> Status {
    if (ticks_++ == 0) {
      while (!release) std::this_thread::sleep_for(1ms);
    }
    return {};
  });
  scheduler->Start();
  timer_->Advance(20ms);
  ASSERT_TRUE(Eventually([&] { return ticks_ == 1; }));
  timer_->Advance(200ms);  // ten intervals fall due during the slow tick
  release = true;
  // Exactly one pending tick follows at once, and the loop keeps to its original beat.
  ASSERT_TRUE(timer_->Settled(1));
  EXPECT_EQ(ticks_, 2);
  ASSERT_TRUE(timer_->Step(20ms));
  EXPECT_EQ(ticks_, 3);
}

TEST_F(SchedulerTest, StopAndWaitWaitsForATickUnderWayOnlyUntilTheDeadline) {
  std::atomic<bool> release{false};
  auto scheduler = Make(10ms, [&]() -> Status {
    ++ticks_;
    while (!release) std::this_thread::sleep_for(1ms);
    return {};
  });
  scheduler->Start();
  timer_->Advance(10ms);
  ASSERT_TRUE(Eventually([&] { return ticks_ == 1; }));
  // The tick outlasts the deadline: the wait gives up and says so, and the tick runs on.
  EXPECT_FALSE(scheduler->StopAndWait(std::chrono::steady_clock::now() + 50ms));
  EXPECT_FALSE(scheduler->IsRunning());
  release = true;
  EXPECT_TRUE(scheduler->StopAndWait(std::chrono::steady_clock::now() + 5s));
  timer_->Advance(100ms);
  ASSERT_TRUE(timer_->Settled(0));
  EXPECT_EQ(ticks_, 1);
  // Nothing running: nothing to wait for.
  EXPECT_TRUE(scheduler->StopAndWait(std::chrono::steady_clock::now()));
}

TEST_F(SchedulerTest, StopAndWaitFromItsOwnTickDoesNotWaitForItself) {
  std::unique_ptr<Scheduler> scheduler;
  std::atomic<int> waited{-1};
  scheduler = Make(10ms, [&]() -> Status {
    waited = scheduler->StopAndWait(std::chrono::steady_clock::now() + 3s);
    return {};
  });
  scheduler->Start();
  timer_->Advance(10ms);
  ASSERT_TRUE(Eventually([&] { return waited != -1; }));
  EXPECT_EQ(waited.load(), 1);
}

// The system's steady clock drives a scheduler made without a timer.
TEST(Scheduler, KeepsToTheSteadyClockByDefault) {
  std::atomic<int> ticks{0};
  const auto started = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::duration> firstAfter{};
  auto scheduler = NewScheduler(50ms, [&]() -> Status {
    if (ticks++ == 0) firstAfter = std::chrono::steady_clock::now() - started;
    return {};
  });
  scheduler->Start();
  ASSERT_TRUE(Eventually([&] { return ticks >= 1; }));
  EXPECT_GE(firstAfter.load(), 50ms);
}

}  // namespace
}  // namespace hushgate::common
