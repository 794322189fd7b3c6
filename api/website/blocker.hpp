#pragma once

// The website package's operations, as the application object forwards them.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"

namespace hushgate::website {

// One website block as exchanged with the front end.
struct BlockedWebsite {
  std::string domain;
  std::string startTime;
  std::string endTime;
};

// The outcome of a block, unblock or clear: the canonical domain acted on and a sentence for
// the user.
struct Result {
  std::string domain;
  std::string message;
};

// User input (a host name, an address, a URL) as a canonical domain.
common::Expected<std::string> NormalizeDomain(std::string_view input);

common::Expected<Result> Block(std::string_view domain, std::string_view startTime,
                               std::string_view endTime);
common::Expected<Result> Unblock(std::string_view domain);
common::Expected<std::vector<BlockedWebsite>> ListBlocked();
// Replaces every stored website block with the list.
common::Status SyncBlocked(const std::vector<BlockedWebsite>& websites);
// Brings the hosts-file section and the scheduler in line with the stored blocks.
common::Status Init();
common::Expected<Result> ClearAllForTesting();
// At program end: stops the scheduler and waits for a tick under way (which may be waiting on
// the administrator prompt), up to the deadline; true when none runs any more.
bool Shutdown(std::chrono::steady_clock::time_point deadline);

}  // namespace hushgate::website
