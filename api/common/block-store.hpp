#pragma once

// The file of a block list, the same for websites (blocked.json) and programs
// (blocked-software.json); the two differ only in the names below. As written:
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

#include "clock.hpp"
#include "error.hpp"

namespace hushgate::common {

// One stored block: the list's key (a domain, a process name) and its daily window.
struct StoredBlock {
  std::string key;
  std::string startTime;
  std::string endTime;
  std::string startsAt;  // older layout: a full date and time; read, never kept
  std::string endsAt;

  bool operator==(const StoredBlock&) const = default;
};

struct BlockStoreFormat {
  std::string_view name;        // names the store in a parse error: "websites storage"
  std::string_view fileName;    // in the store folder (json-store.hpp)
  std::string_view keyMember;   // an entry's key: "domain"
  std::string_view legacyList;  // the bare keys of the oldest layout: "domains"
};

inline constexpr BlockStoreFormat kWebsiteBlocks{"websites storage", "blocked.json", "domain",
                                                 "domains"};
inline constexpr BlockStoreFormat kSoftwareBlocks{"software storage", "blocked-software.json",
                                                  "processName", "processes"};

struct DecodedBlockStore {
  std::vector<std::string> legacyKeys;
  std::vector<StoredBlock> entries;
};

// Keys match whatever their case, keys the layout lacks are ignored, `null` is an empty store.
// Anything else is "parse <name>: <what is wrong>", the detail attached as the inner error.
Expected<DecodedBlockStore> DecodeBlockStore(const BlockStoreFormat& format,
                                             std::string_view content);
// The file's bytes: times normalised, legacy fields dropped, entries sorted by key.
std::string EncodeBlockStore(const BlockStoreFormat& format, std::vector<StoredBlock> entries);

// The window with legacy date-times turned into times of day and the legacy fields cleared.
StoredBlock NormalizeStoredBlockTimes(StoredBlock block);

// Adds a block for each legacy key (canonicalised) that has none yet, from the moment's local
// minute to sixty minutes after it on the wall clock.
std::vector<StoredBlock> MigrateLegacyKeys(std::vector<StoredBlock> entries,
                                           const std::vector<std::string>& legacyKeys,
                                           std::string (*canonical)(std::string_view), Moment now);

class BlockStore {
 public:
  // canonical turns any spelling of a key into the one it is stored under; the clock dates the
  // migration of the oldest layout.
  BlockStore(BlockStoreFormat format, std::filesystem::path path,
             std::string (*canonical)(std::string_view), Clock clock);

  const std::filesystem::path& path() const { return path_; }

  // The stored blocks with their times normalised and older layouts migrated; a missing file is
  // an empty list. Entries that still carried legacy date-times are written back at once.
  Expected<std::vector<StoredBlock>> Load() const;
  Status Save(std::vector<StoredBlock> entries) const;
  // Refuses a key that is stored already: "<key> is already blocked".
  Status Add(StoredBlock block) const;
  // Removes every entry of the key; "<key> is not blocked by Hushgate" when there is none.
  Status Remove(std::string_view key) const;
  // The first stored entry of the key, times normalised.
  Expected<std::optional<StoredBlock>> Find(std::string_view key) const;

 private:
  // Normalises every entry and writes the file when any carried legacy date-times.
  Expected<std::vector<StoredBlock>> Normalize(std::vector<StoredBlock> entries) const;

  BlockStoreFormat format_;
  std::filesystem::path path_;
  std::string (*canonical_)(std::string_view);
  Clock clock_;
};

// A package's own entry type seen through the store: Entry has the members of StoredBlock, with
// the key under the name `key` points at.
template <class Entry, std::string Entry::*KeyMember>
struct BlockEntries {
  static StoredBlock ToStored(Entry entry) {
    return {std::move(entry.*KeyMember), std::move(entry.startTime), std::move(entry.endTime),
            std::move(entry.startsAt), std::move(entry.endsAt)};
  }
  static Entry FromStored(StoredBlock block) {
    Entry entry;
    entry.*KeyMember = std::move(block.key);
    entry.startTime = std::move(block.startTime);
    entry.endTime = std::move(block.endTime);
    entry.startsAt = std::move(block.startsAt);
    entry.endsAt = std::move(block.endsAt);
    return entry;
  }
  static std::vector<StoredBlock> ToStored(std::vector<Entry> entries) {
    std::vector<StoredBlock> blocks;
    blocks.reserve(entries.size());
    for (auto& entry : entries) blocks.push_back(ToStored(std::move(entry)));
    return blocks;
  }
  static std::vector<Entry> FromStored(std::vector<StoredBlock> blocks) {
    std::vector<Entry> entries;
    entries.reserve(blocks.size());
    for (auto& block : blocks) entries.push_back(FromStored(std::move(block)));
    return entries;
  }
  static Expected<std::vector<Entry>> FromStored(Expected<std::vector<StoredBlock>> blocks) {
    if (!blocks) return std::unexpected(blocks.error());
    return FromStored(std::move(*blocks));
  }
  static Expected<std::optional<Entry>> FromStored(Expected<std::optional<StoredBlock>> block) {
    if (!block) return std::unexpected(block.error());
    if (!block->has_value()) return std::nullopt;
    return FromStored(std::move(**block));
  }
};

}  // namespace hushgate::common
