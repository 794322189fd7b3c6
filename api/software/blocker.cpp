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

common::Expected<std::string> NormalizeProcessName(std::string_view input) {
  const std::string_view trimmed = common::TrimSpace(input);
  if (trimmed.empty()) return common::Fail("enter a process name");
  return canonicalProcessName(trimmed);
}

namespace {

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
      watcher_(env_),
      keeper_({.load = [this]() -> common::Expected<std::vector<BlockedSoftware>> {
                 auto entries = loadSoftwareStorageEntries(env_);
                 if (!entries) return std::unexpected(entries.error());
                 return blockedSoftware(std::move(*entries));
               },
               // The watcher runs exactly while at least one block is stored.
               .enforce = [this]() -> common::Status {
                 auto entries = loadSoftwareStorageEntries(env_);
                 if (!entries) return std::unexpected(entries.error());
                 if (entries->empty()) {
                   watcher_.Stop();
                 } else {
                   watcher_.Start();
                 }
                 return {};
               },
               .pass = [this]() -> common::Status {
                 killBlockedProcesses(env_);
                 return {};
               }},
              env_.enforcer, env_.schedulerInterval, env_.timer) {}

common::Expected<Result> Blocker::Block(std::string_view processName, std::string_view startTime,
                                        std::string_view endTime) {
  auto block = common::ValidateBlock(
      kSoftwareBlocks, {std::string(processName), std::string(startTime), std::string(endTime)});
  if (!block) return std::unexpected(block.error());
  const std::string& name = block->key;
  if (auto added = keeper_.Apply([&] { return softwareStore(env_).Add(*block); }); !added) {
    return std::unexpected(added.error());
  }
  if (common::IsBlockActive(*block, env_.Now())) {
    if (!keeper_.Delegated()) killBlockedProcesses(env_);
    return Result{name, "Blocked " + name + ". It will be closed automatically when detected."};
  }
  return Result{name, "Daily block for " + name + " starts at " + block->startTime + "."};
}

common::Expected<Result> Blocker::Unblock(std::string_view processName) {
  const std::string name = canonicalProcessName(processName);
  if (auto removed = keeper_.Apply([&] { return softwareStore(env_).Remove(name); }); !removed) {
    return std::unexpected(removed.error());
  }
  return Result{name, "Unblocked " + name + "."};
}

common::Expected<std::vector<BlockedSoftware>> Blocker::ListBlocked() { return keeper_.List(); }

common::Status Blocker::SyncBlocked(const std::vector<BlockedSoftware>& programs) {
  std::vector<common::Block> blocks;
  blocks.reserve(programs.size());
  for (const auto& program : programs) {
    blocks.push_back({program.processName, program.startTime, program.endTime});
  }
  auto valid = common::ValidateBlocks(kSoftwareBlocks, blocks);
  if (!valid) return std::unexpected(valid.error());
  return keeper_.Apply([&] { return softwareStore(env_).Save(std::move(*valid)); });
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
