#pragma once

// The three things the kill pass asks of the operating system: which processes run, what each
// one's executable is called, and to end one at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/common/error.hpp"
#include "program-identity.hpp"

namespace hushgate::software {

using ProcessId = std::uint32_t;

// One pass's view of the running processes. A pass makes its own and calls Terminate only for
// the process it has just named, so an implementation may hold on to that process in between.
class ProcessFacility {
 public:
  virtual ~ProcessFacility() = default;

  virtual common::Expected<std::vector<ProcessId>> List() = 0;
  // The executable's file name as the system reports it (no folder), e.g. "chrome.exe".
  virtual common::Expected<std::string> Name(ProcessId process) = 0;
  // Beyond the name, for the process named last: the file name of the blocked program it runs
  // by identity (a renamed copy, a link, a copy elsewhere, a start through the loader), or
  // nothing. The platforms that match by name alone know none.
  virtual std::optional<std::string> IdentifiedAs(ProcessId process,
                                                  const BlockedPrograms& blocked) {
    (void)process, (void)blocked;
    return std::nullopt;
  }
  // Forced termination. Must reach only the process named last under that id, and never this
  // program's own process; the outcome is not reported. On Linux it also spares every process
  // this program started (its descendants) and, run by the administrator, every process of a
  // user other than the one whose desktop runs the window.
  virtual void Terminate(ProcessId process) = 0;
};

// The facility of the platform this program runs on.
std::unique_ptr<ProcessFacility> NewSystemProcessFacility();

// Linux, for the administrator's service that enforces every user's own blocks: Terminate ends
// only processes whose real user is this one (and still never this program's own or those it
// started).
std::unique_ptr<ProcessFacility> NewUserProcessFacility(std::uint32_t uid);

}  // namespace hushgate::software
