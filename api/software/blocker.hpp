#pragma once

// The software package: one object per enforcing process, given its environment when made. The
// application object owns the desktop's; tests make one on a temporary world each. The calls
// that are the same for either kind of list are in api/common/blocker-base.hpp.

#include <string>
#include <string_view>
#include <vector>

#include "api/common/blocker-base.hpp"
#include "api/common/error.hpp"
#include "api/software/installed-apps.hpp"
#include "environment.hpp"
#include "program-identity.hpp"

namespace hushgate::software {

// The outcome of a block, unblock or clear.
struct Result {
  std::string processName;
  std::string message;
};

class Blocker final : public common::BlockerBase<BlockedSoftware, Result> {
 public:
  explicit Blocker(Environment environment = {});

  common::Expected<Result> Block(std::string_view processName, std::string_view startTime,
                                 std::string_view endTime);
  common::Expected<Result> ClearAllForTesting();

 private:
  common::BlockKeeper<BlockedSoftware>& keeper() override { return keeper_; }

  const Environment env_;
  // The identities of the blocked programs, kept beside the stored list.
  ProgramIdentities identities_;
  // The store lock, and the watcher: its loop runs the kill pass under that lock. Last:
  // destroyed first, it stops and waits for a pass under way before the rest goes.
  common::BlockKeeper<BlockedSoftware> keeper_;
};

}  // namespace hushgate::software
