// Identities of real files, and the record a block keeps of them, in folders the tests lay out.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "api/common/testing/temp-folder.hpp"
#include "program-identity.hpp"
#include "test-fixture.hpp"

namespace hushgate::software {
namespace {

namespace fs = std::filesystem;
using common::testing::ScopedEnv;
using common::testing::TempFolder;
using testing::ReadFile;
using testing::WriteFile;

// A 64-bit ELF header and nothing else: a program file without a build-id, its content
// varied by the filler so that files of one size differ.
std::string ElfWithoutBuildId(char filler) {
  std::string file =
      "\x7f"
      "ELF\x02\x01\x01";
  file.resize(64, '\0');
  file[54] = 56;  // program header size; no program headers
  return file + std::string(100, filler);
}

void WriteProgram(const fs::path& path, std::string_view content) {
  WriteFile(path, content);
  fs::permissions(path, fs::perms(0755));
}

TEST(ProgramFileTest, TheSameFileUnderAnyNameHasOneIdentityAndAScriptHasNone) {
  TempFolder folder;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  fs::copy_file(self, folder / "copy");
  fs::create_hard_link(folder / "copy", folder / "link");

  const auto original = readProgramFile(self);
  ASSERT_TRUE(original.has_value());
  EXPECT_TRUE(original->identity.starts_with("build-id:")) << original->identity;
  // The loader it asks for, itself identified.
  EXPECT_FALSE(original->loaderIdentity.empty());
  EXPECT_EQ(original->file, self.string());
  for (const char* name : {"copy", "link"}) {
    SCOPED_TRACE(name);
    const auto other = readProgramFile(folder / name);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->identity, original->identity);
    EXPECT_EQ(other->loaderIdentity, original->loaderIdentity);
  }

  WriteProgram(folder / "plain-a", ElfWithoutBuildId('a'));
  WriteProgram(folder / "plain-a-copy", ElfWithoutBuildId('a'));
  WriteProgram(folder / "plain-b", ElfWithoutBuildId('b'));
  const auto a = readProgramFile(folder / "plain-a");
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->identity.starts_with("sha256:164:")) << a->identity;
  EXPECT_EQ(a->loaderIdentity, "");
  EXPECT_EQ(readProgramFile(folder / "plain-a-copy")->identity, a->identity);
  EXPECT_NE(readProgramFile(folder / "plain-b")->identity, a->identity);

  WriteProgram(folder / "script", "#!/bin/sh\nexec sleep 60\n");
  EXPECT_FALSE(readProgramFile(folder / "script").has_value());
  EXPECT_FALSE(readProgramFile(folder / "missing").has_value());
  EXPECT_FALSE(readProgramFile(folder.path()).has_value());
}

// A block's record on a machine whose PATH and menus are folders of the test.
class ProgramIdentitiesTest : public ::testing::Test {
 protected:
  ProgramIdentitiesTest()
      : path_("PATH", (folder_ / "bin").string() + ":" + (folder_ / "more-bin").string()),
        dataDirs_("XDG_DATA_DIRS", (folder_ / "share").string()),
        dataHome_("XDG_DATA_HOME", (folder_ / "home").string()) {
    fs::create_directories(folder_ / "bin");
    fs::create_directories(folder_ / "more-bin");
  }
  fs::path Store() const { return folder_ / "store" / "program-identities.json"; }
  static std::set<std::string> Identities(const ProgramIdentities& identities,
                                          const std::string& name) {
    std::set<std::string> found;
    for (const auto& [identity, blocked] : identities.Of({name}).programs) {
      EXPECT_EQ(blocked, name);
      found.insert(identity);
    }
    return found;
  }

  TempFolder folder_;
  ScopedEnv path_, dataDirs_, dataHome_;
};

TEST_F(ProgramIdentitiesTest, ANameMeansItsFilesOnPathAndInMenusLinksFollowed) {
  WriteProgram(folder_ / "opt" / "tool-1.2", ElfWithoutBuildId('t'));
  fs::create_symlink(folder_ / "opt" / "tool-1.2", folder_ / "bin" / "Tool");
  WriteProgram(folder_ / "opt" / "viewer", ElfWithoutBuildId('v'));
  WriteFile(folder_ / "share" / "applications" / "viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" +
                (folder_ / "opt" / "viewer").string() + " %U\n");
  // Programs that run others never carry a block: a shell under the blocked name is not one of
  // its files, and a script, which runs as its interpreter, has no identity to record.
  fs::create_symlink("/bin/sh", folder_ / "more-bin" / "tool");
  WriteProgram(folder_ / "more-bin" / "viewer", "#!/bin/sh\nexec true\n");

  EXPECT_EQ(programFilesNamed("tool.exe"),
            std::vector<fs::path>{fs::canonical(folder_ / "opt" / "tool-1.2")});
  EXPECT_EQ(programFilesNamed("viewer.exe"),
            (std::vector<fs::path>{fs::canonical(folder_ / "more-bin" / "viewer"),
                                   fs::canonical(folder_ / "opt" / "viewer")}));
  EXPECT_TRUE(programFilesNamed("absent.exe").empty());

  ProgramIdentities identities(Store());
  ASSERT_TRUE(identities.Record({"tool.exe", "viewer.exe"}));
  EXPECT_EQ(Identities(identities, "tool.exe"),
            std::set<std::string>{readProgramFile(folder_ / "opt" / "tool-1.2")->identity});
  EXPECT_EQ(Identities(identities, "viewer.exe").size(), 1u);
  EXPECT_TRUE(identities.Of({}).empty());
}

TEST_F(ProgramIdentitiesTest, IdentitiesOutliveTheOriginalsNameAndAddUpgrades) {
  const fs::path program = folder_ / "bin" / "tool";
  WriteProgram(program, ElfWithoutBuildId('1'));
  const std::string first = readProgramFile(program)->identity;
  {
    ProgramIdentities identities(Store());
    ASSERT_TRUE(identities.Record({"tool.exe"}));
  }
  ASSERT_TRUE(fs::exists(Store()));

  // Renamed away, and the service restarted: the record on disk still counts.
  fs::rename(program, folder_ / "bin" / "renamed");
  ProgramIdentities identities(Store());
  ASSERT_TRUE(identities.Record({"tool.exe"}));
  EXPECT_EQ(Identities(identities, "tool.exe"), std::set<std::string>{first});

  // An upgrade replaces the file: its new identity joins the old, which still names copies
  // made before.
  WriteProgram(folder_ / "bin" / "tool.new", ElfWithoutBuildId('2'));
  fs::rename(folder_ / "bin" / "tool.new", program);
  ASSERT_TRUE(identities.Record({"tool.exe"}));
  const std::string second = readProgramFile(program)->identity;
  WriteProgram(folder_ / "bin" / "tool.new", ElfWithoutBuildId('3'));
  // The change time moves in steps of the file system's clock.
  for (int i = 0;
       i < 100 && fileChangeTime(folder_ / "bin" / "tool.new") == readProgramFile(program)->changed;
       ++i) {
    usleep(10'000);
    WriteProgram(folder_ / "bin" / "tool.new", ElfWithoutBuildId('3'));
  }
  fs::rename(folder_ / "bin" / "tool.new", program);
  ASSERT_TRUE(identities.Refresh());
  const std::string third = readProgramFile(program)->identity;
  EXPECT_EQ(Identities(identities, "tool.exe"), (std::set<std::string>{first, second, third}));
  EXPECT_EQ(Identities(ProgramIdentities(Store()), "tool.exe"),
            (std::set<std::string>{first, second, third}));

  // Unblocked: forgotten.
  ASSERT_TRUE(identities.Record({}));
  EXPECT_TRUE(identities.Of({"tool.exe"}).empty());
  EXPECT_EQ(ReadFile(Store()), "{}");
}

TEST_F(ProgramIdentitiesTest, AnUnreadableRecordIsStartedAfresh) {
  WriteFile(Store(), "{\"tool.exe\": [{\"file\": 7, \"changed\": \"x\"}], \"other\": 3");
  WriteProgram(folder_ / "bin" / "tool", ElfWithoutBuildId('1'));
  ProgramIdentities identities(Store());
  EXPECT_TRUE(identities.Of({"tool.exe"}).empty());
  ASSERT_TRUE(identities.Record({"tool.exe"}));
  EXPECT_EQ(Identities(identities, "tool.exe").size(), 1u);
}

}  // namespace
}  // namespace hushgate::software
