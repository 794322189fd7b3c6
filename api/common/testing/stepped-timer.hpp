#pragma once

// A scheduler's time that moves only when the test steps it, so that a test says "one interval
// passes" and then finds exactly the ticks that interval brings.

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "api/common/scheduler.hpp"

namespace hushgate::common::testing {

class SteppedTimer final : public Timer {
 public:
  TimePoint Now() const override { return TimePoint(now_.load()); }

  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint until) override {
    std::multiset<TimePoint>::iterator waiting;
    {
      std::lock_guard guard(mu_);
      waiting = waits_.insert(until);
    }
    // A notification (the stop) ends the wait at once; a step is seen within a millisecond.
    cv.wait_for(lock, std::chrono::milliseconds(1));
    std::lock_guard guard(mu_);
    waits_.erase(waiting);
  }

  void Advance(std::chrono::steady_clock::duration step) { now_.store(now_.load() + step); }

  // Waits (in real time, up to the limit) until exactly `loops` loops wait for a time still to
  // come, none of them due: every tick the steps so far brought has run. True when so.
  bool Settled(int loops, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int calm = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      // Seen twice over a few polls of the loops: a loop between two waits is not missed.
      calm = IsSettled(loops) ? calm + 1 : 0;
      if (calm == 5) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Steps one interval at a time and lets the ticks of each run before the next.
  bool Step(std::chrono::steady_clock::duration interval, int times = 1, int loops = 1) {
    for (int i = 0; i < times; ++i) {
      Advance(interval);
      if (!Settled(loops)) return false;
    }
    return true;
  }

 private:
  bool IsSettled(int loops) const {
    std::lock_guard guard(mu_);
    const TimePoint now = Now();
    int pending = 0;
    for (const TimePoint until : waits_) {
      if (until <= now) return false;
      ++pending;
    }
    return pending == loops;
  }

  std::atomic<TimePoint::duration> now_{std::chrono::hours(1)};
  mutable std::mutex mu_;
  std::multiset<TimePoint> waits_;
};

}  // namespace hushgate::common::testing
