#pragma once

// blocked-software.json: the software blocks between runs, in the environment's store folder.
// Nothing here locks and nothing is cached; every read goes to the file. Callers that change the
// store hold the store lock (Blocker in blocker.hpp) across load, change and save.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/clock.hpp"
#include "api/common/error.hpp"
#include "environment.hpp"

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

std::filesystem::path softwareStoragePath(const Environment& env);

// The stored entries with their times normalised; a missing file is an empty store.
common::Expected<SoftwareEntries> loadSoftwareStorageEntries(const Environment& env);

// Adds an entry for each bare name of the oldest layout that has none yet, with a window from
// the current minute to one hour later. Writes nothing.
SoftwareEntries migrateLegacySoftwareProcesses(common::Moment now, SoftwareEntries entries,
                                               const std::vector<std::string>& legacyNames);

// Normalises every entry's times; rewrites the file at once when any entry still carried
// legacy date-times.
common::Expected<SoftwareEntries> normalizeSoftwareStorageEntries(const Environment& env,
                                                                  const SoftwareEntries& entries);

// Sorted by process name, legacy fields dropped.
common::Status saveSoftwareStorageEntries(const Environment& env, SoftwareEntries entries);

common::Status addSoftwareStorageEntry(const Environment& env, std::string_view processName,
                                       std::string_view startTime, std::string_view endTime);
// Removes every entry of the name.
common::Status removeSoftwareStorageProcess(const Environment& env, std::string_view processName);
// The first stored entry of the name, or nullopt.
common::Expected<std::optional<blockedSoftwareEntry>> findSoftwareStorageEntry(
    const Environment& env, std::string_view processName);

}  // namespace hushgate::software
