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
  // Starts the process watcher when blocks are stored (or hands the list to the enforcer).
  common::Status Init();
  common::Expected<Result> ClearAllForTesting();
  // At program end: stops the watcher and waits for a pass under way, up to the deadline; true
  // when none runs any more.
  bool Shutdown(std::chrono::steady_clock::time_point deadline);

  // One pass of the watcher, now: a kill pass, and a stop when no block is left. The watcher
  // runs it every period.
  common::Status RunWatcherPass();
  bool IsWatcherRunning() const { return keeper_.IsSchedulerRunning(); }

 private:
  const Environment env_;
  // The identities of the blocked programs, kept beside the stored list.
  ProgramIdentities identities_;
  // The store lock, and the watcher: its loop runs the kill pass under that lock. Last:
  // destroyed first, it stops and waits for a pass under way before the rest goes.
  common::BlockKeeper<BlockedSoftware> keeper_;
};

}  // namespace hushgate::software
