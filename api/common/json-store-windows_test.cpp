#include <gtest/gtest.h>

#include "api/common/json-store.hpp"

namespace hushgate::common {
namespace {

TEST(StorePath, LivesInTheRoamingApplicationDataFolder) {
  const auto path = StorePath("blocked.json");
  EXPECT_TRUE(path.is_absolute()) << path.string();
  EXPECT_EQ(path.parent_path().filename(), "hushgate");
}

}  // namespace
}  // namespace hushgate::common
