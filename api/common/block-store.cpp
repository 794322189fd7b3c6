#include "block-store.hpp"

#include <algorithm>

#include "daily-time.hpp"
#include "json-store.hpp"

namespace hushgate::common {
namespace {

std::string Found(const Json& value) { return std::string(", found ") + value.type_name(); }

// A text member; a missing or null member is empty.
Status ReadText(const Json& object, std::string_view key, std::string_view where,
                std::string& field) {
  const Json* value = FindMember(object, key);
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_string()) {
    return Fail(std::string(where) + "." + std::string(key) + ": expected a text" + Found(*value));
  }
  field = value->get<std::string>();
  return {};
}

// An array member; a missing or null member is none.
Expected<const Json*> ReadArray(const Json& object, std::string_view key) {
  const Json* value = FindMember(object, key);
  if (value == nullptr || value->is_null()) return nullptr;
  if (!value->is_array()) return Fail(std::string(key) + ": expected an array" + Found(*value));
  return value;
}

Expected<StoredBlock> DecodeEntry(const BlockStoreFormat& format, const Json& item) {
  StoredBlock block;
  if (item.is_null()) return block;
  if (!item.is_object()) return Fail("entries: expected an object" + Found(item));
  for (auto [key, field] : {std::pair{format.keyMember, &block.key},
                            {std::string_view("startTime"), &block.startTime},
                            {std::string_view("endTime"), &block.endTime},
                            {std::string_view("startsAt"), &block.startsAt},
                            {std::string_view("endsAt"), &block.endsAt}}) {
    if (auto read = ReadText(item, key, "entries", *field); !read) {
      return std::unexpected(read.error());
    }
  }
  return block;
}

Expected<DecodedBlockStore> DecodeLayout(const BlockStoreFormat& format, std::string_view content) {
  auto root = ParseJson(content);
  if (!root) return std::unexpected(root.error());
  DecodedBlockStore store;
  if (root->is_null()) return store;
  if (!root->is_object()) return Fail("expected an object" + Found(*root));

  auto legacy = ReadArray(*root, format.legacyList);
  if (!legacy) return std::unexpected(legacy.error());
  if (*legacy != nullptr) {
    for (const Json& key : **legacy) {
      if (key.is_null()) {
        store.legacyKeys.emplace_back();
      } else if (key.is_string()) {
        store.legacyKeys.push_back(key.get<std::string>());
      } else {
        return Fail(std::string(format.legacyList) + ": expected a text" + Found(key));
      }
    }
  }
  auto entries = ReadArray(*root, "entries");
  if (!entries) return std::unexpected(entries.error());
  if (*entries != nullptr) {
    for (const Json& item : **entries) {
      auto block = DecodeEntry(format, item);
      if (!block) return std::unexpected(block.error());
      store.entries.push_back(std::move(*block));
    }
  }
  return store;
}

}  // namespace

Expected<DecodedBlockStore> DecodeBlockStore(const BlockStoreFormat& format,
                                             std::string_view content) {
  auto store = DecodeLayout(format, content);
  if (!store) return FailWrapped("parse " + std::string(format.name), store.error());
  return store;
}

std::string EncodeBlockStore(const BlockStoreFormat& format, std::vector<StoredBlock> entries) {
  for (auto& block : entries) block = NormalizeStoredBlockTimes(std::move(block));
  std::ranges::stable_sort(entries, {}, &StoredBlock::key);
  Json root = Json::object();
  if (!entries.empty()) {
    Json list = Json::array();
    for (const auto& block : entries) {
      Json item = Json::object();
      item[std::string(format.keyMember)] = block.key;
      item["startTime"] = block.startTime;
      item["endTime"] = block.endTime;
      list.push_back(std::move(item));
    }
    root["entries"] = std::move(list);
  }
  return FormatStoreJson(root);
}

StoredBlock NormalizeStoredBlockTimes(StoredBlock block) {
  DailyWindow window =
      NormalizeDailyBlockTimes(block.startTime, block.endTime, block.startsAt, block.endsAt);
  return {std::move(block.key), std::move(window.startTime), std::move(window.endTime), {}, {}};
}

std::vector<StoredBlock> MigrateLegacyKeys(std::vector<StoredBlock> entries,
                                           const std::vector<std::string>& legacyKeys,
                                           std::string (*canonical)(std::string_view), Moment now) {
  // A window is a pair of wall-clock times, so the end is the start plus sixty minutes on the
  // wall clock. Reading the clock an hour on instead would give start == end (a whole-day block)
  // in the hour that is repeated when the clocks go back.
  const TimeOfDay start = LocalTimeOfDay(now);
  const int endMinutes = (start.hour * 60 + start.minute + 60) % (24 * 60);
  const std::string startTime = FormatTimeOfDay(start);
  const std::string endTime = FormatTimeOfDay({endMinutes / 60, endMinutes % 60});
  for (const auto& legacy : legacyKeys) {
    std::string key = canonical(legacy);
    if (std::ranges::none_of(entries, [&](const StoredBlock& b) { return b.key == key; })) {
      entries.push_back({std::move(key), startTime, endTime, {}, {}});
    }
  }
  return entries;
}

BlockStore::BlockStore(BlockStoreFormat format, std::filesystem::path path,
                       std::string (*canonical)(std::string_view), Clock clock)
    : format_(format), path_(std::move(path)), canonical_(canonical), clock_(std::move(clock)) {}

BlockStore::BlockStore(BlockStoreFormat format, std::string (*canonical)(std::string_view),
                       Clock clock)
    : BlockStore(format, StorePath(format.fileName), canonical, std::move(clock)) {}

Expected<std::vector<StoredBlock>> BlockStore::Load() const {
  auto content = ReadStoreFile(path_);
  if (!content) return std::unexpected(content.error());
  if (!content->has_value()) return std::vector<StoredBlock>{};
  auto decoded = DecodeBlockStore(format_, **content);
  if (!decoded) return std::unexpected(decoded.error());
  std::vector<StoredBlock> entries = std::move(decoded->entries);
  if (!decoded->legacyKeys.empty()) {
    entries = MigrateLegacyKeys(std::move(entries), decoded->legacyKeys, canonical_, clock_());
  }
  return Normalize(std::move(entries));
}

Expected<std::vector<StoredBlock>> BlockStore::Normalize(std::vector<StoredBlock> entries) const {
  bool hadLegacyTimes = false;
  for (auto& block : entries) {
    hadLegacyTimes = hadLegacyTimes || !block.startsAt.empty() || !block.endsAt.empty();
    block = NormalizeStoredBlockTimes(std::move(block));
  }
  if (hadLegacyTimes) {
    if (auto saved = Save(entries); !saved) return std::unexpected(saved.error());
  }
  return entries;
}

Status BlockStore::Save(std::vector<StoredBlock> entries) const {
  return WriteStoreFile(path_, EncodeBlockStore(format_, std::move(entries)));
}

Status BlockStore::Add(StoredBlock block) const {
  block.key = canonical_(block.key);
  auto entries = Load();
  if (!entries) return std::unexpected(entries.error());
  for (const auto& stored : *entries) {
    if (stored.key == block.key) return Fail(block.key + " is already blocked");
  }
  entries->push_back(std::move(block));
  return Save(std::move(*entries));
}

Status BlockStore::Remove(std::string_view key) const {
  const std::string canonical = canonical_(key);
  auto entries = Load();
  if (!entries) return std::unexpected(entries.error());
  if (std::erase_if(*entries, [&](const StoredBlock& b) { return b.key == canonical; }) == 0) {
    return Fail(canonical + " is not blocked by Hushgate");
  }
  return Save(std::move(*entries));
}

Expected<std::optional<StoredBlock>> BlockStore::Find(std::string_view key) const {
  const std::string canonical = canonical_(key);
  auto entries = Load();
  if (!entries) return std::unexpected(entries.error());
  for (auto& stored : *entries) {
    if (stored.key == canonical) return NormalizeStoredBlockTimes(std::move(stored));
  }
  return std::nullopt;
}

}  // namespace hushgate::common
