#include <algorithm>

#include "api/common/daily-time.hpp"
#include "debug-log.hpp"
#include "domain.hpp"
#include "seams.hpp"
#include "websites-storage.hpp"

namespace hushgate::website {

blockedWebsiteEntry normalizeWebsiteEntryTimes(const blockedWebsiteEntry& entry) {
  return StoredWebsites::FromStored(
      common::NormalizeStoredBlockTimes(StoredWebsites::ToStored(entry)));
}

common::Expected<std::optional<blockedWebsiteEntry>> findWebsitesStorageEntry(
    std::string_view domain) {
  return StoredWebsites::FromStored(websitesStore().Find(domain));
}

bool isWebsiteEntryBlockedInHosts(common::Moment moment, const blockedWebsiteEntry& entry) {
  const auto normal = normalizeWebsiteEntryTimes(entry);
  return common::IsDailyBlockActive(normal.startTime, normal.endTime, moment);
}

common::Expected<std::vector<std::string>> listActiveWebsitesStorageDomains() {
  auto entries = loadWebsitesStorageEntries();
  if (!entries) return std::unexpected(entries.error());
  const common::Moment moment = now();
  std::vector<std::string> active;
  for (const auto& stored : *entries) {
    const auto entry = normalizeWebsiteEntryTimes(stored);
    const bool blocked = isWebsiteEntryBlockedInHosts(moment, entry);
    debugLog("entry domain=%s startTime=%s endTime=%s activeInHosts=%v now=%s", entry.domain,
             entry.startTime, entry.endTime, blocked, moment);
    if (blocked) active.push_back(entry.domain);
  }
  std::sort(active.begin(), active.end());
  return active;
}

}  // namespace hushgate::website
