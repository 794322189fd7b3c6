/*
 * Loads, saves and edits the stored software blocks through the shared block store. Each call
 * builds a store for the environment's path and clock, and StoredSoftware converts between stored
 * and software entries. Errors from the store go back to the caller.
 */
#include "software-storage.hpp"

#include "api/common/json-store.hpp"
#include "process-name.hpp"
#include "software-schedule.hpp"

namespace hushgate::software {

std::filesystem::path softwareStoragePath(const Environment& env) {
  const auto fileName = kSoftwareBlocks.file.fileName;
  // An environment without a folder of its own uses the common store path.
  return env.storeFolder.empty() ? common::StorePath(fileName) : env.storeFolder / fileName;
}

common::BlockStore softwareStore(const Environment& env) {
  // The clock callback refers to env, so the returned store must not outlive it.
  return {kSoftwareBlocks, softwareStoragePath(env), [&env] { return env.Now(); }};
}

common::Expected<SoftwareEntries> loadSoftwareStorageEntries(const Environment& env) {
  return StoredSoftware::FromStored(softwareStore(env).Load());
}

common::Status saveSoftwareStorageEntries(const Environment& env, SoftwareEntries entries) {
  return softwareStore(env).Save(StoredSoftware::ToStored(std::move(entries)));
}

common::Status addSoftwareStorageEntry(const Environment& env, std::string_view processName,
                                       std::string_view startTime, std::string_view endTime) {
  // Only name and times are given here; any further fields keep their defaults.
  return softwareStore(env).Add(
      {std::string(processName), std::string(startTime), std::string(endTime)});
}

common::Status removeSoftwareStorageProcess(const Environment& env, std::string_view processName) {
  return softwareStore(env).Remove(processName);
}

common::Expected<std::optional<blockedSoftwareEntry>> findSoftwareStorageEntry(
    const Environment& env, std::string_view processName) {
  return StoredSoftware::FromStored(softwareStore(env).Find(processName));
}

}  // namespace hushgate::software
