/*
 * Reads, writes and edits the file of a block list. Loading runs from file text through JSON to a
 * DecodedBlockStore, then gives the bare legacy keys a window and saves at once if old date-times
 * were found. Add, Remove and Find each start from a fresh Load, and the first two end in a Save
 * of the whole list. Since no lock is held between that Load and Save, a caller must keep two
 * changes from overlapping.
 */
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
  // The field is left as it was, so the caller must pass it in empty for a missing member to read
  // as empty.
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
  // A null pointer inside a successful result means there is no such list, which callers must tell
  // apart from an error.
  if (value == nullptr || value->is_null()) return nullptr;
  if (!value->is_array()) return Fail(std::string(key) + ": expected an array" + Found(*value));
  return value;
}

// One entry, the times of the older date-time layout turned into times of day.
Expected<Block> DecodeEntry(const BlockStoreFormat& format, const Json& item, bool& legacyTimes) {
  Block block;
  // A null entry is kept as a block with an empty key and no times, not dropped.
  if (item.is_null()) return block;
  if (!item.is_object()) return Fail("entries: expected an object" + Found(item));
  std::string startsAt, endsAt;
  // Pairs each member name with the variable it fills; only the key's name differs between
  // formats. The old date-times go to locals because they have no place in a Block.
  for (auto [key, field] : {std::pair{format.keyMember, &block.key},
                            {std::string_view("startTime"), &block.startTime},
                            {std::string_view("endTime"), &block.endTime},
                            {std::string_view("startsAt"), &startsAt},
                            {std::string_view("endsAt"), &endsAt}}) {
    if (auto read = ReadText(item, key, "entries", *field); !read) {
      return std::unexpected(read.error());
    }
  }
  // Without either date-time the entry is returned exactly as read; its times are not validated
  // here. One of the two is enough to take the older path below.
  if (startsAt.empty() && endsAt.empty()) return block;
  // Shared by all entries of the file and never set back to false, so a single old entry marks the
  // whole store.
  legacyTimes = true;
  DailyWindow window = NormalizeDailyBlockTimes(block.startTime, block.endTime, startsAt, endsAt);
  return Block{std::move(block.key), std::move(window.startTime), std::move(window.endTime)};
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
        // A null key becomes an empty string, as a null entry becomes an empty block.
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
      auto block = DecodeEntry(format, item, store.legacyTimes);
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
  // Adds the store's name once, here, so that the layout code can report just the fault, which
  // stays attached as the inner error.
  if (!store) return FailWrapped("parse " + std::string(format.name), store.error());
  return store;
}

std::string EncodeBlockStore(const BlockStoreFormat& format, std::vector<Block> entries) {
  // Stable, so entries with the same key keep their order and Find, which takes the first, still
  // gives the same one after a save.
  std::ranges::stable_sort(entries, {}, &Block::key);
  Json root = Json::object();
  // An empty list leaves out "entries" altogether, which makes the file a bare empty object.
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

std::vector<Block> MigrateLegacyKeys(std::vector<Block> entries,
                                     const std::vector<std::string>& legacyKeys,
                                     std::string (*canonical)(std::string_view), Moment now) {
  // A window is a pair of wall-clock times, so the end is the start plus sixty minutes on the
  // wall clock. Reading the clock an hour on instead would give start == end (a whole-day block)
  // in the hour that is repeated when the clocks go back.
  const TimeOfDay start = LocalTimeOfDay(now);
  // The modulo carries the end past midnight: 23:30 is 1410 minutes, plus 60 is 1470, which leaves
  // 30, or 00:30.
  const int endMinutes = (start.hour * 60 + start.minute + 60) % (24 * 60);
  const std::string startTime = FormatTimeOfDay(start);
  const std::string endTime = FormatTimeOfDay({endMinutes / 60, endMinutes % 60});
  for (const auto& legacy : legacyKeys) {
    std::string key = canonical(legacy);
    // Looks through the keys added by this loop as well, so two spellings of one legacy key give
    // one block. A key that already has an entry keeps its own window.
    if (std::ranges::none_of(entries, [&](const Block& b) { return b.key == key; })) {
      entries.push_back({std::move(key), startTime, endTime});
    }
  }
  return entries;
}

BlockStore::BlockStore(const BlockKind& kind, std::filesystem::path path, Clock clock)
    : kind_(kind), path_(std::move(path)), clock_(std::move(clock)) {}

Expected<std::vector<Block>> BlockStore::Load() const {
  auto content = ReadStoreFile(path_);
  if (!content) return std::unexpected(content.error());
  // No file is not an error but an empty list, and none is created for it here.
  if (!content->has_value()) return std::vector<Block>{};
  auto decoded = DecodeBlockStore(kind_.file, **content);
  if (!decoded) return std::unexpected(decoded.error());
  std::vector<Block> entries = std::move(decoded->entries);
  if (!decoded->legacyKeys.empty()) {
    // The clock is asked only when there are bare keys to date.
    entries = MigrateLegacyKeys(std::move(entries), decoded->legacyKeys, kind_.canonical, clock_());
  }
  // Legacy date-times are written back at once (with the legacy keys' migration, as any save).
  if (decoded->legacyTimes) {
    // Save gets a copy, as the list is still returned below. If writing fails the load fails too,
    // although the entries were read.
    if (auto saved = Save(entries); !saved) return std::unexpected(saved.error());
  }
  return entries;
}

Status BlockStore::Save(std::vector<Block> entries) const {
  return WriteStoreFile(path_, EncodeBlockStore(kind_.file, std::move(entries)));
}

Status BlockStore::Add(Block block) const {
  // Must come before the comparison below, which is an exact match on the stored spelling.
  block.key = kind_.canonical(block.key);
  auto entries = Load();
  if (!entries) return std::unexpected(entries.error());
  for (const auto& stored : *entries) {
    if (stored.key == block.key) return Fail(block.key + " is already blocked");
  }
  entries->push_back(std::move(block));
  return Save(std::move(*entries));
}

Status BlockStore::Remove(std::string_view key) const {
  const std::string canonical = kind_.canonical(key);
  auto entries = Load();
  if (!entries) return std::unexpected(entries.error());
  // Erasing nothing is reported as an error, and the list is then not saved again.
  if (std::erase_if(*entries, [&](const Block& b) { return b.key == canonical; }) == 0) {
    return Fail(canonical + " is not blocked by Hushgate");
  }
  return Save(std::move(*entries));
}

Expected<std::optional<Block>> BlockStore::Find(std::string_view key) const {
  const std::string canonical = kind_.canonical(key);
  auto entries = Load();
  if (!entries) return std::unexpected(entries.error());
  for (auto& stored : *entries) {
    // Moving out of the entry is fine because the list is this call's own and ends with it.
    if (stored.key == canonical) return std::move(stored);
  }
  return std::nullopt;
}

}  // namespace hushgate::common
