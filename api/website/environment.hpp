#pragma once

// The world a website package is given when it is made: the clock, the store folder, the hosts
// file and how it is written, the DNS cache, the debug log, the scheduler's period and time, and
// whether another process enforces the blocks in its place. An empty member means the real
// thing for a desktop user.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/clock.hpp"
#include "api/common/error.hpp"
#include "api/common/scheduler.hpp"

namespace hushgate::website {

// One website block as exchanged with the front end.
struct BlockedWebsite {
  std::string domain;
  std::string startTime;
  std::string endTime;

  bool operator==(const BlockedWebsite&) const = default;
};

// Runs a program with its arguments and the text on its standard input; gives its exit status.
using ProgramRunner = std::function<common::Expected<int>(const std::vector<std::string>& argv,
                                                          std::string_view input)>;

// Writes the whole hosts file.
using HostsWriter =
    std::function<common::Status(const std::filesystem::path& path, std::string_view content)>;

// Another process that enforces the website blocks in this package's place (a privileged
// service). It receives the whole stored list (canonical domains, daily windows as "HH:MM")
// after every change and at Init; its error is the operation's error, the list stays stored.
using Enforcer = std::function<common::Status(const std::vector<BlockedWebsite>& websites)>;

struct Environment {
  // The moment taken as now; empty: the system clock.
  common::Clock clock;
  // The folder of blocked.json; empty: "hushgate" in the user's configuration folder.
  std::filesystem::path storeFolder;
  // The hosts file; empty: the system's.
  std::filesystem::path hostsPath;
  // The direct write of the hosts file; empty: the crash-safe replace.
  HostsWriter directHostsWrite;
  // Runs the elevated write's program; empty: the system runs it (the administrator prompt).
  ProgramRunner elevationRunner;
  // Flushes the DNS cache after a hosts write; empty: the system's flush.
  std::function<common::Status()> flushDns;
  // Receives each debug line from "[hushgate:website] " on; empty: standard error, dated.
  std::function<void(std::string_view line)> logSink;
  // The scheduler's period and the time it keeps; no timer: the steady clock.
  std::chrono::milliseconds schedulerInterval{std::chrono::seconds(30)};
  std::shared_ptr<common::Timer> schedulerTimer;
  // When set, the package keeps the list but neither writes the hosts file nor runs its
  // scheduler: every stored list goes to the enforcer instead.
  Enforcer enforcer;

  common::Moment Now() const { return clock ? clock() : common::SystemNow(); }
  std::filesystem::path HostsFile() const;
};

}  // namespace hushgate::website
