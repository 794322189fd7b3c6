#pragma once

#include <chrono>

#include "api/common/scheduler.hpp"
#include "environment.hpp"
#include "program-identity.hpp"

namespace hushgate::software {

// The process watcher: a kill pass every 2 seconds while started, the first one interval after
// the start. Start and Stop are idempotent and return at once; a pass under way when the watcher
// is stopped still completes. Taken alone or inside the store lock, never around it.
class Watcher {
 public:
  // The identities, when given, must outlive the watcher.
  explicit Watcher(const Environment& env, const ProgramIdentities* identities = nullptr);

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

// One kill pass: ends every running process whose name is blocked now, or that runs a program
// blocked now by its identity (given identities: a renamed copy, a link, a copy elsewhere, a
// start through the loader). A program the system needs is never ended. Lists no process at all
// when nothing is blocked now. Every failure is dropped; the next pass tries again.
void killBlockedProcesses(const Environment& env, const ProgramIdentities* identities = nullptr);

// The pass's judgement of one process: ended when it runs a program blocked now, by its name or
// its identity, unless the system needs that program.
void endIfBlocked(ProcessFacility& processes, ProcessId process, const BlockedPrograms& blocked);

}  // namespace hushgate::software
