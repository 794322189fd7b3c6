#include "website-scheduler.hpp"

#include <thread>

#include "blocker.hpp"
#include "seams.hpp"
#include "website-hosts-transition.hpp"

namespace hushgate::website {

namespace {

std::mutex schedulerMu;  // guards the pointer only; never held while calling the scheduler

// Never destroyed: Shutdown ends the loop, and a tick still under way then must not find the
// scheduler gone.
std::shared_ptr<common::Scheduler>& currentScheduler() {
  static auto* scheduler = new std::shared_ptr<common::Scheduler>();
  return *scheduler;
}

}  // namespace

std::shared_ptr<common::Scheduler> getWebsiteBlockScheduler() {
  std::lock_guard lock(schedulerMu);
  auto& scheduler = currentScheduler();
  if (!scheduler) {
    scheduler = common::NewScheduler(seams().schedulerInterval, runWebsiteSchedulerTick);
  }
  return scheduler;
}

bool hasRecurringWebsiteBlocks(const std::vector<blockedWebsiteEntry>& entries) {
  return !entries.empty();
}

common::Status syncSchedulerWithStorageLocked() {
  auto entries = loadWebsitesStorageEntries();
  if (!entries) return std::unexpected(entries.error());
  getWebsiteBlockScheduler()->SyncActive(hasRecurringWebsiteBlocks(*entries));
  return {};
}

common::Status syncSchedulerWithStorage() {
  common::Expected<std::vector<blockedWebsiteEntry>> entries;
  {
    std::lock_guard lock(websiteLock());
    entries = loadWebsitesStorageEntries();
  }
  if (!entries) return std::unexpected(entries.error());
  getWebsiteBlockScheduler()->SyncActive(hasRecurringWebsiteBlocks(*entries));
  return {};
}

common::Status runWebsiteSchedulerTick() {
  std::lock_guard lock(websiteLock());
  if (auto ticked = syncHostsOnSchedulerTick(); !ticked) return ticked;
  // The scheduler is running this very tick, so syncing it with the store can only mean a stop.
  // Starting is left to the operations: a tick must never bring back a scheduler that is being
  // stopped for good at exit.
  auto entries = loadWebsitesStorageEntries();
  if (!entries) return std::unexpected(entries.error());
  if (!hasRecurringWebsiteBlocks(*entries)) getWebsiteBlockScheduler()->Stop();
  return {};
}

bool Shutdown(std::chrono::steady_clock::time_point deadline) {
  return getWebsiteBlockScheduler()->StopAndWait(deadline);
}

void replaceWebsiteBlockScheduler() {
  std::shared_ptr<common::Scheduler> old;
  {
    std::lock_guard lock(schedulerMu);
    old = std::move(currentScheduler());
  }
  if (!old) return;
  old->Stop();
  // A tick in flight may hold a reference; the last one must not be dropped on the loop's own
  // thread, whose end the destructor waits for.
  while (old.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace hushgate::website
