#pragma once

// The website scheduler: every 30 seconds it re-evaluates the daily windows and rewrites the
// hosts file when the active set changed. It runs exactly while any website block is stored.

#include <memory>
#include <vector>

#include "api/common/error.hpp"
#include "api/common/scheduler.hpp"
#include "websites-storage.hpp"

namespace hushgate::website {

std::shared_ptr<common::Scheduler> getWebsiteBlockScheduler();

// Reads the store under the website lock, then starts or stops the scheduler.
common::Status syncSchedulerWithStorage();
// The same for a caller that holds the website lock already.
common::Status syncSchedulerWithStorageLocked();

bool hasRecurringWebsiteBlocks(const std::vector<blockedWebsiteEntry>& entries);
common::Status runWebsiteSchedulerTick();

// Stops the current scheduler and waits until no tick of it runs; the next use makes a new
// one with the period in the seams.
void replaceWebsiteBlockScheduler();

}  // namespace hushgate::website
