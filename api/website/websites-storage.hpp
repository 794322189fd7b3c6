#pragma once

// The stored website blocks, blocked.json in the user's configuration folder. Nothing here takes
// the website lock: the operations call these only while they hold it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/block-store.hpp"
#include "api/common/clock.hpp"
#include "api/common/error.hpp"

namespace hushgate::website {

struct blockedWebsiteEntry {
  std::string domain;
  std::string startTime;
  std::string endTime;
  std::string startsAt;  // older layout: a full date and time; read, never kept
  std::string endsAt;

  bool operator==(const blockedWebsiteEntry&) const = default;
};

using StoredWebsites = common::BlockEntries<blockedWebsiteEntry, &blockedWebsiteEntry::domain>;

std::filesystem::path websitesStoragePath();
// The file at websitesStoragePath() as the package reads and writes it.
common::BlockStore websitesStore();
common::Expected<std::vector<blockedWebsiteEntry>> loadWebsitesStorageEntries();
common::Expected<std::vector<blockedWebsiteEntry>> listWebsitesStorageEntries();
common::Status saveWebsitesStorageEntries(std::vector<blockedWebsiteEntry> entries);
common::Status addWebsitesStorageEntry(std::string_view domain, std::string_view startTime,
                                       std::string_view endTime, std::string_view startsAt,
                                       std::string_view endsAt);
common::Status removeWebsitesStorageDomain(std::string_view domain);

// The schedule side (website-schedule.cpp).

blockedWebsiteEntry normalizeWebsiteEntryTimes(const blockedWebsiteEntry& entry);
// The first stored entry of the domain, times normalised; std::nullopt when there is none.
common::Expected<std::optional<blockedWebsiteEntry>> findWebsitesStorageEntry(
    std::string_view domain);
bool isWebsiteEntryBlockedInHosts(common::Moment moment, const blockedWebsiteEntry& entry);
// Sorted domains active now; one debug line per stored entry.
common::Expected<std::vector<std::string>> listActiveWebsitesStorageDomains();

}  // namespace hushgate::website
