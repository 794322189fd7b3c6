/*
 * Checks the validation of blocks against two made-up kinds that share a lower-casing canonical
 * function and one forbidden key. The first kind has no check for sent lists; the second has one
 * that records each list it is given, so the tests can tell both what the check saw and whether it
 * ran at all. That record is a global, and the test that reads it clears it first.
 */
#include "api/common/block-list.hpp"

#include <gtest/gtest.h>

namespace hushgate::common {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, hence the cast through unsigned
  // char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Status RefuseForbidden(std::string_view key) {
  if (key == "forbidden") return Fail("forbidden may not be blocked");
  return {};
}

// The null checkSent is the case ValidateSentBlocks has to step over.
constexpr BlockKind kTestKind{kWebsiteBlocksFile, Lower, RefuseForbidden, nullptr};

// The lists a kind's sent-list check saw; it refuses any list that names "needed".
std::vector<std::vector<Block>> sentLists;
Status RefuseNeeded(const std::vector<Block>& blocks) {
  // Recorded before judging, so a refused list counts as seen too.
  sentLists.push_back(blocks);
  for (const auto& block : blocks) {
    if (block.key == "needed") return Fail("needed cannot be blocked");
  }
  return {};
}
constexpr BlockKind kCheckedKind{kWebsiteBlocksFile, Lower, RefuseForbidden, RefuseNeeded};

// The second case is wrong twice, key and window, and must report the key. In the last, "9:00" is
// padded to "09:00" and so equals the start.
TEST(BlockValidation, TheKeyIsCanonicalAndAllowedBeforeTheWindowIsRead) {
  const struct {
    Block given;
    std::string refusal;  // empty: valid
    Block stored;
  } cases[] = {
      {{"A.example", " 9:05", "17:00"}, "", {"a.example", "09:05", "17:00"}},
      {{"FORBIDDEN", "25:00", "09:00"}, "forbidden may not be blocked", {}},
      {{"a", "24:00", "09:00"}, "invalid start time", {}},
      {{"a", "09:00", "9:00"}, "end time must be different from start time", {}},
  };
  for (const auto& c : cases) {
    auto block = ValidateBlock(kTestKind, c.given);
    if (c.refusal.empty()) {
      ASSERT_TRUE(block) << block.error().message();
      EXPECT_EQ(*block, c.stored);
    } else {
      ASSERT_FALSE(block) << c.given.key;
      EXPECT_EQ(block.error().message(), c.refusal);
    }
  }
  // The first block is valid, yet the refusal of the second leaves no list.
  auto list = ValidateBlocks(kTestKind, {{"a", "09:00", "10:00"}, {"forbidden", "09:00", "10:00"}});
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "forbidden may not be blocked");
}

// A sent list is checked whole, once every block in it is valid, with the keys as stored; a
// stored list is not.
TEST(BlockValidation, ASentListIsCheckedWholeOnceEveryBlockIsValid) {
  sentLists.clear();
  auto refused =
      ValidateSentBlocks(kCheckedKind, {{"a", "09:00", "10:00"}, {"NEEDED", "09:00", "10:00"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "needed cannot be blocked");
  const std::vector<std::vector<Block>> seen = {
      {{"a", "09:00", "10:00"}, {"needed", "09:00", "10:00"}}};
  EXPECT_EQ(sentLists, seen);

  auto invalid = ValidateSentBlock(kCheckedKind, {"needed", "9", "10:00"});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "invalid start time");
  // Still the one list from before: the bad start time ended the call ahead of checkSent.
  EXPECT_EQ(sentLists.size(), 1u);

  // The same key that a sent list may not hold passes here, because ValidateBlocks leaves
  // checkSent alone.
  EXPECT_TRUE(ValidateBlocks(kCheckedKind, {{"needed", "09:00", "10:00"}}));
  auto one = ValidateSentBlock(kCheckedKind, {"B", "9:00", "10:00"});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (Block{"b", "09:00", "10:00"}));
  EXPECT_TRUE(ValidateSentBlocks(kTestKind, {{"needed", "09:00", "10:00"}}));
}

}  // namespace
}  // namespace hushgate::common
