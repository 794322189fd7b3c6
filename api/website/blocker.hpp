#pragma once

// The website package: one object per enforcing process, given its environment when made. The
// application object owns the desktop's; tests make one on a temporary world each. The calls
// that are the same for either kind of list are in api/common/blocker-base.hpp.

#include <string>
#include <string_view>
#include <vector>

#include "api/common/blocker-base.hpp"
#include "api/common/error.hpp"
#include "environment.hpp"

namespace hushgate::website {

// The outcome of a block, unblock or clear: the canonical domain acted on and a sentence for
// the user.
struct Result {
  std::string domain;
  std::string message;
};

class Blocker final : public common::BlockerBase<BlockedWebsite, Result> {
 public:
  explicit Blocker(Environment environment = {});

  common::Expected<Result> Block(std::string_view domain, std::string_view startTime,
                                 std::string_view endTime);
  common::Expected<Result> ClearAllForTesting();

 private:
  common::BlockKeeper<BlockedWebsite>& keeper() override { return keeper_; }

  // website-hosts-transition.cpp: the hosts file in line with the store, after a change and on a
  // scheduler tick. Called with the store lock held.
  common::Status syncHostsAfterUserAction();
  common::Status syncHostsOnSchedulerTick();

  const Environment env_;
  // The sorted domains that were active when the hosts file was last brought in line.
  std::vector<std::string> lastHostsActiveDomains_;
  // Last: destroyed first, its scheduler stops and waits for a tick under way before the rest
  // goes.
  common::BlockKeeper<BlockedWebsite> keeper_;
};

}  // namespace hushgate::website
