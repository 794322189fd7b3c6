#pragma once

// What the service enforces: every user's lists, which of their blocks are active now, the
// hosts-file section for the union of the active domains, and the ending of each user's blocked
// programs. Single-threaded; the event loop in main.cpp drives it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "api/common/clock.hpp"
#include "api/software/processes.hpp"
#include "api/software/program-identity.hpp"
#include "api/website/browser-policies.hpp"
#include "user-lists.hpp"

namespace hushgate::service {

// Time since boot, suspend included: what a held block and the next window boundary are
// measured on, whatever the wall clock is set to.
using BootTime = std::chrono::nanoseconds;
BootTime BootNow();

struct EnforcerOptions {
  std::filesystem::path stateDir;
  std::filesystem::path hostsPath;
  // Kept while any user's website block is active; none when every place is empty.
  website::BrowserPolicyLocations browserPolicies;
  // The wall clock the windows are read on, in the process's own (the system's) time zone, and
  // the time since boot that held blocks and boundaries are measured on.
  common::Clock wallClock = common::SystemNow;
  // Called after the hosts section has gained names, to end the connections opened to those
  // sites before; nothing is ended without it.
  std::function<common::Status()> endOpenConnections;
  std::function<BootTime()> bootClock = BootNow;
};

struct EnforcementStatus {
  std::vector<std::string> activeDomains;
  std::vector<std::string> activePrograms;
  std::int64_t lastHostsWriteUnixSeconds = 0;
  std::string lastError;
};

class Enforcer {
 public:
  explicit Enforcer(EnforcerOptions options);

  // Reads the stored lists and enforces them.
  void Start();

  // Stores the caller's list (already validated) and enforces it at once.
  common::Status Replace(Uid uid, ListKind kind, List entries);
  List Get(Uid uid, ListKind kind) const;
  EnforcementStatus StatusOf(Uid uid) const;

  // Reads the windows again: the active sets, the hosts section, programs newly blocked.
  void Evaluate();
  // From now until the next window start or end or the end of a held block; at most an hour.
  BootTime NextChange() const { return nextChange_; }

  bool HasActivePrograms() const;
  // The hosts section or the browser policies could not be written and are tried again on the
  // next pass.
  bool WritesPending() const { return !hostsInSync_ || !policiesInSync_; }

  // Ends every running process whose user has its program blocked now: by name, or by
  // identity (a renamed copy, a link, a start through the loader). Files an upgrade replaced are
  // identified again first.
  void EndBlockedPrograms();
  // Ends the process if its user has its program blocked now (a program that has just started).
  void EndIfBlocked(software::ProcessId process);

 private:
  using HoldKey = std::tuple<Uid, ListKind, common::Block>;

  void SyncHosts();
  void SyncBrowserPolicies();
  void Report(const common::Error& error, bool fromWrites);
  void ReportTo(Uid uid, const common::Error& error) { userErrors_[uid] = error.message(); }
  std::unique_ptr<software::ProcessFacility>& FacilityFor(Uid uid);
  software::ProgramIdentities& IdentitiesOf(Uid uid);
  // After the user's software list is stored or loaded.
  void RecordIdentities(Uid uid);
  // The blocked programs of each user from the active names and their recorded identities.
  void SyncBlockedPrograms();

  EnforcerOptions options_;
  std::map<Uid, UserLists> lists_;
  // Blocks active at the last reading with the boot time their window ends. A wall clock set
  // back does not end them before that.
  std::map<HoldKey, BootTime> holds_;
  // Sorted names per user.
  std::map<Uid, std::vector<std::string>> activeDomains_;
  std::map<Uid, std::vector<std::string>> activePrograms_;
  std::vector<std::string> writtenDomains_;
  bool hostsInSync_ = false;
  std::int64_t lastHostsWrite_ = 0;
  // The errors of the hosts and policy writes, which concern every user...
  std::string lastError_;
  // ...and those of one user's own stored lists, which only that user is told of.
  std::map<Uid, std::string> userErrors_;
  bool policiesInSync_ = false;
  bool policiesWritten_ = false;
  // An error of the hosts or policy writes is cleared once they succeed again.
  bool lastErrorFromWrites_ = false;
  BootTime nextChange_{};
  std::map<Uid, std::unique_ptr<software::ProcessFacility>> facilities_;
  // Kept beside each user's stored list.
  std::map<Uid, software::ProgramIdentities> identities_;
  std::map<Uid, software::BlockedPrograms> blockedPrograms_;
};

}  // namespace hushgate::service
