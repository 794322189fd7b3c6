/*
 * Reads and changes the stored website blocks by building a BlockStore for each call and
 * converting between its blocks and this package's entries. No state is kept here between calls,
 * so each one uses the path and clock of the environment it is given.
 */
#include "websites-storage.hpp"

#include "api/common/json-store.hpp"
#include "domain.hpp"

namespace hushgate::website {

std::filesystem::path websitesStoragePath(const Environment& env) {
  const auto fileName = kWebsiteBlocks.file.fileName;
  // An empty storeFolder selects the common store path; otherwise the file sits directly in the
  // given folder.
  return env.storeFolder.empty() ? common::StorePath(fileName) : env.storeFolder / fileName;
}

common::BlockStore websitesStore(const Environment& env) {
  return {kWebsiteBlocks, websitesStoragePath(env), [&env] { return env.Now(); }};
}

common::Expected<std::vector<blockedWebsiteEntry>> loadWebsitesStorageEntries(
    const Environment& env) {
  // The store is a temporary, so its reference to env ends with this statement.
  return StoredWebsites::FromStored(websitesStore(env).Load());
}

common::Status saveWebsitesStorageEntries(const Environment& env,
                                          std::vector<blockedWebsiteEntry> entries) {
  return websitesStore(env).Save(StoredWebsites::ToStored(std::move(entries)));
}

common::Status addWebsitesStorageEntry(const Environment& env, std::string_view domain,
                                       std::string_view startTime, std::string_view endTime,
                                       std::string_view startsAt, std::string_view endsAt) {
  return websitesStore(env).Add(
      StoredWebsites::ToStored({std::string(domain), std::string(startTime), std::string(endTime),
                                std::string(startsAt), std::string(endsAt)}));
}

common::Status removeWebsitesStorageDomain(const Environment& env, std::string_view domain) {
  return websitesStore(env).Remove(domain);
}

}  // namespace hushgate::website
