#pragma once

#include <chrono>

#include "api/common/scheduler.hpp"
#include "environment.hpp"

namespace hushgate::software {

// The process watcher: a kill pass every 2 seconds while started, the first one interval after
// the start. Start and Stop are idempotent and return at once; a pass under way when the watcher
// is stopped still completes. Taken alone or inside the store lock, never around it.
class Watcher {
 public:
  explicit Watcher(const Environment& env);

  void Start() { loop_.Start(); }
  void Stop() { loop_.Stop(); }
  bool StopAndWait(std::chrono::steady_clock::time_point deadline) {
    return loop_.StopAndWait(deadline);
  }
  bool IsRunning() const { return loop_.IsRunning(); }

 private:
  // The scheduler's loop is exactly the watcher's task: one pass per period, none at the start,
  // passes never overlapping, and a stop that fires a one-shot signal without waiting.
  common::Scheduler loop_;
};

// One kill pass: ends every running process whose name is blocked now. Lists no process at all
// when nothing is blocked now. Every failure is dropped; the next pass tries again.
void killBlockedProcesses(const Environment& env);

}  // namespace hushgate::software
