#include <gtest/gtest.h>

#include "api/common/json-store.hpp"
#include "api/common/testing/temp-folder.hpp"

namespace hushgate::common {
namespace {

TEST(StorePath, LivesInTheRoamingApplicationDataFolder) {
  const auto path = StorePath("blocked.json");
  EXPECT_TRUE(path.is_absolute()) << path.string();
  EXPECT_EQ(path.parent_path().filename(), "hushgate");
}

// A user folder such as C:\Users\José: what is saved there is read back.
TEST(StoreFile, ReadsBackUnderAFolderNameOutsideTheCodePage) {
  testing::TempFolder temp;
  const auto path = temp / L"Jos\u00e9 \u0416" / L"hushgate" / L"blocked.json";
  ASSERT_TRUE(WriteStoreFile(path, R"({"entries": []})"));
  auto read = ReadStoreFile(path);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_TRUE(read->has_value()) << "no file";
  EXPECT_EQ(**read, R"({"entries": []})");
}

}  // namespace
}  // namespace hushgate::common
