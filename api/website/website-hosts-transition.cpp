#include "website-hosts-transition.hpp"

#include "api/common/daily-time.hpp"
#include "debug-log.hpp"
#include "hosts.hpp"
#include "websites-storage.hpp"

namespace hushgate::website {

namespace {

// The sorted domains that were active when the hosts file was last brought in line.
std::vector<std::string> lastHostsActiveDomains;

}  // namespace

std::mutex& websiteLock() {
  static std::mutex lock;
  return lock;
}

common::Status syncHostsAfterUserAction() {
  if (auto synced = syncHostsWithActiveWebsitesStorage(); !synced) return synced;
  auto active = listActiveWebsitesStorageDomains();
  if (!active) return std::unexpected(active.error());
  refreshLastHostsActiveDomains(*active);
  return {};
}

common::Status syncHostsOnSchedulerTick() {
  auto active = listActiveWebsitesStorageDomains();
  if (!active) return std::unexpected(active.error());
  if (common::ActiveItemSetsDiffer(lastHostsActiveDomains, *active)) {
    // On failure the remembered list stays, so the next tick tries again.
    if (auto synced = syncHostsWithActiveWebsitesStorage(); !synced) return synced;
    debugLog("scheduler: hosts updated for active domains=%v", *active);
  } else {
    debugLog("scheduler: skip hosts write (active domains unchanged)");
  }
  refreshLastHostsActiveDomains(*active);
  return {};
}

void refreshLastHostsActiveDomains(const std::vector<std::string>& domains) {
  lastHostsActiveDomains = domains;
}

}  // namespace hushgate::website
