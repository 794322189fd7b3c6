/*
 * Carries out requests to block a website and words the answers. Block validates the request,
 * hands it to the keeper, which stores and enforces it, and only then compares the window with the
 * clock to choose the answer. The keeper calls back into this object to bring the hosts file in
 * line, after a change and on a scheduler tick. Errors are logged and passed on unchanged.
 */
#include "blocker.hpp"

#include "api/common/daily-time.hpp"
#include "debug-log.hpp"
#include "domain.hpp"
#include "websites-storage.hpp"

namespace hushgate::website {

// The keeper takes its store, enforcer, interval and timer from env_, and its callbacks use this
// object, so env_ has to be declared, and thereby constructed, before keeper_.
Blocker::Blocker(Environment environment)
    : env_(std::move(environment)),
      keeper_(websitesStore(env_),
              {.enforce = [this] { return syncHostsAfterUserAction(); },
               .pass = [this] { return syncHostsOnSchedulerTick(); }},
              env_.enforcer, env_.schedulerInterval, env_.schedulerTimer) {}

common::Expected<Result> Blocker::Block(std::string_view domain, std::string_view startTime,
                                        std::string_view endTime) {
  const std::string d = canonicalDomain(domain);
  debugLog(env_, "Block request domain=%s startTime=%s endTime=%s", d, startTime, endTime);
  auto block = common::ValidateSentBlock(
      kWebsiteBlocks, {std::string(domain), std::string(startTime), std::string(endTime)});
  if (!block) {
    debugLog(env_, "Block schedule validation failed domain=%s err=%v", d, block.error());
    return std::unexpected(block.error());
  }
  // An error here does not prove that nothing was stored: when the hosts file cannot be written,
  // the block stays in the list and the call still fails.
  if (auto added = keeper_.Add(*block); !added) {
    debugLog(env_, "Block failed domain=%s err=%v", d, added.error());
    return std::unexpected(added.error());
  }
  // The answer rests on this fresh reading of the clock, not on a report of what the enforcement
  // wrote.
  const common::Moment moment = env_.Now();
  if (common::IsBlockActive(*block, moment)) {
    debugLog(env_, "Block active in hosts now domain=%s", d);
    return Result{d, "Blocked " + d + " via the hosts file."};
  }
  debugLog(env_, "Block scheduled for later today domain=%s startTime=%s now=%s", d,
           block->startTime, moment);
  return NotActiveYet(*block);
}

common::Expected<Result> Blocker::ClearAllForTesting() {
  debugLog(env_, "ClearAllForTesting: start");
  if (auto cleared = keeper_.Clear(); !cleared) {
    debugLog(env_, "ClearAllForTesting: failed err=%v", cleared.error());
    return std::unexpected(cleared.error());
  }
  debugLog(env_, "ClearAllForTesting: done");
  return Result{"", "Cleared all website blocks and Hushgate hosts entries."};
}

}  // namespace hushgate::website
