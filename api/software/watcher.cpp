#include "watcher.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "api/common/scheduler.hpp"
#include "blocker.hpp"
#include "process-name.hpp"
#include "protected-programs.hpp"
#include "software-schedule.hpp"
#include "software-scheduler.hpp"
#include "testing.hpp"

namespace hushgate::software {
namespace {

using namespace std::chrono_literals;

std::atomic<std::chrono::milliseconds> watcherInterval{2s};

std::mutex facilityMu;

// Never destroyed: at exit a pass that the watcher or the scheduler is waiting for may still
// use it.
std::function<std::unique_ptr<ProcessFacility>()>& facilityOverride() {
  static auto* factory = new std::function<std::unique_ptr<ProcessFacility>()>();
  return *factory;
}

std::unique_ptr<ProcessFacility> newProcessFacility() {
  std::lock_guard lock(facilityMu);
  const auto& factory = facilityOverride();
  return factory ? factory() : NewSystemProcessFacility();
}

// The scheduler's loop is exactly the watcher's task: one pass per period, none at the start,
// passes never overlapping, and a stop that fires a one-shot signal without waiting. Its own
// lock is the watcher lock. Never destroyed: Shutdown ends its task, and a pass still under way
// then must not find it gone.
common::Scheduler& watcher() {
  static common::Scheduler* const instance = common::NewScheduler(watcherInterval.load(), [] {
                                               killBlockedProcesses();
                                               return common::Status{};
                                             }).release();
  return *instance;
}

}  // namespace

void startWatcher() { watcher().Start(); }

void stopWatcher() { watcher().Stop(); }

bool Shutdown(std::chrono::steady_clock::time_point deadline) {
  // The scheduler's tick may start the watcher again, so the scheduler goes first.
  const bool schedulerEnded = getSoftwareBlockScheduler().StopAndWait(deadline);
  return watcher().StopAndWait(deadline) && schedulerEnded;
}

void killBlockedProcesses() {
  auto active = listActiveSoftwareStorageProcesses();
  if (!active || active->empty()) return;
  // Sorted already; a binary search beats hashing for the handful of names a user blocks.
  const std::vector<std::string>& blocked = *active;

  const auto processes = newProcessFacility();
  const auto listed = processes->List();
  if (!listed) return;
  for (const ProcessId process : *listed) {
    const auto name = processes->Name(process);
    if (!name) continue;
    const std::string canonical = canonicalProcessName(*name);
    // A store written by hand or before a name was protected may still list it.
    if (std::ranges::binary_search(blocked, canonical) && !isProtectedProcessName(canonical)) {
      processes->Terminate(process);
    }
  }
}

void testing::SetProcessFacility(std::function<std::unique_ptr<ProcessFacility>()> factory) {
  std::lock_guard lock(facilityMu);
  facilityOverride() = std::move(factory);
}

void testing::SetWatcherInterval(std::chrono::milliseconds interval) {
  watcherInterval.store(interval);
}

bool testing::IsWatcherRunning() { return watcher().IsRunning(); }

}  // namespace hushgate::software
