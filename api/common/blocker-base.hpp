#pragma once

// The calls the website and the software package answer alike: each only passes through the
// package's BlockKeeper. A package's Blocker adds what is its own: Block (its answer, and what it
// does at once about a block active now), the clear, and what its loop's pass enforces.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "block-keeper.hpp"
#include "block-list.hpp"
#include "error.hpp"

namespace hushgate::common {

// Record is the package's block as the front end exchanges it, Result its answer to a block,
// unblock or clear: the key acted on, then a sentence for the user.
template <class Record, class Result>
class BlockerBase {
 public:
  BlockerBase(const BlockerBase&) = delete;
  BlockerBase& operator=(const BlockerBase&) = delete;

  // Removes every block of the key, in any spelling of it.
  Expected<Result> Unblock(std::string_view key) {
    const std::string canonical = keeper().kind().canonical(key);
    if (Status removed = keeper().Remove(canonical); !removed) {
      return std::unexpected(removed.error());
    }
    return Result{canonical, "Unblocked " + canonical + "."};
  }
  Expected<std::vector<Record>> ListBlocked() { return keeper().List(); }
  // Replaces every stored block with the list.
  Status SyncBlocked(const std::vector<Record>& records) { return keeper().Replace(records); }
  // Enforces the stored list (or hands it to the enforcer) and starts the package's loop when
  // any block is stored.
  Status Init() { return keeper().Init(); }
  // At program end: stops the package's loop and waits for a pass under way (a website pass may
  // be waiting on the administrator prompt), up to the deadline; true when none runs any more.
  bool Shutdown(std::chrono::steady_clock::time_point deadline) {
    return keeper().Shutdown(deadline);
  }

  // One pass of the package's loop, now: the websites active at this moment in the hosts file,
  // or a kill pass of the programs active now; stops the loop when no block is left. The loop
  // runs it every period; a caller that knows the clock jumped may run it too.
  Status RunSchedulerTick() { return keeper().Tick(); }
  bool IsSchedulerRunning() { return keeper().IsSchedulerRunning(); }

 protected:
  BlockerBase() = default;
  ~BlockerBase() = default;

  // The package's keeper. The package holds it as its last member, so that the keeper's loop
  // has ended before the package's own state, which the passes use, goes.
  virtual BlockKeeper<Record>& keeper() = 0;

  // The answer to a new block that is not active now.
  static Result NotActiveYet(const Block& block) {
    return Result{block.key,
                  "Daily block for " + block.key + " starts at " + block.startTime + "."};
  }
};

}  // namespace hushgate::common
