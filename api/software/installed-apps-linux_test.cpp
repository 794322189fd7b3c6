// The catalogue built from menu entries in folders the test lays out itself.

#include <gtest/gtest.h>

#include <stdlib.h>

#include "api/common/testing/temp-folder.hpp"
#include "installed-apps.hpp"
#include "test-fixture.hpp"

namespace hushgate::software {
namespace {

namespace fs = std::filesystem;
using common::testing::ScopedEnv;
using testing::WriteFile;

// A scratch folder whose path does not carry the product's name, which the catalogue skips.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable string;
    // afterwards it holds the path of the folder just created.
    std::string pattern = (fs::temp_directory_path() / "menus-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The length of 8 covers the PNG signature exactly. The catalogue checks nothing beyond that
// signature, so the bytes after it need not form a real image.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "icon-bytes";

// Points the data folders and PATH at a scratch tree, so menu entries, theme icons and bare
// program names are looked up only there. Entries with an absolute Exec path still reach the real
// machine.
class MenuEntriesTest : public ::testing::Test {
 protected:
  // The folder "none" is never created: a listed data folder that does not exist must be passed
  // over without an error.
  MenuEntriesTest()
      : system_("XDG_DATA_DIRS", (root_ / "system").string() + ":" + (root_ / "none").string()),
        user_("XDG_DATA_HOME", (root_ / "user").string()),
        path_("PATH", (root_ / "bin").string()) {
    Program("editor");
    Program("real-tool");
    fs::create_symlink(root_ / "bin" / "real-tool", root_ / "bin" / "tool");
    Program("hushgate");
    WriteFile(root_ / "system/icons/hicolor/48x48/apps/editor.png", kPng);
    // Lies outside every icon theme and pixmaps folder, so only an Icon value giving its absolute
    // path can find it.
    WriteFile(root_ / "icons/tool.svg", "<svg/>");
  }

  // The lookup accepts only a regular file with execute permission, hence the permissions call.
  // The script is never run; its name and location are all that count.
  void Program(const std::string& name) {
    WriteFile(root_ / "bin" / name, "#!/bin/sh\n");
    fs::permissions(root_ / "bin" / name, fs::perms::owner_all);
  }
  void Entry(const std::string& where, const std::string& content) {
    WriteFile(root_ / where, content);
  }
  // Kept out of the constructor so that tests can start from a tree with no menu entries. Except
  // for the first two and the last, each entry must be dropped, each for a different reason.
  void LayOutMenus() {
    Entry("system/applications/editor.desktop",
          "# comment\n[Desktop Entry]\nType=Application\nName=Text Editor\n"
          "Exec=\"editor\" --new %F\nIcon=editor\n"
          "[Desktop Action new]\nName=Not this one\nExec=other\n");
    // The subfolder checks that the search is recursive. LANG=C is passed over as an assignment,
    // and "tool" is then followed through its link to real-tool.
    Entry("system/applications/sub/tool.desktop",
          "[Desktop Entry]\nType=Application\nName=Tool\nExec=env LANG=C tool %U\nIcon=" +
              (root_ / "icons/tool.svg").string() + "\n");
    Entry("system/applications/hidden.desktop",
          "[Desktop Entry]\nType=Application\nName=Hidden\nExec=/bin/true\nNoDisplay=true\n");
    Entry("system/applications/gone.desktop",
          "[Desktop Entry]\nType=Application\nName=Gone\nExec=/bin/true\nHidden=true\n");
    Entry("system/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Web\nURL=x\n");
    Entry("system/applications/self.desktop",
          "[Desktop Entry]\nType=Application\nName=Blocker\nExec=hushgate\n");
    Entry("system/applications/missing.desktop",
          "[Desktop Entry]\nType=Application\nName=Missing\nExec=not-installed-here\n");
    // The explicit length keeps the leading NUL; built from the bare literal, the string would be
    // empty. With no [Desktop Entry] group, the file yields no entry.
    Entry("system/applications/garbage.desktop", std::string("\0\xff\xfe junk", 9));
    Entry("system/applications/empty-exec.desktop",
          "[Desktop Entry]\nType=Application\nName=Nothing\nExec=\n");
    // Resolves to the same editor.exe as the system's entry. System folders are read first, so
    // this later one is dropped as a duplicate.
    Entry("user/applications/editor-again.desktop",
          "[Desktop Entry]\nType=Application\nName=My Editor\nExec=" +
              (root_ / "bin/editor").string() + "\n");
    Entry("user/applications/sleeper.desktop",
          "[Desktop Entry]\nType=Application\nName=  \nExec=/bin/sleep 5\n");
  }

  // Must stay declared before the environment members: members are initialised in declaration
  // order, and their values are built from this path.
  ScratchFolder root_;
  ScopedEnv system_, user_, path_;
};

TEST_F(MenuEntriesTest, ListsEachInstalledProgramOnceUnderItsRunningName) {
  LayOutMenus();
  auto rows = listInstalledSoftware();
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  // The all-users entry wins over the user's for the same program; a nameless entry is named
  // after its program; links are followed to the file that actually runs.
  EXPECT_EQ(*rows, (std::vector<InstalledSoftware>{
                       {"sleep", "sleep.exe", ""},
                       {"Text Editor", "editor.exe", encodeBase64(kPng)},
                       {"Tool", "real-tool.exe", ""},
                   }));
}

TEST_F(MenuEntriesTest, NonPngIconsGoThroughTheRenderer) {
  LayOutMenus();
  std::vector<std::string> asked;
  auto rows = listInstalledSoftware([&](const std::string& path, int size) {
    // Only the SVG may arrive here; the editor's icon already starts with the PNG signature and is
    // encoded as it is.
    asked.push_back(path);
    EXPECT_GT(size, 0);
    return kPng;
  });
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(asked, std::vector<std::string>{(root_ / "icons/tool.svg").string()});
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[2].iconBase64, encodeBase64(kPng));
}

// Only a program of its own can be blocked by name: an entry is listed under the program it
// runs, never under a shell, an interpreter or a launcher that would stand for many programs.
TEST_F(MenuEntriesTest, ListsTheProgramAnEntryRunsNotAShellOrLauncherAroundIt) {
  // Written as "sh" but running as "dash": the program's kind is checked under both names.
  Program("dash");
  fs::create_symlink(root_ / "bin" / "dash", root_ / "bin" / "sh");
  // Trailing digits and dots are stripped before the comparison, so both "python3.11" and
  // "python3" count as "python".
  Program("python3.11");
  fs::create_symlink(root_ / "bin" / "python3.11", root_ / "bin" / "python3");
  Program("flatpak");
  Program("gtk-launch");
  Program("snap");
  fs::create_directories(root_ / "snap");
  // Both links resolve to the launcher "snap", so the name as written is the only thing telling
  // the two programs apart.
  fs::create_symlink(root_ / "bin" / "snap", root_ / "snap" / "chat");
  fs::create_symlink(root_ / "bin" / "snap", root_ / "snap" / "mail");
  const std::string snaps = (root_ / "snap").string();
  // In "env -u SESSION_MANAGER LANG=C editor %F", -u also consumes the word after it and LANG=C is
  // an assignment, so the program is the fifth word, editor. The -S case lists nothing because
  // that option would make the program's words out of another word.
  const struct {
    std::string exec;
    std::vector<std::string> listed;  // the process names, in name order
  } cases[] = {
      {"sh -c \"editor --new\"", {}},
      {"/bin/sh -c editor", {}},
      {"env LANG=C python3 /opt/app/main.py", {}},
      {"python3.11 -m app", {}},
      {"env -u SESSION_MANAGER LANG=C editor %F", {"editor.exe"}},
      {"env -i -- tool", {"real-tool.exe"}},
      {"env -S \"editor --new\"", {}},
      {"env", {}},
      {"flatpak run --branch=stable --command=Game org.example.Game @@u %U @@", {"game.exe"}},
      {"flatpak run --command game-two org.example.Game", {"game-two.exe"}},
      {"flatpak run org.example.Other", {}},
      {"gtk-launch org.example.App", {}},
      {"env BAMF_DESKTOP_FILE_HINT=x " + snaps + "/chat %U", {"chat.exe"}},
      {snaps + "/mail", {"mail.exe"}},
  };
  for (const auto& c : cases) {
    // Leaves one entry per case, so a row can come only from the Exec line under test. The last
    // case's entry, mail, stays on disk and is used after the loop.
    fs::remove_all(root_ / "system/applications");
    Entry("system/applications/entry.desktop",
          "[Desktop Entry]\nType=Application\nName=Entry\nExec=" + c.exec + "\n");
    auto rows = listInstalledSoftware();
    ASSERT_TRUE(rows.has_value()) << c.exec;
    std::vector<std::string> listed;
    for (const auto& row : *rows) listed.push_back(row.processName);
    EXPECT_EQ(listed, c.listed) << c.exec;
  }

  // Two programs of one launcher stay two rows.
  Entry("system/applications/chat.desktop",
        "[Desktop Entry]\nType=Application\nName=Chat\nExec=" + snaps + "/chat\n");
  auto rows = listInstalledSoftware();
  ASSERT_TRUE(rows.has_value());
  // Duplicates are judged by process name, not by resolved file; otherwise chat and mail, both
  // links to snap, would merge into one row.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].processName, "chat.exe");
  EXPECT_EQ((*rows)[1].processName, "mail.exe");
}

// No data folder has an "applications" folder here; failing to open one ends that folder's search
// and is not reported as an error.
TEST_F(MenuEntriesTest, NoMenusIsAnEmptyList) {
  auto rows = listInstalledSoftware();
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
}

}  // namespace
}  // namespace hushgate::software
