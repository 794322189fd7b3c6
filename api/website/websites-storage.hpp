#pragma once

// The stored website blocks, blocked.json in the store folder. Nothing here takes the website
// lock: the operations call these only while they hold it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/clock.hpp"
#include "api/common/error.hpp"
#include "environment.hpp"

namespace hushgate::website {

struct blockedWebsiteEntry {
  std::string domain;
  std::string startTime;
  std::string endTime;
  std::string startsAt;  // older layout: a full date and time; read, never kept
  std::string endsAt;

  bool operator==(const blockedWebsiteEntry&) const = default;
};

// blocked.json in the environment's store folder.
std::filesystem::path websitesStoragePath(const Environment& env);
common::Expected<std::vector<blockedWebsiteEntry>> loadWebsitesStorageEntries(
    const Environment& env);
common::Expected<std::vector<blockedWebsiteEntry>> normalizeWebsitesStorageEntries(
    const Environment& env, std::vector<blockedWebsiteEntry> entries);
common::Status saveWebsitesStorageEntries(const Environment& env,
                                          std::vector<blockedWebsiteEntry> entries);
common::Status addWebsitesStorageEntry(const Environment& env, std::string_view domain,
                                       std::string_view startTime, std::string_view endTime,
                                       std::string_view startsAt, std::string_view endsAt);
common::Status removeWebsitesStorageDomain(const Environment& env, std::string_view domain);

// The schedule side (website-schedule.cpp).

// The oldest layout kept bare domains: each becomes a block from now until an hour from now.
std::vector<blockedWebsiteEntry> migrateLegacyWebsiteDomains(
    common::Moment now, std::vector<blockedWebsiteEntry> entries,
    const std::vector<std::string>& legacyDomains);
blockedWebsiteEntry normalizeWebsiteEntryTimes(const blockedWebsiteEntry& entry);
// The first stored entry of the domain, times normalised; std::nullopt when there is none.
common::Expected<std::optional<blockedWebsiteEntry>> findWebsitesStorageEntry(
    const Environment& env, std::string_view domain);
bool isWebsiteEntryBlockedInHosts(common::Moment moment, const blockedWebsiteEntry& entry);
// Sorted domains active now; one debug line per stored entry.
common::Expected<std::vector<std::string>> listActiveWebsitesStorageDomains(const Environment& env);

}  // namespace hushgate::website
