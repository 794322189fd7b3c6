/*
 * Turns blocks as given into blocks as stored, and tells which of them hold at a moment. One block
 * passes through the kind's spelling, its key rule and the window check; the list form repeats
 * that per block, and the sent forms then show the finished list to the kind's own check. Nothing
 * is kept between calls.
 */
#include "block-list.hpp"

#include <algorithm>

#include "daily-time.hpp"

namespace hushgate::common {

Expected<Block> ValidateBlock(const BlockKind& kind, const Block& block) {
  std::string key = kind.canonical(block.key);
  // The key is judged first, so a block wrong in both key and window reports the key.
  if (Status allowed = kind.checkKey(key); !allowed) return std::unexpected(allowed.error());
  auto window = ValidateDailyBlockWindow(block.startTime, block.endTime);
  if (!window) return std::unexpected(window.error());
  return Block{std::move(key), std::move(window->startTime), std::move(window->endTime)};
}

Expected<std::vector<Block>> ValidateBlocks(const BlockKind& kind,
                                            const std::vector<Block>& blocks) {
  std::vector<Block> valid;
  valid.reserve(blocks.size());
  for (const auto& block : blocks) {
    auto checked = ValidateBlock(kind, block);
    if (!checked) return std::unexpected(checked.error());
    valid.push_back(std::move(*checked));
  }
  return valid;
}

Expected<std::vector<Block>> ValidateSentBlocks(const BlockKind& kind,
                                                const std::vector<Block>& blocks) {
  auto valid = ValidateBlocks(kind, blocks);
  // checkSent may be null, and it sees canonical keys, not the spellings sent.
  if (valid && kind.checkSent) {
    if (Status sendable = kind.checkSent(*valid); !sendable) {
      return std::unexpected(sendable.error());
    }
  }
  return valid;
}

Expected<Block> ValidateSentBlock(const BlockKind& kind, const Block& block) {
  auto valid = ValidateSentBlocks(kind, {block});
  if (!valid) return std::unexpected(valid.error());
  // One block in gives one block out, so front() exists whenever valid holds a value.
  return std::move(valid->front());
}

bool IsBlockActive(const Block& block, Moment now) {
  return IsDailyBlockActive(block.startTime, block.endTime, now);
}

std::vector<std::string> ActiveKeys(const std::vector<Block>& blocks, Moment now) {
  std::vector<std::string> active;
  for (const auto& block : blocks) {
    if (IsBlockActive(block, now)) active.push_back(block.key);
  }
  std::ranges::sort(active);
  return active;
}

}  // namespace hushgate::common
