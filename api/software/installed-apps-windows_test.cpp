// The Start-menu listing, run for real through powershell.exe. Under Wine that is a stub that
// prints nothing and exits 0; without it on PATH the program is missing, as on a machine without
// PowerShell.

#include <gtest/gtest.h>

#include "api/common/testing/temp-folder.hpp"
#include "api/common/testing/windows-system.hpp"
#include "installed-apps.hpp"
#include "process-name.hpp"

namespace hushgate::software {
namespace {

TEST(StartMenuCatalogueTest, RunsTheListingScriptAndCleansItsRows) {
  auto rows = ListInstalled();
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  // The stub's empty output is an empty list, not an error.
  if (common::testing::UnderWine()) {
    EXPECT_TRUE(rows->empty());
  }
  for (const auto& row : *rows) {
    EXPECT_FALSE(row.name.empty());
    EXPECT_EQ(row.processName, canonicalProcessName(row.processName));
  }
}

TEST(StartMenuCatalogueTest, MissingPowerShellIsAnError) {
  common::testing::ScopedEnv path("PATH", common::testing::PathWithout("powershell.exe"));
  auto rows = ListInstalled();
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().message().starts_with("list installed software: "))
      << rows.error().message();
}

}  // namespace
}  // namespace hushgate::software
