#include "software-storage.hpp"

#include <algorithm>
#include <chrono>

#include "api/common/daily-time.hpp"
#include "api/common/json-store.hpp"
#include "process-name.hpp"
#include "software-schedule.hpp"

namespace hushgate::software {
namespace {

using common::Json;

// A text member: absent or null leaves the field empty; any other type is an error.
common::Status ReadText(const Json& object, std::string_view key, std::string& field) {
  const Json* value = common::FindMember(object, key);
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_string()) return common::Fail(std::string(key) + ": expected a string");
  field = value->get<std::string>();
  return {};
}

// A list member: absent or null is an empty list.
common::Expected<const Json*> ReadList(const Json& object, std::string_view key) {
  const Json* value = common::FindMember(object, key);
  if (value == nullptr || value->is_null()) return nullptr;
  if (!value->is_array()) return common::Fail(std::string(key) + ": expected an array");
  return value;
}

struct softwareStorage {
  std::vector<std::string> processes;
  SoftwareEntries entries;
};

common::Expected<blockedSoftwareEntry> DecodeEntry(const Json& value) {
  blockedSoftwareEntry entry;
  if (value.is_null()) return entry;
  if (!value.is_object()) return common::Fail("entries: expected an object");
  for (auto [key, field] :
       {std::pair{"processName", &entry.processName}, std::pair{"startTime", &entry.startTime},
        std::pair{"endTime", &entry.endTime}, std::pair{"startsAt", &entry.startsAt},
        std::pair{"endsAt", &entry.endsAt}}) {
    if (auto read = ReadText(value, key, *field); !read) {
      return std::unexpected(common::Error("entries." + read.error().message()));
    }
  }
  return entry;
}

common::Expected<softwareStorage> DecodeStorage(std::string_view text) {
  auto document = common::ParseJson(text);
  if (!document) return std::unexpected(document.error());
  softwareStorage storage;
  if (document->is_null()) return storage;
  if (!document->is_object()) return common::Fail("expected an object");

  auto processes = ReadList(*document, "processes");
  if (!processes) return std::unexpected(processes.error());
  if (*processes != nullptr) {
    for (const Json& name : **processes) {
      if (name.is_null()) {
        storage.processes.emplace_back();
      } else if (name.is_string()) {
        storage.processes.push_back(name.get<std::string>());
      } else {
        return common::Fail("processes: expected a string");
      }
    }
  }
  auto entries = ReadList(*document, "entries");
  if (!entries) return std::unexpected(entries.error());
  if (*entries != nullptr) {
    for (const Json& value : **entries) {
      auto entry = DecodeEntry(value);
      if (!entry) return std::unexpected(entry.error());
      storage.entries.push_back(std::move(*entry));
    }
  }
  return storage;
}

std::string EncodeStorage(const SoftwareEntries& entries) {
  Json root = Json::object();
  if (!entries.empty()) {
    Json list = Json::array();
    for (const auto& entry : entries) {
      list.push_back(Json{{"processName", entry.processName},
                          {"startTime", entry.startTime},
                          {"endTime", entry.endTime}});
    }
    root["entries"] = std::move(list);
  }
  return common::FormatStoreJson(root);
}

// Minutes since midnight (0 to 1439) as HH:MM.
std::string FormatMinutes(int minutes) {
  const auto digits = [](int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; };
  return digits(minutes / 60) + ":" + digits(minutes % 60);
}

}  // namespace

std::filesystem::path softwareStoragePath(const Environment& env) {
  return env.storeFolder.empty() ? common::StorePath("blocked-software.json")
                                 : env.storeFolder / "blocked-software.json";
}

common::Expected<SoftwareEntries> loadSoftwareStorageEntries(const Environment& env) {
  auto content = common::ReadStoreFile(softwareStoragePath(env));
  if (!content) return std::unexpected(content.error());
  if (!content->has_value()) return SoftwareEntries{};
  auto storage = DecodeStorage(**content);
  if (!storage) return common::FailWrapped("parse software storage", storage.error());
  SoftwareEntries entries = std::move(storage->entries);
  if (!storage->processes.empty()) {
    entries = migrateLegacySoftwareProcesses(env.Now(), std::move(entries), storage->processes);
  }
  return normalizeSoftwareStorageEntries(env, entries);
}

SoftwareEntries migrateLegacySoftwareProcesses(common::Moment now, SoftwareEntries entries,
                                               const std::vector<std::string>& legacyNames) {
  // Wall-clock arithmetic on the moment itself, so a window that starts just before a clock
  // change still ends one real hour later.
  const std::string start = FormatMinutes(common::MinutesSinceMidnight(now));
  const std::string end = FormatMinutes(common::MinutesSinceMidnight(now + std::chrono::hours(1)));
  for (const auto& legacy : legacyNames) {
    std::string name = canonicalProcessName(legacy);
    const bool stored = std::ranges::any_of(
        entries, [&](const blockedSoftwareEntry& entry) { return entry.processName == name; });
    if (!stored) entries.push_back({std::move(name), start, end, {}, {}});
  }
  return entries;
}

common::Expected<SoftwareEntries> normalizeSoftwareStorageEntries(const Environment& env,
                                                                  const SoftwareEntries& entries) {
  SoftwareEntries normalized;
  normalized.reserve(entries.size());
  bool hadLegacyTimes = false;
  for (const auto& entry : entries) {
    hadLegacyTimes = hadLegacyTimes || !entry.startsAt.empty() || !entry.endsAt.empty();
    normalized.push_back(normalizeSoftwareEntryTimes(entry));
  }
  if (hadLegacyTimes) {
    if (auto saved = saveSoftwareStorageEntries(env, normalized); !saved) {
      return std::unexpected(saved.error());
    }
  }
  return normalized;
}

common::Status saveSoftwareStorageEntries(const Environment& env, SoftwareEntries entries) {
  for (auto& entry : entries) entry = normalizeSoftwareEntryTimes(entry);
  std::ranges::sort(entries, {}, &blockedSoftwareEntry::processName);
  return common::WriteStoreFile(softwareStoragePath(env), EncodeStorage(entries));
}

common::Status addSoftwareStorageEntry(const Environment& env, std::string_view processName,
                                       std::string_view startTime, std::string_view endTime) {
  std::string name = canonicalProcessName(processName);
  auto entries = loadSoftwareStorageEntries(env);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    if (entry.processName == name) return common::Fail(name + " is already blocked");
  }
  entries->push_back({std::move(name), std::string(startTime), std::string(endTime), {}, {}});
  return saveSoftwareStorageEntries(env, std::move(*entries));
}

common::Status removeSoftwareStorageProcess(const Environment& env, std::string_view processName) {
  const std::string name = canonicalProcessName(processName);
  auto entries = loadSoftwareStorageEntries(env);
  if (!entries) return std::unexpected(entries.error());
  if (std::erase_if(*entries, [&](const auto& entry) { return entry.processName == name; }) == 0) {
    return common::Fail(name + " is not blocked by Hushgate");
  }
  return saveSoftwareStorageEntries(env, std::move(*entries));
}

common::Expected<std::optional<blockedSoftwareEntry>> findSoftwareStorageEntry(
    const Environment& env, std::string_view processName) {
  const std::string name = canonicalProcessName(processName);
  auto entries = loadSoftwareStorageEntries(env);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    if (entry.processName == name) return normalizeSoftwareEntryTimes(entry);
  }
  return std::nullopt;
}

}  // namespace hushgate::software
