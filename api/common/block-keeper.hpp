#pragma once

// What the website and the software package do alike around their stored lists: the changes of
// the list, one lock for every read-then-write of the store, a scheduler that runs exactly while
// any block is stored, and the choice between enforcing the blocks themselves and handing every
// stored list to an enforcer, another process that enforces them in the package's place.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "block-list.hpp"
#include "block-store.hpp"
#include "error.hpp"
#include "scheduler.hpp"

namespace hushgate::common {

// Record is the package's block as the front end exchanges it (common::ToBlocks).
template <class Record>
class BlockKeeper {
 public:
  using Records = std::vector<Record>;
  // Receives the whole stored list after every change and at Init; its error is the
  // operation's error.
  using Enforcer = std::function<Status(const Records&)>;

  // The package's side. Each is called with the store lock held.
  struct Package {
    // The package's own enforcement after a change (the hosts file, the watcher).
    std::function<Status()> enforce;
    // The package's own pass each scheduler period.
    std::function<Status()> pass;
  };

  BlockKeeper(BlockStore store, Package package, Enforcer enforcer,
              std::chrono::milliseconds interval, std::shared_ptr<Timer> timer)
      : store_(std::move(store)),
        package_(std::move(package)),
        enforcer_(std::move(enforcer)),
        scheduler_(
            interval, [this] { return Tick(); }, std::move(timer)) {}

  // Under the store lock: the change, then the list as it now is enforced (by the package or
  // handed to the enforcer) and the scheduler started or stopped with it. A failed change
  // changes nothing else.
  template <class Change>
  Status Apply(Change&& change) {
    std::lock_guard lock(mu_);
    if (Status changed = change(); !changed) return changed;
    if (Status enforced = enforcer_ ? handOver() : package_.enforce(); !enforced) return enforced;
    return syncScheduler();
  }

  // Enforces the stored list as it is, as after a change.
  Status Init() {
    return Apply([] { return Status{}; });
  }

  // The changes of the list; each is enforced as Apply says. The block is validated already.
  Status Add(const Block& block) {
    return Apply([&] { return store_.Add(block); });
  }
  Status Remove(std::string_view key) {
    return Apply([&] { return store_.Remove(key); });
  }
  // Validates the records as a list the user sends (block-list.hpp); a refusal changes nothing.
  Status Replace(const Records& records) {
    auto valid = ValidateSentBlocks(store_.kind(), ToBlocks(records));
    if (!valid) return std::unexpected(valid.error());
    return Apply([&] { return store_.Save(std::move(*valid)); });
  }
  Status Clear() {
    return Apply([&] { return store_.Save({}); });
  }

  Expected<Records> List() {
    std::lock_guard lock(mu_);
    return load();
  }

  // One pass of the scheduler, now: the package's pass, then a stop when no block is left.
  // A tick never starts the scheduler: one that is being stopped for good at exit must stay
  // stopped.
  Status Tick() {
    std::lock_guard lock(mu_);
    if (Status passed = package_.pass(); !passed) return passed;
    auto records = load();
    if (!records) return std::unexpected(records.error());
    if (records->empty()) scheduler_.Stop();
    return {};
  }

  // Stops the scheduler and waits, up to the deadline, for a tick under way; true when none
  // runs any more.
  bool Shutdown(std::chrono::steady_clock::time_point deadline) {
    return scheduler_.StopAndWait(deadline);
  }
  bool IsSchedulerRunning() const { return scheduler_.IsRunning(); }
  bool Delegated() const { return static_cast<bool>(enforcer_); }
  const BlockKind& kind() const { return store_.kind(); }

 private:
  Expected<Records> load() const {
    auto blocks = store_.Load();
    if (!blocks) return std::unexpected(blocks.error());
    return FromBlocks<Record>(std::move(*blocks));
  }

  Status handOver() {
    auto records = load();
    if (!records) return std::unexpected(records.error());
    return enforcer_(*records);
  }

  // The scheduler runs exactly while any block is stored, and never with an enforcer.
  Status syncScheduler() {
    if (enforcer_) return {};
    auto records = load();
    if (!records) return std::unexpected(records.error());
    scheduler_.SyncActive(!records->empty());
    return {};
  }

  const BlockStore store_;
  const Package package_;
  const Enforcer enforcer_;
  // Guards the store and whatever the package enforces from it. Taken before the scheduler's
  // own lock, never after it.
  std::mutex mu_;
  // Last: destroyed first, it stops and waits for a tick under way before the rest goes.
  Scheduler scheduler_;
};

}  // namespace hushgate::common
