#pragma once

// What a block list is, the same for websites and programs and for the window and the service:
// a list of Blocks, each a key (a domain, a process name) with its daily window. A BlockKind
// says what is particular to one kind of list: its file (block-store.hpp), how any spelling of
// a key becomes the one it is stored under, and which keys may not be blocked at all. Each
// package defines its own kind (website::kWebsiteBlocks, software::kSoftwareBlocks); everything
// else is here, once.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clock.hpp"
#include "error.hpp"

namespace hushgate::common {

// One block: the list's key and its daily window ("HH:MM" once validated).
struct Block {
  std::string key;
  std::string startTime;
  std::string endTime;

  friend bool operator==(const Block&, const Block&) = default;
  friend auto operator<=>(const Block&, const Block&) = default;
};

// How a block list's file is laid out (block-store.hpp).
struct BlockStoreFormat {
  std::string_view name;        // names the store in a parse error: "websites storage"
  std::string_view fileName;    // in the store folder (json-store.hpp)
  std::string_view keyMember;   // an entry's key: "domain"
  std::string_view legacyList;  // the bare keys of the oldest layout: "domains"
};

inline constexpr BlockStoreFormat kWebsiteBlocksFile{"websites storage", "blocked.json", "domain",
                                                     "domains"};
inline constexpr BlockStoreFormat kSoftwareBlocksFile{"software storage", "blocked-software.json",
                                                      "processName", "processes"};

struct BlockKind {
  BlockStoreFormat file;
  // Any spelling of a key as the one it is stored and matched under; never fails.
  std::string (*canonical)(std::string_view key);
  // Refuses a canonical key no block may name, with the sentence the user sees.
  Status (*checkKey)(std::string_view canonicalKey);
  // Refuses what a list the user sends may not hold although a stored list keeps it (a rule
  // that reads the system now must not cost anyone a list stored before); given the list valid
  // block by block, it reads the system once. Null: every valid block may be sent.
  Status (*checkSent)(const std::vector<Block>& blocks);
};

// The block as it is stored: the key canonical and allowed, then the window valid, its times
// as "HH:MM". The first fault found is the error.
Expected<Block> ValidateBlock(const BlockKind& kind, const Block& block);
// Every block validated in order; the first refusal is the error and nothing is given.
Expected<std::vector<Block>> ValidateBlocks(const BlockKind& kind,
                                            const std::vector<Block>& blocks);
// A list or a block as the user sends it: validated as above, then checked by the kind's
// checkSent.
Expected<std::vector<Block>> ValidateSentBlocks(const BlockKind& kind,
                                                const std::vector<Block>& blocks);
Expected<Block> ValidateSentBlock(const BlockKind& kind, const Block& block);

// A package's record of a block as the front end exchanges it (BlockedWebsite, BlockedSoftware:
// the key, startTime and endTime, in this order) to and from Blocks.
template <class Record>
std::vector<Block> ToBlocks(const std::vector<Record>& records) {
  std::vector<Block> blocks;
  blocks.reserve(records.size());
  for (const auto& [key, startTime, endTime] : records) blocks.push_back({key, startTime, endTime});
  return blocks;
}
template <class Record>
std::vector<Record> FromBlocks(std::vector<Block> blocks) {
  std::vector<Record> records;
  records.reserve(blocks.size());
  for (auto& block : blocks) {
    records.push_back({std::move(block.key), std::move(block.startTime), std::move(block.endTime)});
  }
  return records;
}

// Whether the block's window holds the moment; an unreadable window is never active.
bool IsBlockActive(const Block& block, Moment now);
// The keys active at the moment, sorted; a key with two active blocks is there twice.
std::vector<std::string> ActiveKeys(const std::vector<Block>& blocks, Moment now);

}  // namespace hushgate::common
