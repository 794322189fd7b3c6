#include "api/common/block-list.hpp"

#include <gtest/gtest.h>

namespace hushgate::common {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Status RefuseForbidden(std::string_view key) {
  if (key == "forbidden") return Fail("forbidden may not be blocked");
  return {};
}

constexpr BlockKind kTestKind{kWebsiteBlocksFile, Lower, RefuseForbidden};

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
  auto list = ValidateBlocks(kTestKind, {{"a", "09:00", "10:00"}, {"forbidden", "09:00", "10:00"}});
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "forbidden may not be blocked");
}

}  // namespace
}  // namespace hushgate::common
