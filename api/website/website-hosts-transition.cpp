/*
 * Brings the hosts file in line with the stored active domains. A user action writes every time,
 * while a scheduler tick writes only when the active set differs from lastHostsActiveDomains_,
 * which both methods update after success.
 */
#include "api/common/daily-time.hpp"
#include "blocker.hpp"
#include "debug-log.hpp"
#include "hosts.hpp"
#include "websites-storage.hpp"

namespace hushgate::website {

common::Status Blocker::syncHostsAfterUserAction() {
  if (auto synced = syncHostsWithActiveWebsitesStorage(env_); !synced) return synced;
  auto active = listActiveWebsitesStorageDomains(env_);
  if (!active) return std::unexpected(active.error());
  // Reached only after the write succeeded; an earlier failure keeps the old list for the next
  // tick to compare.
  lastHostsActiveDomains_ = std::move(*active);
  return {};
}

common::Status Blocker::syncHostsOnSchedulerTick() {
  auto active = listActiveWebsitesStorageDomains(env_);
  if (!active) return std::unexpected(active.error());
  if (common::ActiveItemSetsDiffer(lastHostsActiveDomains_, *active)) {
    // On failure the remembered list stays, so the next tick tries again.
    if (auto synced = syncHostsWithActiveWebsitesStorage(env_); !synced) return synced;
    debugLog(env_, "scheduler: hosts updated for active domains=%v", *active);
  } else {
    debugLog(env_, "scheduler: skip hosts write (active domains unchanged)");
  }
  // Moved only now, because the log call above still reads *active.
  lastHostsActiveDomains_ = std::move(*active);
  return {};
}

}  // namespace hushgate::website
