#pragma once

#include <string>
#include <vector>

#include "api/common/clock.hpp"
#include "api/common/error.hpp"
#include "environment.hpp"
#include "software-storage.hpp"

namespace hushgate::software {

// The entry with legacy date-times turned into times of day and the legacy fields cleared.
blockedSoftwareEntry normalizeSoftwareEntryTimes(const blockedSoftwareEntry& entry);

// Whether the entry's daily window holds the moment; unreadable times are never active.
bool isSoftwareEntryActivelyBlocked(common::Moment now, const blockedSoftwareEntry& entry);

// The canonical names blocked now, sorted; a name with two active entries appears twice.
common::Expected<std::vector<std::string>> listActiveSoftwareStorageProcesses(
    const Environment& env);

}  // namespace hushgate::software
