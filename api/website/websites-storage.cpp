#include "websites-storage.hpp"

#include "domain.hpp"
#include "seams.hpp"

namespace hushgate::website {

common::BlockStore websitesStore() { return {common::kWebsiteBlocks, canonicalDomain, now}; }

std::filesystem::path websitesStoragePath() { return websitesStore().path(); }

common::Expected<std::vector<blockedWebsiteEntry>> loadWebsitesStorageEntries() {
  return StoredWebsites::FromStored(websitesStore().Load());
}

common::Expected<std::vector<blockedWebsiteEntry>> listWebsitesStorageEntries() {
  return loadWebsitesStorageEntries();
}

common::Status saveWebsitesStorageEntries(std::vector<blockedWebsiteEntry> entries) {
  return websitesStore().Save(StoredWebsites::ToStored(std::move(entries)));
}

common::Status addWebsitesStorageEntry(std::string_view domain, std::string_view startTime,
                                       std::string_view endTime, std::string_view startsAt,
                                       std::string_view endsAt) {
  return websitesStore().Add({std::string(domain), std::string(startTime), std::string(endTime),
                              std::string(startsAt), std::string(endsAt)});
}

common::Status removeWebsitesStorageDomain(std::string_view domain) {
  return websitesStore().Remove(domain);
}

}  // namespace hushgate::website
