#include "website-scheduler.hpp"

#include <thread>

#include "seams.hpp"
#include "website-hosts-transition.hpp"

namespace hushgate::website {

namespace {

std::mutex schedulerMu;  // guards the pointer only; never held while calling the scheduler
std::shared_ptr<common::Scheduler> scheduler;

}  // namespace

std::shared_ptr<common::Scheduler> getWebsiteBlockScheduler() {
  std::lock_guard lock(schedulerMu);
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
  common::Status ticked;
  {
    std::lock_guard lock(websiteLock());
    ticked = syncHostsOnSchedulerTick();
  }
  if (!ticked) return ticked;
  return syncSchedulerWithStorage();
}

void replaceWebsiteBlockScheduler() {
  std::shared_ptr<common::Scheduler> old;
  {
    std::lock_guard lock(schedulerMu);
    old = std::move(scheduler);
  }
  if (!old) return;
  old->Stop();
  // A tick in flight may hold a reference; the last one must not be dropped on the loop's own
  // thread, whose end the destructor waits for.
  while (old.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace hushgate::website
