/*
 * Works out which stored blocks hold right now. Each loaded entry has its times normalized and its
 * daily window tested, and the names that pass are sorted. A failed load is handed on as an error,
 * not as an empty list.
 */
#include "software-schedule.hpp"

#include <algorithm>

#include "api/common/daily-time.hpp"

namespace hushgate::software {

blockedSoftwareEntry normalizeSoftwareEntryTimes(const blockedSoftwareEntry& entry) {
  common::DailyWindow window = common::NormalizeDailyBlockTimes(entry.startTime, entry.endTime,
                                                                entry.startsAt, entry.endsAt);
  // The two empty braces clear the legacy date-times.
  return {entry.processName, std::move(window.startTime), std::move(window.endTime), {}, {}};
}

bool isSoftwareEntryActivelyBlocked(common::Moment now, const blockedSoftwareEntry& entry) {
  const blockedSoftwareEntry normalized = normalizeSoftwareEntryTimes(entry);
  return common::IsDailyBlockActive(normalized.startTime, normalized.endTime, now);
}

common::Expected<std::vector<std::string>> listActiveSoftwareStorageProcesses(
    const Environment& env) {
  auto entries = loadSoftwareStorageEntries(env);
  if (!entries) return std::unexpected(entries.error());
  // Read once, so that all entries are judged at the same moment.
  const common::Moment now = env.Now();
  std::vector<std::string> active;
  for (const auto& entry : *entries) {
    if (isSoftwareEntryActivelyBlocked(now, entry)) active.push_back(entry.processName);
  }
  std::ranges::sort(active);
  return active;
}

}  // namespace hushgate::software
