// The Start-menu listing, run for real through powershell.exe.

#include <gtest/gtest.h>

#include "installed-apps.hpp"
#include "process-name.hpp"

namespace hushgate::software {
namespace {

TEST(StartMenuCatalogueTest, RunsTheListingScriptAndCleansItsRows) {
  auto rows = ListInstalled();
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  for (const auto& row : *rows) {
    EXPECT_FALSE(row.name.empty());
    EXPECT_EQ(row.processName, canonicalProcessName(row.processName));
  }
}

}  // namespace
}  // namespace hushgate::software
