#include "websites-storage.hpp"

#include "debug-log.hpp"
#include "domain.hpp"

namespace hushgate::website {

common::BlockStore websitesStore(const Environment& env) {
  return common::BlockStore::InFolder(kWebsiteBlocks, env.storeFolder,
                                      [&env] { return env.Now(); });
}

common::Expected<std::vector<std::string>> listActiveWebsitesStorageDomains(
    const Environment& env) {
  auto entries = websitesStore(env).Load();
  if (!entries) return std::unexpected(entries.error());
  const common::Moment moment = env.Now();
  for (const auto& entry : *entries) {
    debugLog(env, "entry domain=%s startTime=%s endTime=%s activeInHosts=%v now=%s", entry.key,
             entry.startTime, entry.endTime, common::IsBlockActive(entry, moment), moment);
  }
  return common::ActiveKeys(*entries, moment);
}

}  // namespace hushgate::website
