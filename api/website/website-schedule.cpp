/*
 * Works out which stored website blocks are in force: entries are loaded from the store, each
 * one's daily window is judged against the clock, and the domains inside their window come back
 * sorted.
 */
#include <algorithm>

#include "api/common/daily-time.hpp"
#include "debug-log.hpp"
#include "domain.hpp"
#include "websites-storage.hpp"

namespace hushgate::website {

blockedWebsiteEntry normalizeWebsiteEntryTimes(const blockedWebsiteEntry& entry) {
  return StoredWebsites::FromStored(StoredWebsites::ToStored(entry));
}

common::Expected<std::optional<blockedWebsiteEntry>> findWebsitesStorageEntry(
    const Environment& env, std::string_view domain) {
  return StoredWebsites::FromStored(websitesStore(env).Find(domain));
}

bool isWebsiteEntryBlockedInHosts(common::Moment moment, const blockedWebsiteEntry& entry) {
  // Normalized here too, so callers may pass an entry straight from the store.
  const auto normal = normalizeWebsiteEntryTimes(entry);
  return common::IsDailyBlockActive(normal.startTime, normal.endTime, moment);
}

common::Expected<std::vector<std::string>> listActiveWebsitesStorageDomains(
    const Environment& env) {
  auto entries = loadWebsitesStorageEntries(env);
  if (!entries) return std::unexpected(entries.error());
  // Read once before the loop, so a minute that turns during the listing cannot split the entries
  // between two times.
  const common::Moment moment = env.Now();
  std::vector<std::string> active;
  for (const auto& stored : *entries) {
    const auto entry = normalizeWebsiteEntryTimes(stored);
    const bool blocked = isWebsiteEntryBlockedInHosts(moment, entry);
    debugLog(env, "entry domain=%s startTime=%s endTime=%s activeInHosts=%v now=%s", entry.domain,
             entry.startTime, entry.endTime, blocked, moment);
    if (blocked) active.push_back(entry.domain);
  }
  // Makes the result independent of the order in the store.
  std::sort(active.begin(), active.end());
  return active;
}

}  // namespace hushgate::website
