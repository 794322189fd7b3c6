#pragma once

// Bringing the hosts file in line with the store, after a user action and on a scheduler tick,
// and the active list that was last applied. The caller holds the website lock.

#include <mutex>
#include <string>
#include <vector>

#include "api/common/error.hpp"

namespace hushgate::website {

// Guards blocked.json, the hosts file and the remembered active list. Taken before the
// scheduler's own lock, never after it.
std::mutex& websiteLock();

common::Status syncHostsAfterUserAction();
common::Status syncHostsOnSchedulerTick();
void refreshLastHostsActiveDomains(const std::vector<std::string>& domains);

}  // namespace hushgate::website
