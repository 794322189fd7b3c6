#include "blocker.hpp"

#include "api/common/daily-time.hpp"
#include "api/common/text.hpp"
#include "api/common/utf8.hpp"
#include "process-name.hpp"
#include "protected-programs.hpp"
#include "software-schedule.hpp"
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

namespace {

std::vector<std::string> blockedNames(const SoftwareEntries& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.processName);
  return names;
}

std::vector<BlockedSoftware> blockedSoftware(SoftwareEntries entries) {
  std::vector<BlockedSoftware> blocked;
  blocked.reserve(entries.size());
  for (auto& entry : entries) {
    blocked.push_back(
        {std::move(entry.processName), std::move(entry.startTime), std::move(entry.endTime)});
  }
  return blocked;
}

}  // namespace

Blocker::Blocker(Environment environment)
    : env_(std::move(environment)),
      identities_(softwareStoragePath(env_).parent_path() / "program-identities.json"),
      watcher_(env_, &identities_),
      keeper_({.load = [this]() -> common::Expected<std::vector<BlockedSoftware>> {
                 auto entries = loadSoftwareStorageEntries(env_);
                 if (!entries) return std::unexpected(entries.error());
                 return blockedSoftware(std::move(*entries));
               },
               // The watcher runs exactly while at least one block is stored.
               .enforce = [this]() -> common::Status {
                 auto entries = loadSoftwareStorageEntries(env_);
                 if (!entries) return std::unexpected(entries.error());
                 // A file that could not be saved is still held in memory.
                 (void)identities_.Record(blockedNames(*entries));
                 if (entries->empty()) {
                   watcher_.Stop();
                 } else {
                   watcher_.Start();
                 }
                 return {};
               },
               .pass = [this]() -> common::Status {
                 // A file that could not be saved is still held in memory.
                 (void)identities_.Refresh();
                 killBlockedProcesses(env_, &identities_);
                 return {};
               }},
              env_.enforcer, env_.schedulerInterval, env_.timer) {}

common::Expected<Result> Blocker::Block(std::string_view processName, std::string_view startTime,
                                        std::string_view endTime) {
  const std::string name = canonicalProcessName(processName);
  if (auto blockable = checkBlockableProcessName(name); !blockable) {
    return std::unexpected(blockable.error());
  }
  auto window = common::ValidateDailyBlockWindow(startTime, endTime);
  if (!window) return std::unexpected(window.error());
  if (auto added = keeper_.Apply(
          [&] { return addSoftwareStorageEntry(env_, name, window->startTime, window->endTime); });
      !added) {
    return std::unexpected(added.error());
  }
  const blockedSoftwareEntry entry{name, window->startTime, window->endTime, {}, {}};
  if (isSoftwareEntryActivelyBlocked(env_.Now(), entry)) {
    if (!keeper_.Delegated()) killBlockedProcesses(env_, &identities_);
    return Result{name, "Blocked " + name + ". It will be closed automatically when detected."};
  }
  return Result{name, "Daily block for " + name + " starts at " + window->startTime + "."};
}

common::Expected<Result> Blocker::Unblock(std::string_view processName) {
  const std::string name = canonicalProcessName(processName);
  if (auto removed = keeper_.Apply([&]() -> common::Status {
        auto found = findSoftwareStorageEntry(env_, name);
        if (!found) return std::unexpected(found.error());
        if (!found->has_value()) return common::Fail(name + " is not blocked by Hushgate");
        return removeSoftwareStorageProcess(env_, name);
      });
      !removed) {
    return std::unexpected(removed.error());
  }
  return Result{name, "Unblocked " + name + "."};
}

common::Expected<std::vector<BlockedSoftware>> Blocker::ListBlocked() { return keeper_.List(); }

common::Status Blocker::SyncBlocked(const std::vector<BlockedSoftware>& programs) {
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
  return keeper_.Apply([&] { return saveSoftwareStorageEntries(env_, std::move(entries)); });
}

common::Status Blocker::Init() { return keeper_.Init(); }

common::Expected<Result> Blocker::ClearAllForTesting() {
  if (auto cleared = keeper_.Apply([&] { return saveSoftwareStorageEntries(env_, {}); });
      !cleared) {
    return std::unexpected(cleared.error());
  }
  return Result{"", "Cleared all software blocks."};
}

common::Status Blocker::RunSchedulerTick() { return keeper_.Tick(); }

bool Blocker::Shutdown(std::chrono::steady_clock::time_point deadline) {
  // The watcher goes after the scheduler, whose tick may still be under way.
  const bool schedulerEnded = keeper_.Shutdown(deadline);
  return watcher_.StopAndWait(deadline) && schedulerEnded;
}

}  // namespace hushgate::software
