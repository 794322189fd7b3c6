#pragma once

// The file of a block list, the same for websites (blocked.json) and programs
// (blocked-software.json); the two differ only in the names of block-list.hpp. As written:
//
//   {
//     "entries": [
//       {
//         "<key>": "example.com",
//         "startTime": "09:00",
//         "endTime": "17:00"
//       }
//     ]
//   }
//
// sorted by key, `{}` for an empty list (json-store.hpp has the byte-exact rules). Older layouts
// are still read: a bare list of keys without times ("<legacy list>": [...]), and entries whose
// window is a pair of full date-times ("startsAt", "endsAt"). Neither is ever written back.
//
// A BlockStore reads and writes one such file. It takes no lock and caches nothing: every call
// goes to the file, and the package that owns the list serialises its changes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "block-list.hpp"
#include "clock.hpp"
#include "daily-time.hpp"
#include "error.hpp"

namespace hushgate::common {

struct DecodedBlockStore {
  std::vector<std::string> legacyKeys;
  // Times of the older date-time layout already turned into times of day.
  std::vector<Block> entries;
  // Whether any entry carried such date-times: the file is to be written back.
  bool legacyTimes = false;
};

// Keys match whatever their case, keys the layout lacks are ignored, `null` is an empty store.
// Anything else is "parse <name>: <what is wrong>", the detail attached as the inner error.
Expected<DecodedBlockStore> DecodeBlockStore(const BlockStoreFormat& format,
                                             std::string_view content);
// The file's bytes: entries sorted by key.
std::string EncodeBlockStore(const BlockStoreFormat& format, std::vector<Block> entries);

// Adds a block for each legacy key (canonicalised) that has none yet, from the moment's local
// minute to sixty minutes after it on the wall clock.
std::vector<Block> MigrateLegacyKeys(std::vector<Block> entries,
                                     const std::vector<std::string>& legacyKeys,
                                     std::string (*canonical)(std::string_view), Moment now);

class BlockStore {
 public:
  // The kind names the layout and canonicalises keys; the clock dates the migration of the
  // oldest layout.
  BlockStore(const BlockKind& kind, std::filesystem::path path, Clock clock);

  const std::filesystem::path& path() const { return path_; }

  // The stored blocks with older layouts migrated; a missing file is an empty list. Entries that
  // still carried legacy date-times are written back at once.
  Expected<std::vector<Block>> Load() const;
  Status Save(std::vector<Block> entries) const;
  // Refuses a key that is stored already: "<key> is already blocked".
  Status Add(Block block) const;
  // Removes every entry of the key; "<key> is not blocked by Hushgate" when there is none.
  Status Remove(std::string_view key) const;
  // The first stored entry of the key.
  Expected<std::optional<Block>> Find(std::string_view key) const;

 private:
  BlockKind kind_;
  std::filesystem::path path_;
  Clock clock_;
};

// A package's own entry type seen through the store: Entry has the key under the name `key`
// points at, the times and the legacy date-times of the older layout, which are turned into times
// of day on the way in.
template <class Entry, std::string Entry::*KeyMember>
struct BlockEntries {
  static Block ToStored(Entry entry) {
    DailyWindow window =
        NormalizeDailyBlockTimes(entry.startTime, entry.endTime, entry.startsAt, entry.endsAt);
    return {std::move(entry.*KeyMember), std::move(window.startTime), std::move(window.endTime)};
  }
  static Entry FromStored(Block block) {
    Entry entry;
    entry.*KeyMember = std::move(block.key);
    entry.startTime = std::move(block.startTime);
    entry.endTime = std::move(block.endTime);
    return entry;
  }
  static std::vector<Block> ToStored(std::vector<Entry> entries) {
    std::vector<Block> blocks;
    blocks.reserve(entries.size());
    for (auto& entry : entries) blocks.push_back(ToStored(std::move(entry)));
    return blocks;
  }
  static std::vector<Entry> FromStored(std::vector<Block> blocks) {
    std::vector<Entry> entries;
    entries.reserve(blocks.size());
    for (auto& block : blocks) entries.push_back(FromStored(std::move(block)));
    return entries;
  }
  static Expected<std::vector<Entry>> FromStored(Expected<std::vector<Block>> blocks) {
    if (!blocks) return std::unexpected(blocks.error());
    return FromStored(std::move(*blocks));
  }
  static Expected<std::optional<Entry>> FromStored(Expected<std::optional<Block>> block) {
    if (!block) return std::unexpected(block.error());
    if (!block->has_value()) return std::nullopt;
    return FromStored(std::move(**block));
  }
};

}  // namespace hushgate::common
