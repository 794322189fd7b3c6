// The Windows hosts facility for real: the path from SystemRoot, ReplaceFileW, powershell.exe
// and ipconfig as the system has them (under Wine: its stub PowerShell and its ipconfig).

#include <windows.h>

#include <optional>

#include "api/common/testing/windows-system.hpp"
#include "api/website/hosts.hpp"
#include "api/website/test-fixture.hpp"

namespace hushgate::website {
namespace {

constexpr std::string_view kApprovalRequired =
    "hosts update requires administrator approval — accept the UAC prompt or run Hushgate as "
    "administrator";

using common::testing::PathWithout;
using common::testing::UnderWine;

class HostsWindowsTest : public WebsiteTest {
 protected:
  ~HostsWindowsTest() override {
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
  }

  // Keeps the hosts file open without letting it be replaced. Windows then refuses the direct
  // write with "access denied", as it does for a user without rights; Wine, run as root here,
  // honours no other refusal.
  void HoldHostsOpen() {
    held_ = CreateFileW(hostsPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        0, nullptr);
    ASSERT_NE(held_, INVALID_HANDLE_VALUE);
  }

  bool Logged(std::string_view text) {
    for (const auto& line : TakeLog()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  HANDLE held_ = INVALID_HANDLE_VALUE;
};

TEST_F(HostsWindowsTest, PathComesFromSystemRoot) {
  env_.hostsPath.clear();
  const struct {
    std::optional<std::string> root;
    std::string path;
  } cases[] = {
      {"D:\\Win", "D:\\Win\\System32\\drivers\\etc\\hosts"},
      {"", "C:\\Windows\\System32\\drivers\\etc\\hosts"},
      {std::nullopt, "C:\\Windows\\System32\\drivers\\etc\\hosts"},
  };
  for (const auto& c : cases) {
    common::testing::ScopedEnv root("SystemRoot", c.root);
    EXPECT_EQ(env_.HostsFile().string(), c.path) << c.root.value_or("(unset)");
  }
}

TEST_F(HostsWindowsTest, DirectWriteReplacesTheFileAndFlushes) {
  ASSERT_TRUE(applyHostsBlocklist(env_, {"example.com"}));
  EXPECT_TRUE(hosts().starts_with(std::string(kUserHosts) + "# hushgate-start\n")) << hosts();
  EXPECT_EQ(flushes_, 1);
  EXPECT_TRUE(Logged("write hosts: direct write succeeded"));
  // The replacement leaves nothing beside the hosts file.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    EXPECT_TRUE(entry.path().filename() == "hosts" || entry.is_directory()) << entry.path();
  }
}

// Held open by a program that lets others read and write it but not replace it: no new file
// can take its place, yet the file itself can be written, so no approval is needed.
TEST_F(HostsWindowsTest, DirectWriteThatCannotReplaceWritesInPlace) {
  held_ = CreateFileW(hostsPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held_, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(applyHostsBlocklist(env_, {"example.com"}));
  EXPECT_TRUE(hosts().starts_with(std::string(kUserHosts) + "# hushgate-start\n")) << hosts();
  EXPECT_TRUE(hosts().ends_with("# hushgate-end\n")) << hosts();
  EXPECT_TRUE(Logged("write hosts: direct write succeeded"));
}

TEST_F(HostsWindowsTest, RefusedDirectWriteIsAPermissionError) {
  HoldHostsOpen();
  auto written = writeHostsFileDirect(hostsPath(), "new");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().Is(common::ErrorKind::PermissionDenied)) << written.error().message();
  EXPECT_EQ(hosts(), kUserHosts);
}

// Both ways the elevated write can go wrong on a machine: no PowerShell to start, or one that
// reports success without copying (Wine's stub). Either way the user is asked for approval, the
// hosts file is as it was and the temporary files are gone.
TEST_F(HostsWindowsTest, ElevatedWriteThatCopiesNothingNeedsApproval) {
  HoldHostsOpen();
  const struct {
    std::string what;
    std::optional<std::string> path;
    std::string reason;
  } cases[] = {
      {"powershell.exe missing", PathWithout("powershell.exe"), "start powershell.exe"},
      {"stub powershell.exe", std::nullopt, "does not hold the new content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<common::testing::ScopedEnv> path;
    if (c.path) path.emplace("PATH", *c.path);
    auto applied = applyHostsBlocklist(env_, {"example.com"});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), kApprovalRequired);
    EXPECT_EQ(hosts(), kUserHosts);
    EXPECT_EQ(TemporaryFiles(), 0u);
    EXPECT_EQ(flushes_, 0);
    auto log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("write hosts: elevation failed"), std::string::npos) << log.back();
    EXPECT_NE(log.back().find(c.reason), std::string::npos) << log.back();
  }
}

// Wine's ipconfig does not know /flushdns and says so with exit status 1; Windows flushes.
TEST_F(HostsWindowsTest, FlushRunsIpconfigAndAFailedFlushIsReported) {
  env_.flushDns = nullptr;
  auto written = writeHostsFile(env_, hostsPath(), "new\n");
  EXPECT_EQ(hosts(), "new\n");
  if (UnderWine()) {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "exit status 1");
  } else {
    EXPECT_TRUE(written) << written.error().message();
  }
}

}  // namespace
}  // namespace hushgate::website
