#include "blocker.hpp"

#include <mutex>

#include "api/common/daily-time.hpp"
#include "api/common/text.hpp"
#include "api/common/utf8.hpp"
#include "process-name.hpp"
#include "protected-programs.hpp"
#include "software-schedule.hpp"
#include "software-scheduler.hpp"
#include "software-storage.hpp"
#include "watcher.hpp"

namespace hushgate::software {

std::string canonicalProcessName(std::string_view name) {
  name = common::TrimSpace(name);
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  std::string canonical = common::ToLowerUnicode(name);
  if (canonical.find('.') == std::string::npos) canonical += ".exe";
  return canonical;
}

common::Expected<std::string> NormalizeProcessName(std::string_view input) {
  const std::string_view trimmed = common::TrimSpace(input);
  if (trimmed.empty()) return common::Fail("enter a process name");
  return canonicalProcessName(trimmed);
}

common::Expected<Result> Block(std::string_view processName, std::string_view startTime,
                               std::string_view endTime) {
  const std::string name = canonicalProcessName(processName);
  if (auto blockable = checkBlockableProcessName(name); !blockable) {
    return std::unexpected(blockable.error());
  }
  auto window = common::ValidateDailyBlockWindow(startTime, endTime);
  if (!window) return std::unexpected(window.error());
  {
    std::lock_guard lock(softwareStoreMutex());
    if (auto added = addSoftwareStorageEntry(name, window->startTime, window->endTime); !added) {
      return std::unexpected(added.error());
    }
    if (auto synced = syncWatcherWithStorage(); !synced) return std::unexpected(synced.error());
  }
  if (auto synced = syncSoftwareSchedulerWithStorage(); !synced) {
    return std::unexpected(synced.error());
  }
  const blockedSoftwareEntry entry{name, window->startTime, window->endTime, {}, {}};
  if (isSoftwareEntryActivelyBlocked(softwareNow(), entry)) {
    killBlockedProcesses();
    return Result{name, "Blocked " + name + ". It will be closed automatically when detected."};
  }
  return Result{name, "Daily block for " + name + " starts at " + window->startTime + "."};
}

common::Expected<Result> Unblock(std::string_view processName) {
  const std::string name = canonicalProcessName(processName);
  {
    std::lock_guard lock(softwareStoreMutex());
    auto found = findSoftwareStorageEntry(name);
    if (!found) return std::unexpected(found.error());
    if (!found->has_value()) return common::Fail(name + " is not blocked by Hushgate");
    if (auto removed = removeSoftwareStorageProcess(name); !removed) {
      return std::unexpected(removed.error());
    }
    if (auto synced = syncWatcherWithStorage(); !synced) return std::unexpected(synced.error());
  }
  if (auto synced = syncSoftwareSchedulerWithStorage(); !synced) {
    return std::unexpected(synced.error());
  }
  return Result{name, "Unblocked " + name + "."};
}

common::Expected<std::vector<BlockedSoftware>> ListBlocked() {
  std::lock_guard lock(softwareStoreMutex());
  auto entries = listSoftwareStorageEntries();
  if (!entries) return std::unexpected(entries.error());
  std::vector<BlockedSoftware> blocked;
  blocked.reserve(entries->size());
  for (auto& entry : *entries) {
    blocked.push_back(
        {std::move(entry.processName), std::move(entry.startTime), std::move(entry.endTime)});
  }
  return blocked;
}

common::Status SyncBlocked(const std::vector<BlockedSoftware>& programs) {
  std::lock_guard lock(softwareStoreMutex());
  SoftwareEntries entries;
  entries.reserve(programs.size());
  for (const auto& program : programs) {
    std::string name = canonicalProcessName(program.processName);
    if (auto blockable = checkBlockableProcessName(name); !blockable) return blockable;
    auto window = common::ValidateDailyBlockWindow(program.startTime, program.endTime);
    if (!window) return std::unexpected(window.error());
    entries.push_back(
        {std::move(name), std::move(window->startTime), std::move(window->endTime), {}, {}});
  }
  if (auto saved = saveSoftwareStorageEntries(std::move(entries)); !saved) return saved;
  if (auto synced = syncWatcherWithStorage(); !synced) return synced;
  return syncSoftwareSchedulerWithStorageLocked();
}

common::Status Init() {
  {
    std::lock_guard lock(softwareStoreMutex());
    if (auto synced = syncWatcherWithStorage(); !synced) return synced;
  }
  return syncSoftwareSchedulerWithStorage();
}

common::Expected<Result> ClearAllForTesting() {
  {
    std::lock_guard lock(softwareStoreMutex());
    if (auto saved = saveSoftwareStorageEntries({}); !saved) return std::unexpected(saved.error());
    if (auto synced = syncWatcherWithStorage(); !synced) return std::unexpected(synced.error());
  }
  if (auto synced = syncSoftwareSchedulerWithStorage(); !synced) {
    return std::unexpected(synced.error());
  }
  return Result{"", "Cleared all software blocks."};
}

}  // namespace hushgate::software
