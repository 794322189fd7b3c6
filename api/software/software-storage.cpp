#include "software-storage.hpp"

#include "process-name.hpp"
#include "software-schedule.hpp"

namespace hushgate::software {
common::BlockStore softwareStore() {
  return {common::kSoftwareBlocks, canonicalProcessName, softwareNow};
}

std::filesystem::path softwareStoragePath() { return softwareStore().path(); }

common::Expected<SoftwareEntries> loadSoftwareStorageEntries() {
  return StoredSoftware::FromStored(softwareStore().Load());
}

common::Expected<SoftwareEntries> listSoftwareStorageEntries() {
  return loadSoftwareStorageEntries();
}

common::Status saveSoftwareStorageEntries(SoftwareEntries entries) {
  return softwareStore().Save(StoredSoftware::ToStored(std::move(entries)));
}

common::Status addSoftwareStorageEntry(std::string_view processName, std::string_view startTime,
                                       std::string_view endTime) {
  return softwareStore().Add(
      {std::string(processName), std::string(startTime), std::string(endTime), {}, {}});
}

common::Status removeSoftwareStorageProcess(std::string_view processName) {
  return softwareStore().Remove(processName);
}

common::Expected<std::optional<blockedSoftwareEntry>> findSoftwareStorageEntry(
    std::string_view processName) {
  return StoredSoftware::FromStored(softwareStore().Find(processName));
}

}  // namespace hushgate::software
