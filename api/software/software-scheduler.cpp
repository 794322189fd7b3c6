#include "software-scheduler.hpp"

#include <atomic>
#include <memory>

#include "software-storage.hpp"
#include "testing.hpp"
#include "watcher.hpp"

namespace hushgate::software {
namespace {

using namespace std::chrono_literals;

std::atomic<std::chrono::milliseconds> schedulerInterval{30s};

bool hasRecurringSoftwareBlocks(const SoftwareEntries& entries) { return !entries.empty(); }

}  // namespace

std::mutex& softwareStoreMutex() {
  static std::mutex mu;
  return mu;
}

common::Scheduler& getSoftwareBlockScheduler() {
  // Made once, however many callers race, and never destroyed: Shutdown ends its loop, and a
  // tick still under way then must not find it gone.
  static common::Scheduler* const instance =
      common::NewScheduler(schedulerInterval.load(), runSoftwareSchedulerTick).release();
  return *instance;
}

common::Status syncSoftwareSchedulerWithStorageLocked() {
  auto entries = loadSoftwareStorageEntries();
  if (!entries) return std::unexpected(entries.error());
  getSoftwareBlockScheduler().SyncActive(hasRecurringSoftwareBlocks(*entries));
  return {};
}

common::Status syncSoftwareSchedulerWithStorage() {
  std::lock_guard lock(softwareStoreMutex());
  return syncSoftwareSchedulerWithStorageLocked();
}

common::Status syncWatcherWithStorage() {
  auto entries = loadSoftwareStorageEntries();
  if (!entries) return std::unexpected(entries.error());
  if (entries->empty()) {
    stopWatcher();
  } else {
    startWatcher();
  }
  return {};
}

common::Status runSoftwareSchedulerTick() {
  {
    std::lock_guard lock(softwareStoreMutex());
    killBlockedProcesses();
  }
  // The scheduler is running this very tick, so syncing it with the store can only mean a stop.
  // Starting is left to the operations: a tick must never bring back a scheduler that is being
  // stopped for good at exit.
  std::lock_guard lock(softwareStoreMutex());
  auto entries = loadSoftwareStorageEntries();
  if (!entries) return std::unexpected(entries.error());
  if (!hasRecurringSoftwareBlocks(*entries)) getSoftwareBlockScheduler().Stop();
  return {};
}

void testing::SetSchedulerInterval(std::chrono::milliseconds interval) {
  schedulerInterval.store(interval);
}

bool testing::IsSchedulerRunning() { return getSoftwareBlockScheduler().IsRunning(); }

}  // namespace hushgate::software
