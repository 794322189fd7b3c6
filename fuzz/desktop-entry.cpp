// A menu entry (.desktop file) as the catalogue reads it: any bytes give a catalogue, with or
// without the entry, never a crash. The entry's program may be one of two on PATH, one of them
// through a link, and its icon may be one in the theme.

#include <unistd.h>

#include <cstdlib>

#include "api/software/installed-apps.hpp"
#include "fuzz/fuzz-support.hpp"

namespace {

using namespace hushgate;
namespace fs = std::filesystem;

fs::path EntryFile() { return fuzz::ScratchFolder() / "data" / "applications" / "entry.desktop"; }

void MakeProgram(const fs::path& path) {
  fuzz::WriteFile(path, "#!/bin/sh\n");
  fs::permissions(path, fs::perms::owner_all);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path root = fuzz::ScratchFolder();
  fs::create_directories(root / "data" / "applications");
  fs::create_directories(root / "data" / "icons" / "hicolor" / "48x48" / "apps");
  fs::create_directories(root / "home");
  fs::create_directories(root / "bin");
  MakeProgram(root / "bin" / "editor");
  MakeProgram(root / "bin" / "viewer");
  fs::create_symlink("viewer", root / "bin" / "view");
  fuzz::WriteFile(root / "data" / "icons" / "hicolor" / "48x48" / "apps" / "editor.png",
                  "\x89PNG\r\n\x1a\n");
  setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
  setenv("PATH", (root / "bin").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(EntryFile(), fuzz::Text(data, size));
  auto rows = software::listInstalledSoftware();
  fuzz::Check(rows.has_value(), "the catalogue lists even with a broken entry");
  fuzz::Check(rows->size() <= 1, "one entry gives at most one program");
  for (const auto& row : *rows) fuzz::Check(!row.name.empty(), "a listed program has a name");
  return 0;
}
