#pragma once

// The world a software package is given when it is made: the clock, the store folder, the
// process facility, the period and time of the watcher, and whether another process enforces the
// blocks in its place. An empty member means the real thing for a desktop user.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/common/clock.hpp"
#include "api/common/error.hpp"
#include "api/common/scheduler.hpp"
#include "processes.hpp"

namespace hushgate::software {

// One program block as exchanged with the front end.
struct BlockedSoftware {
  std::string processName;
  std::string startTime;
  std::string endTime;

  bool operator==(const BlockedSoftware&) const = default;
};

// Another process that enforces the program blocks in this package's place (a privileged
// service). It receives the whole stored list (canonical process names, daily windows as
// "HH:MM") after every change and at Init; its error is the operation's error, the list stays
// stored.
using Enforcer = std::function<common::Status(const std::vector<BlockedSoftware>& programs)>;

struct Environment {
  // The moment taken as now; empty: the system clock.
  common::Clock clock;
  // The folder of blocked-software.json; empty: "hushgate" in the user's configuration folder.
  std::filesystem::path storeFolder;
  // Each kill pass makes its process facility with this; empty: the system's.
  std::function<std::unique_ptr<ProcessFacility>()> processFacility;
  // The watcher's period and the time it keeps; no timer: the steady clock.
  std::chrono::milliseconds watcherInterval{std::chrono::seconds(2)};
  std::shared_ptr<common::Timer> timer;
  // When set, the package keeps the list but runs no watcher and ends no process: every stored
  // list goes to the enforcer instead.
  Enforcer enforcer;

  common::Moment Now() const { return clock ? clock() : common::SystemNow(); }
  std::unique_ptr<ProcessFacility> NewProcessFacility() const {
    return processFacility ? processFacility() : NewSystemProcessFacility();
  }
};

}  // namespace hushgate::software
