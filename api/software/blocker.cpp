#include "blocker.hpp"

#include "api/common/daily-time.hpp"
#include "process-name.hpp"
#include "protected-programs.hpp"
#include "software-storage.hpp"
#include "watcher.hpp"

namespace hushgate::software {

namespace {

std::vector<std::string> storedNames(const common::BlockStore& store) {
  std::vector<std::string> names;
  if (auto blocks = store.Load()) {
    for (auto& block : *blocks) names.push_back(std::move(block.key));
  }
  return names;
}

}  // namespace

Blocker::Blocker(Environment environment)
    : env_(std::move(environment)),
      identities_(softwareStore(env_).path().parent_path() / "program-identities.json"),
      // The keeper's loop is the watcher: it runs exactly while at least one block is stored.
      keeper_(softwareStore(env_),
              {.enforce = [this]() -> common::Status {
                 // A file that could not be saved is still held in memory.
                 (void)identities_.Record(storedNames(softwareStore(env_)));
                 return {};
               },
               .pass = [this]() -> common::Status {
                 // A file that could not be saved is still held in memory.
                 (void)identities_.Refresh();
                 killBlockedProcesses(env_, &identities_);
                 return {};
               }},
              env_.enforcer, env_.watcherInterval, env_.timer) {}

common::Expected<Result> Blocker::Block(std::string_view processName, std::string_view startTime,
                                        std::string_view endTime) {
  auto block = common::ValidateSentBlock(
      kSoftwareBlocks, {std::string(processName), std::string(startTime), std::string(endTime)});
  if (!block) return std::unexpected(block.error());
  if (auto added = keeper_.Add(*block); !added) {
    return std::unexpected(added.error());
  }
  if (common::IsBlockActive(*block, env_.Now())) {
    if (!keeper_.Delegated()) killBlockedProcesses(env_, &identities_);
    const std::string& name = block->key;
    return Result{name, "Blocked " + name + ". It will be closed automatically when detected."};
  }
  return NotActiveYet(*block);
}

common::Expected<Result> Blocker::ClearAllForTesting() {
  if (auto cleared = keeper_.Clear(); !cleared) {
    return std::unexpected(cleared.error());
  }
  return Result{"", "Cleared all software blocks."};
}

}  // namespace hushgate::software
