/*
 * Checks where store files go and which modes and owners written files end up with. Environment
 * variables are set per block, and files are written in a temporary folder.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "api/common/json-store.hpp"
#include "api/common/testing/temp-folder.hpp"

namespace hushgate::common {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(StorePath, FollowsTheConfigurationFolder) {
  {
    // Both variables are set, which shows that XDG_CONFIG_HOME comes before HOME.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(StorePath("blocked.json"), "/x/config/hushgate/blocked.json");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(StorePath("blocked.json"), "/home/u/.config/hushgate/blocked.json");
  }
  {
    // No usable folder: the path is relative to the working folder.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(StorePath("blocked.json"), "hushgate/blocked.json");
  }
}

TEST(StoreFile, ModesOfNewFoldersNewFilesAndRewrittenFiles) {
  // The folder modes depend on the umask, so it is fixed here; 022 leaves 0755 as it is.
  const mode_t oldMask = ::umask(022);
  TempFolder folder;
  const auto path = folder / "a" / "hushgate" / "blocked.json";
  ASSERT_TRUE(WriteStoreFile(path, "{}"));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(folder / "a"), 0755u);
  EXPECT_EQ(ModeOf(path.parent_path()), 0755u);

  // A mode other than 0600 shows that rewriting keeps the file's mode.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteStoreFile(path, "{\n}"));
  EXPECT_EQ(ModeOf(path), 0640u);
  ::umask(oldMask);
}

TEST(ReplaceFileContent, NewFileGetsTheModeGivenExistingKeepsModeAndOwner) {
  TempFolder folder;
  const auto path = folder / "hosts";
  ASSERT_TRUE(ReplaceFileContent(path, "a", 0644));
  EXPECT_EQ(ModeOf(path), 0644u);

  // 0604 differs from the 0644 passed below, so a kept mode can be told from a newly given one.
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  const bool canChown = ::chown(path.c_str(), 4321, 4322) == 0;  // only as root
  ASSERT_TRUE(ReplaceFileContent(path, "b", 0644));
  EXPECT_EQ(ModeOf(path), 0604u);
  // Without the right to change owners there is no foreign owner to keep, and the check is left
  // out.
  if (canChown) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
  }
}

}  // namespace
}  // namespace hushgate::common
