#pragma once

// blocked-software.json: the software blocks between runs. Nothing here locks and nothing is
// cached; every read goes to the file. Callers that change the store hold the store lock
// (software-scheduler.hpp) across load, change and save.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/block-store.hpp"
#include "api/common/error.hpp"

namespace hushgate::software {

// One stored block. startsAt/endsAt come only from files of an older layout: read, migrated
// into the times of day, never written.
struct blockedSoftwareEntry {
  std::string processName;
  std::string startTime;
  std::string endTime;
  std::string startsAt;
  std::string endsAt;

  bool operator==(const blockedSoftwareEntry&) const = default;
};

using SoftwareEntries = std::vector<blockedSoftwareEntry>;
using StoredSoftware =
    common::BlockEntries<blockedSoftwareEntry, &blockedSoftwareEntry::processName>;

std::filesystem::path softwareStoragePath();
// The file at softwareStoragePath() as the package reads and writes it.
common::BlockStore softwareStore();

// The stored entries with their times normalised; a missing file is an empty store.
common::Expected<SoftwareEntries> loadSoftwareStorageEntries();
common::Expected<SoftwareEntries> listSoftwareStorageEntries();

// Sorted by process name, legacy fields dropped.
common::Status saveSoftwareStorageEntries(SoftwareEntries entries);

common::Status addSoftwareStorageEntry(std::string_view processName, std::string_view startTime,
                                       std::string_view endTime);
// Removes every entry of the name.
common::Status removeSoftwareStorageProcess(std::string_view processName);
// The first stored entry of the name, or nullopt.
common::Expected<std::optional<blockedSoftwareEntry>> findSoftwareStorageEntry(
    std::string_view processName);

}  // namespace hushgate::software
