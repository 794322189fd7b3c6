#pragma once

// The software package: one object per enforcing process, given its environment when made. The
// application object owns the desktop's; tests make one on a temporary world each.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/block-keeper.hpp"
#include "api/common/error.hpp"
#include "api/software/installed-apps.hpp"
#include "environment.hpp"
#include "program-identity.hpp"
#include "watcher.hpp"

namespace hushgate::software {

// The outcome of a block, unblock or clear.
struct Result {
  std::string processName;
  std::string message;
};

// User input (a program name or path) as a canonical process name.
common::Expected<std::string> NormalizeProcessName(std::string_view input);

class Blocker {
 public:
  explicit Blocker(Environment environment = {});
  Blocker(const Blocker&) = delete;
  Blocker& operator=(const Blocker&) = delete;

  common::Expected<Result> Block(std::string_view processName, std::string_view startTime,
                                 std::string_view endTime);
  common::Expected<Result> Unblock(std::string_view processName);
  common::Expected<std::vector<BlockedSoftware>> ListBlocked();
  // Replaces every stored software block with the list.
  common::Status SyncBlocked(const std::vector<BlockedSoftware>& programs);
  // Starts the process watcher and the scheduler when blocks are stored (or hands the list to
  // the enforcer).
  common::Status Init();
  common::Expected<Result> ClearAllForTesting();
  // At program end: stops the watcher and the scheduler and waits for a pass under way, up to
  // the deadline; true when none runs any more.
  bool Shutdown(std::chrono::steady_clock::time_point deadline);

  // One pass of the scheduler, now: a kill pass, and a stop when no block is left. The scheduler
  // runs it every period.
  common::Status RunSchedulerTick();
  bool IsWatcherRunning() const { return watcher_.IsRunning(); }
  bool IsSchedulerRunning() const { return keeper_.IsSchedulerRunning(); }

 private:
  const Environment env_;
  // The identities of the blocked programs, kept beside the stored list.
  ProgramIdentities identities_;
  Watcher watcher_;
  // Last: destroyed first, its scheduler stops and waits for a tick under way before the
  // watcher and the rest go.
  common::BlockKeeper<BlockedSoftware> keeper_;
};

}  // namespace hushgate::software
