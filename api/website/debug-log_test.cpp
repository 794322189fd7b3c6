#include "api/website/debug-log.hpp"

#include "api/website/test-fixture.hpp"

namespace hushgate::website {
namespace {

TEST(DebugLog, FillsPlaceholdersInOrder) {
  EXPECT_EQ(log::format("a=%s n=%d ok=%v err=%v list=%v 100%%",
                        {log::text("x"), log::text(size_t{42}), log::text(true),
                         log::text(common::Error("boom")),
                         log::text(std::vector<std::string>{"a.com", "b.com"})}),
            "a=x n=42 ok=true err=boom list=[a.com b.com] 100%");
  EXPECT_EQ(log::text(std::vector<std::string>{}), "[]");
  EXPECT_EQ(log::format("%s %s", {"only"}), "only %!s(MISSING)");
}

TEST(DebugLog, MomentsCarryTheLocalOffset) {
  const auto moment = common::testing::UtcMoment(10, 0);
  struct Case {
    std::string zone;
    std::string text;
  };
  const Case cases[] = {
      {"UTC0", "2024-03-15T10:00:00Z"},
      {"IST-5:30", "2024-03-15T15:30:00+05:30"},
      {"EST5", "2024-03-15T05:00:00-05:00"},
  };
  for (const auto& c : cases) {
    common::testing::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(log::text(moment), c.text);
  }
}

}  // namespace
}  // namespace hushgate::website
