#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "error.hpp"

namespace hushgate::common {

// The steady time a scheduler keeps its beat by, and its wait for the next beat: the system's
// steady clock, or a time that a test steps by hand.
class Timer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Timer() = default;
  virtual TimePoint Now() const = 0;
  // Waits on `cv` (its mutex held through `lock`) until `until` has come; a notification of
  // `cv` may end the wait early, and so may nothing at all: the caller checks again.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         TimePoint until) = 0;
};

// The system's steady clock.
std::shared_ptr<Timer> SystemTimer();

// Calls a tick function every interval while started. The first tick comes one full interval
// after Start; ticks never queue up behind a slow tick; an error from a tick is dropped.
// Start, Stop and SyncActive may be called from any thread, the tick function included.
class Scheduler {
 public:
  using Tick = std::function<Status()>;

  // Without a timer the scheduler keeps to the system's steady clock.
  Scheduler(std::chrono::milliseconds interval, Tick tick, std::shared_ptr<Timer> timer = nullptr);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  // Stops the loop and waits for the loop tasks, so a tick never outlives the scheduler.
  ~Scheduler();

  void Start();
  // Signals the running loop to end; never waits for it.
  void Stop();
  // Stops the loop and waits, up to the deadline, for every loop task to end; true when all
  // have. A task still in a tick at the deadline is left running. From a tick of its own it
  // waits for the other tasks only.
  bool StopAndWait(std::chrono::steady_clock::time_point deadline);
  void SyncActive(bool active);

  bool IsRunning() const;

 private:
  struct StopSignal;
  struct LoopTask {
    std::thread thread;
    std::shared_ptr<StopSignal> signal;
  };

  void Loop(std::shared_ptr<StopSignal> signal, Timer::TimePoint next) const;
  void ReapFinishedLoops();  // caller holds mu_

  const std::chrono::milliseconds interval_;
  const Tick tick_;
  const std::shared_ptr<Timer> timer_;
  mutable std::mutex mu_;
  std::shared_ptr<StopSignal> stop_;  // set exactly while a loop has not been told to stop
  std::vector<LoopTask> loops_;
};

std::unique_ptr<Scheduler> NewScheduler(std::chrono::milliseconds interval, Scheduler::Tick tick,
                                        std::shared_ptr<Timer> timer = nullptr);

}  // namespace hushgate::common
