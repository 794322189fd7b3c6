/*
 * Turns every user's stored block lists into what is enforced at the moment. Evaluate is the
 * centre: it reads both clocks, works out which entries are active or held, and replaces the
 * active sets, then brings the hosts file, the browser policies and the running programs into line
 * with them. Start and Replace change the lists and end in Evaluate, which also sets when the next
 * reading is due. A failed write leaves its in-sync flag false, so the next pass tries again. No
 * member takes a lock, so all calls must come from one thread.
 */
#include "enforcer.hpp"

#include <time.h>

#include <algorithm>
#include <set>

#include "api/common/daily-time.hpp"
#include "api/common/local-time.hpp"
#include "api/software/watcher.hpp"
#include "api/website/hosts.hpp"

namespace hushgate::service {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kDay = std::chrono::hours(24);
// However far the next boundary, the windows are read again within the hour, so a change of
// the time zone or of summer time is picked up.
constexpr BootTime kLongestWait = std::chrono::hours(1);

// The wall clock's time of day in the local time zone.
milliseconds TimeOfDay(common::Moment moment) {
  // Rounding down rather than towards zero keeps the remainder added below from being negative,
  // even for a moment before 1970.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
  const std::tm local = common::ToLocalTime(std::chrono::system_clock::to_time_t(seconds));
  return std::chrono::hours(local.tm_hour) + std::chrono::minutes(local.tm_min) +
         std::chrono::seconds(local.tm_sec) +
         std::chrono::duration_cast<milliseconds>(moment - seconds);
}

// From the time of day to the next time the clock face reads the "HH:MM" given, a whole day
// when it reads it now; a day for a time that cannot be read.
milliseconds UntilClockReads(std::string_view time, milliseconds timeOfDay) {
  const auto parsed = common::ParseTimeOfDay(time);
  if (!parsed) return kDay;
  const milliseconds at = std::chrono::hours(parsed->hour) + std::chrono::minutes(parsed->minute);
  // At 22:00 with "09:00" given, the difference is -13 hours; % keeps the sign, so adding a day
  // gives 11 hours. At exactly 09:00 it is zero and becomes 24 hours.
  milliseconds until = (at - timeOfDay) % kDay;
  if (until <= milliseconds::zero()) until += kDay;
  return until;
}

// Keeps the names sorted and free of duplicates, as std::ranges::includes in Evaluate needs. Two
// entries for one name with different windows give one name.
void AddSorted(std::vector<std::string>& names, const std::string& name) {
  const auto at = std::ranges::lower_bound(names, name);
  if (at == names.end() || *at != name) names.insert(at, name);
}

}  // namespace

BootTime BootNow() {
  timespec now{};
  // Unlike CLOCK_MONOTONIC, this clock runs on through suspend on Linux, so a hold does not
  // outlast its window by the time spent asleep.
  clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

Enforcer::Enforcer(EnforcerOptions options) : options_(std::move(options)) {}

void Enforcer::Start() {
  auto loaded = LoadAllLists(options_.stateDir);
  lists_ = std::move(loaded.lists);
  if (!loaded.problems.empty()) Report(loaded.problems.back(), false);
  for (const auto& [uid, problems] : loaded.userProblems) ReportTo(uid, problems.back());
  for (const auto& [uid, lists] : lists_) RecordIdentities(uid);
  Evaluate();
}

common::Status Enforcer::Replace(Uid uid, ListKind kind, List entries) {
  // Saving comes first: when it fails, the list in memory and what is enforced stay as they were,
  // and the user's status carries the error.
  if (auto saved = SaveList(options_.stateDir, uid, kind, entries); !saved) {
    ReportTo(uid, saved.error());
    return saved;
  }
  userErrors_.erase(uid);
  lists_[uid].of(kind) = std::move(entries);
  // Must precede Evaluate, which builds the blocked programs from the recorded identities.
  if (kind == ListKind::Software) RecordIdentities(uid);
  Evaluate();
  return {};
}

List Enforcer::Get(Uid uid, ListKind kind) const {
  const auto found = lists_.find(uid);
  return found == lists_.end() ? List{} : found->second.of(kind);
}

EnforcementStatus Enforcer::StatusOf(Uid uid) const {
  EnforcementStatus status;
  if (const auto found = activeDomains_.find(uid); found != activeDomains_.end()) {
    status.activeDomains = found->second;
  }
  if (const auto found = activePrograms_.find(uid); found != activePrograms_.end()) {
    status.activePrograms = found->second;
  }
  status.lastHostsWriteUnixSeconds = lastHostsWrite_;
  const auto own = userErrors_.find(uid);
  // A user's own error hides the shared one until a list of theirs is stored.
  status.lastError = own != userErrors_.end() ? own->second : lastError_;
  return status;
}

void Enforcer::Evaluate() {
  const common::Moment wall = options_.wallClock();
  const BootTime boot = options_.bootClock();
  const milliseconds timeOfDay = TimeOfDay(wall);

  std::map<HoldKey, BootTime> holds;
  std::map<Uid, std::vector<std::string>> domains;
  std::map<Uid, std::vector<std::string>> programs;
  BootTime next = kLongestWait;
  for (const auto& [uid, lists] : lists_) {
    for (const ListKind kind : {ListKind::Websites, ListKind::Software}) {
      for (const auto& entry : lists.of(kind)) {
        // Takes the nearest boundary of any entry, active or not. At 10:30 a 10:00 to 11:00 window
        // gives 30 minutes; at 08:00 its start is two hours off and the one-hour cap stands.
        next = std::min<BootTime>({next, UntilClockReads(entry.startTime, timeOfDay),
                                   UntilClockReads(entry.endTime, timeOfDay)});
        HoldKey key{uid, kind, entry};
        BootTime until{};
        if (common::IsDailyBlockActive(entry.startTime, entry.endTime, wall)) {
          // The end is fixed on the boot clock while the window is open: at 10:30 a block until
          // 11:00 is held for 30 minutes of boot time. If the wall clock then jumps to 07:31 a
          // minute later, the branch below keeps the remaining 29.
          until = boot + UntilClockReads(entry.endTime, timeOfDay);
        } else if (const auto held = holds_.find(key);
                   held != holds_.end() && held->second > boot) {
          until = held->second;
        } else {
          continue;
        }
        next = std::min(next, until - boot);
        holds.emplace(std::move(key), until);
        AddSorted((kind == ListKind::Websites ? domains : programs)[uid], entry.key);
      }
    }
  }
  // The holds were rebuilt from the current lists alone, so an entry taken off its list loses its
  // hold here.
  holds_ = std::move(holds);
  activeDomains_ = std::move(domains);

  bool newlyBlocked = false;
  for (const auto& [uid, names] : programs) {
    const auto before = activePrograms_.find(uid);
    // Has to be compared before the old sets are replaced below. A user with no active programs
    // before counts as new, while names that only drop out do not.
    newlyBlocked = newlyBlocked || before == activePrograms_.end() ||
                   !std::ranges::includes(before->second, names);
  }
  activePrograms_ = std::move(programs);
  SyncBlockedPrograms();
  nextChange_ = boot + next;

  SyncHosts();
  SyncBrowserPolicies();
  // Only an error from the writes is cleared; one from loading the lists stays.
  if (hostsInSync_ && policiesInSync_ && lastErrorFromWrites_) {
    lastError_.clear();
    lastErrorFromWrites_ = false;
  }
  if (newlyBlocked) EndBlockedPrograms();
}

void Enforcer::Report(const common::Error& error, bool fromWrites) {
  lastError_ = error.message();
  lastErrorFromWrites_ = fromWrites;
}

void Enforcer::SyncHosts() {
  std::set<std::string> all;
  for (const auto& [uid, names] : activeDomains_) all.insert(names.begin(), names.end());
  std::vector<std::string> domains(all.begin(), all.end());
  // The flag starts false, so the first pass writes the section even when no domain is active.
  if (hostsInSync_ && domains == writtenDomains_) return;

  const auto written =
      website::writeHostsSection(options_.hostsPath, website::hostnamesForBlockedDomains(domains));
  if (!written) {
    hostsInSync_ = false;
    Report(written.error(), true);
    return;
  }
  hostsInSync_ = true;
  // True only when a name was added: going from {a, b} to {a} ends no connections, going to {a, c}
  // does.
  const bool gained = !std::ranges::includes(writtenDomains_, domains);
  writtenDomains_ = std::move(domains);
  lastHostsWrite_ = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // The resolver may still answer from its cache; a failed flush does not undo the block.
  (void)website::flushSystemDNSCache();
  if (gained && options_.endOpenConnections) {
    if (auto ended = options_.endOpenConnections(); !ended) Report(ended.error(), false);
  }
}

void Enforcer::SyncBrowserPolicies() {
  // A browser that resolves names over HTTPS never reads the hosts file: while any website is
  // blocked, the browsers are told to use the system's resolver.
  const auto& places = options_.browserPolicies;
  if (places.chromiumFolder.empty() && places.chromeFolder.empty() && places.firefoxFiles.empty()) {
    policiesInSync_ = true;
    return;
  }
  const bool wanted = !activeDomains_.empty();
  // Only the change between no blocked website and at least one matters, so further domains cause
  // no new write.
  if (policiesInSync_ && policiesWritten_ == wanted) return;
  const auto done = wanted ? website::writeBrowserPolicies(options_.browserPolicies)
                           : website::removeBrowserPolicies(options_.browserPolicies);
  policiesInSync_ = done.has_value();
  if (!done) {
    Report(done.error(), true);
    return;
  }
  policiesWritten_ = wanted;
}

bool Enforcer::HasActivePrograms() const { return !activePrograms_.empty(); }

std::unique_ptr<software::ProcessFacility>& Enforcer::FacilityFor(Uid uid) {
  auto& facility = facilities_[uid];
  if (!facility) facility = software::NewUserProcessFacility(uid);
  return facility;
}

software::ProgramIdentities& Enforcer::IdentitiesOf(Uid uid) {
  // Built on the user's first use and kept, so later calls work on the same identities.
  return identities_
      .try_emplace(uid, options_.stateDir / std::to_string(uid) / "program-identities.json")
      .first->second;
}

void Enforcer::RecordIdentities(Uid uid) {
  std::vector<std::string> names;
  for (const auto& entry : lists_[uid].software) names.push_back(entry.key);
  // Not saved, they are still held for this run.
  (void)IdentitiesOf(uid).Record(names);
}

void Enforcer::SyncBlockedPrograms() {
  blockedPrograms_.clear();
  for (const auto& [uid, names] : activePrograms_) {
    blockedPrograms_[uid] = {names, IdentitiesOf(uid).Of(names)};
  }
}

void Enforcer::EndBlockedPrograms() {
  if (activePrograms_.empty()) return;
  for (const auto& [uid, names] : activePrograms_) (void)IdentitiesOf(uid).Refresh();
  // Refreshing can change the identities, so the blocked programs are built again before any
  // process is compared with them.
  SyncBlockedPrograms();
  const auto processes = software::NewSystemProcessFacility();
  const auto listed = processes->List();
  // Without a process list nothing is ended in this pass, and no error is reported.
  if (!listed) return;
  for (const software::ProcessId process : *listed) EndIfBlocked(process);
}

void Enforcer::EndIfBlocked(software::ProcessId process) {
  // Each user's facility ends only a process of that user.
  for (const auto& [uid, blocked] : blockedPrograms_) {
    software::endIfBlocked(*FacilityFor(uid), process, blocked);
  }
}

}  // namespace hushgate::service
