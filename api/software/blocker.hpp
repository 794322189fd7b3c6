#pragma once

// The software package's operations, as the application object forwards them.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"
#include "api/software/installed-apps.hpp"

namespace hushgate::software {

// One program block as exchanged with the front end.
struct BlockedSoftware {
  std::string processName;
  std::string startTime;
  std::string endTime;
};

// The outcome of a block, unblock or clear.
struct Result {
  std::string processName;
  std::string message;
};

// User input (a program name or path) as a canonical process name.
common::Expected<std::string> NormalizeProcessName(std::string_view input);

common::Expected<Result> Block(std::string_view processName, std::string_view startTime,
                               std::string_view endTime);
common::Expected<Result> Unblock(std::string_view processName);
common::Expected<std::vector<BlockedSoftware>> ListBlocked();
// Replaces every stored software block with the list.
common::Status SyncBlocked(const std::vector<BlockedSoftware>& programs);
// Starts the process watcher and the scheduler when blocks are stored.
common::Status Init();
common::Expected<Result> ClearAllForTesting();
// At program end: stops the watcher and the scheduler and waits for a pass under way, up to
// the deadline; true when none runs any more.
bool Shutdown(std::chrono::steady_clock::time_point deadline);

}  // namespace hushgate::software
