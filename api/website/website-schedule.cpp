#include <algorithm>
#include <cstdio>

#include "api/common/daily-time.hpp"
#include "debug-log.hpp"
#include "domain.hpp"
#include "websites-storage.hpp"

namespace hushgate::website {

namespace {

std::string timeOfDayText(int minutes) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60 % 24, minutes % 60);
  return text;
}

}  // namespace

std::vector<blockedWebsiteEntry> migrateLegacyWebsiteDomains(
    common::Moment now, std::vector<blockedWebsiteEntry> entries,
    const std::vector<std::string>& legacyDomains) {
  const int minutes = common::MinutesSinceMidnight(now);
  const std::string start = timeOfDayText(minutes);
  const std::string end = timeOfDayText((minutes + 60) % (24 * 60));
  for (const auto& legacy : legacyDomains) {
    std::string domain = canonicalDomain(legacy);
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const auto& entry) { return entry.domain == domain; })) {
      entries.push_back({std::move(domain), start, end, "", ""});
    }
  }
  return entries;
}

blockedWebsiteEntry normalizeWebsiteEntryTimes(const blockedWebsiteEntry& entry) {
  auto window = common::NormalizeDailyBlockTimes(entry.startTime, entry.endTime, entry.startsAt,
                                                 entry.endsAt);
  return {entry.domain, std::move(window.startTime), std::move(window.endTime), "", ""};
}

common::Expected<std::optional<blockedWebsiteEntry>> findWebsitesStorageEntry(
    const Environment& env, std::string_view domain) {
  const std::string canonical = canonicalDomain(domain);
  auto entries = loadWebsitesStorageEntries(env);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    if (entry.domain == canonical) return normalizeWebsiteEntryTimes(entry);
  }
  return std::nullopt;
}

bool isWebsiteEntryBlockedInHosts(common::Moment moment, const blockedWebsiteEntry& entry) {
  const auto normal = normalizeWebsiteEntryTimes(entry);
  return common::IsDailyBlockActive(normal.startTime, normal.endTime, moment);
}

common::Expected<std::vector<std::string>> listActiveWebsitesStorageDomains(
    const Environment& env) {
  auto entries = loadWebsitesStorageEntries(env);
  if (!entries) return std::unexpected(entries.error());
  const common::Moment moment = env.Now();
  std::vector<std::string> active;
  for (const auto& stored : *entries) {
    const auto entry = normalizeWebsiteEntryTimes(stored);
    const bool blocked = isWebsiteEntryBlockedInHosts(moment, entry);
    debugLog(env, "entry domain=%s startTime=%s endTime=%s activeInHosts=%v now=%s", entry.domain,
             entry.startTime, entry.endTime, blocked, moment);
    if (blocked) active.push_back(entry.domain);
  }
  std::sort(active.begin(), active.end());
  return active;
}

}  // namespace hushgate::website
