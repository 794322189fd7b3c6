#include "websites-storage.hpp"

#include <algorithm>

#include "api/common/json-store.hpp"
#include "domain.hpp"

namespace hushgate::website {

namespace {

using common::Json;

// A text member; a missing or null member is empty.
common::Expected<std::string> textMember(const Json& object, std::string_view key,
                                         std::string_view where) {
  const Json* value = common::FindMember(object, key);
  if (value == nullptr || value->is_null()) return std::string();
  if (!value->is_string()) {
    return common::Fail(std::string(where) + "." + std::string(key) + ": expected a text, found " +
                        value->type_name());
  }
  return value->get<std::string>();
}

common::Expected<const Json*> arrayMember(const Json& root, std::string_view key) {
  const Json* value = common::FindMember(root, key);
  if (value == nullptr || value->is_null()) return nullptr;
  if (!value->is_array()) {
    return common::Fail(std::string(key) + ": expected an array, found " + value->type_name());
  }
  return value;
}

struct storedLayout {
  std::vector<std::string> domains;
  std::vector<blockedWebsiteEntry> entries;
};

// Keys match whatever their case; keys the layout lacks are ignored; `null` is an empty store.
common::Expected<storedLayout> parseWebsitesStorage(std::string_view content) {
  auto root = common::ParseJson(content);
  if (!root) return std::unexpected(root.error());
  storedLayout layout;
  if (root->is_null()) return layout;
  if (!root->is_object())
    return common::Fail(std::string("expected an object, found ") + root->type_name());
  auto domains = arrayMember(*root, "domains");
  if (!domains) return std::unexpected(domains.error());
  if (*domains != nullptr) {
    for (const Json& domain : **domains) {
      if (domain.is_null()) {
        layout.domains.emplace_back();
      } else if (domain.is_string()) {
        layout.domains.push_back(domain.get<std::string>());
      } else {
        return common::Fail(std::string("domains: expected a text, found ") + domain.type_name());
      }
    }
  }
  auto entries = arrayMember(*root, "entries");
  if (!entries) return std::unexpected(entries.error());
  if (*entries != nullptr) {
    for (const Json& item : **entries) {
      blockedWebsiteEntry entry;
      if (!item.is_null()) {
        if (!item.is_object()) {
          return common::Fail(std::string("entries: expected an object, found ") +
                              item.type_name());
        }
        for (auto [key, field] : {std::pair{"domain", &entry.domain},
                                  {"startTime", &entry.startTime},
                                  {"endTime", &entry.endTime},
                                  {"startsAt", &entry.startsAt},
                                  {"endsAt", &entry.endsAt}}) {
          auto text = textMember(item, key, "entries");
          if (!text) return std::unexpected(text.error());
          *field = std::move(*text);
        }
      }
      layout.entries.push_back(std::move(entry));
    }
  }
  return layout;
}

}  // namespace

std::filesystem::path websitesStoragePath(const Environment& env) {
  return env.storeFolder.empty() ? common::StorePath("blocked.json")
                                 : env.storeFolder / "blocked.json";
}

common::Expected<std::vector<blockedWebsiteEntry>> loadWebsitesStorageEntries(
    const Environment& env) {
  auto content = common::ReadStoreFile(websitesStoragePath(env));
  if (!content) return std::unexpected(content.error());
  if (!content->has_value()) return std::vector<blockedWebsiteEntry>{};
  auto layout = parseWebsitesStorage(**content);
  if (!layout) return common::FailWrapped("parse websites storage", layout.error());
  auto entries = std::move(layout->entries);
  if (!layout->domains.empty()) {
    entries = migrateLegacyWebsiteDomains(env.Now(), std::move(entries), layout->domains);
  }
  return normalizeWebsitesStorageEntries(env, std::move(entries));
}

common::Expected<std::vector<blockedWebsiteEntry>> normalizeWebsitesStorageEntries(
    const Environment& env, std::vector<blockedWebsiteEntry> entries) {
  bool hadLegacyTimes = false;
  for (auto& entry : entries) {
    hadLegacyTimes = hadLegacyTimes || !entry.startsAt.empty() || !entry.endsAt.empty();
    entry = normalizeWebsiteEntryTimes(entry);
  }
  if (hadLegacyTimes) {
    if (auto saved = saveWebsitesStorageEntries(env, entries); !saved) {
      return std::unexpected(saved.error());
    }
  }
  return entries;
}

common::Status saveWebsitesStorageEntries(const Environment& env,
                                          std::vector<blockedWebsiteEntry> entries) {
  for (auto& entry : entries) entry = normalizeWebsiteEntryTimes(entry);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.domain < b.domain; });
  Json root = Json::object();
  if (!entries.empty()) {
    Json list = Json::array();
    for (const auto& entry : entries) {
      list.push_back(Json{
          {"domain", entry.domain}, {"startTime", entry.startTime}, {"endTime", entry.endTime}});
    }
    root["entries"] = std::move(list);
  }
  return common::WriteStoreFile(websitesStoragePath(env), common::FormatStoreJson(root));
}

common::Status addWebsitesStorageEntry(const Environment& env, std::string_view domain,
                                       std::string_view startTime, std::string_view endTime,
                                       std::string_view startsAt, std::string_view endsAt) {
  const std::string canonical = canonicalDomain(domain);
  auto entries = loadWebsitesStorageEntries(env);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    if (entry.domain == canonical) return common::Fail(canonical + " is already blocked");
  }
  entries->push_back({canonical, std::string(startTime), std::string(endTime),
                      std::string(startsAt), std::string(endsAt)});
  return saveWebsitesStorageEntries(env, std::move(*entries));
}

common::Status removeWebsitesStorageDomain(const Environment& env, std::string_view domain) {
  const std::string canonical = canonicalDomain(domain);
  auto entries = loadWebsitesStorageEntries(env);
  if (!entries) return std::unexpected(entries.error());
  if (std::erase_if(*entries, [&](const auto& entry) { return entry.domain == canonical; }) == 0) {
    return common::Fail(canonical + " is not blocked by Hushgate");
  }
  return saveWebsitesStorageEntries(env, std::move(*entries));
}

}  // namespace hushgate::website
