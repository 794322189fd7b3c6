/*
 * Pins the canonical form of program names, since a changed result would no longer match keys
 * already stored under the old form.
 */
#include "process-name.hpp"

#include <gtest/gtest.h>

namespace hushgate::software {
namespace {

// Blanks are trimmed before the folder is cut off, not after, so " spaced" keeps its leading
// blank. Both separators count on every platform: "mixed/path\Name" is cut at the last of either
// kind. An existing extension such as ".bin" is kept, with no ".exe" added.
TEST(ProcessNameTest, CanonicalNames) {
  const struct {
    const char* input;
    const char* canonical;
  } cases[] = {
      {"  Chrome \t", "chrome.exe"},
      {R"(C:\Program Files\Foo\Foo.EXE)", "foo.exe"},
      {"/usr/local/bin/tool", "tool.exe"},
      {"my.app", "my.app"},
      {"tool.bin", "tool.bin"},
      {"Setup.EXE", "setup.exe"},
      {R"(C:\Tools\)", ".exe"},
      {R"(C:\Tools\ spaced)", " spaced.exe"},
      {"mixed/path\\Name", "name.exe"},
      {"\xC3\x84PFEL.EXE", "\xC3\xA4pfel.exe"},                                      // Ä
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB1.exe"},  // ΣΟΦΑ
      {"\xE2\x80\x83Gap\xE3\x80\x80", "gap.exe"},  // Unicode blanks around
      {"Bad\xFF.Bin", "bad\xFF.bin"},              // a stray byte is kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicalProcessName(c.input), c.canonical) << c.input;
  }
}

TEST(ProcessNameTest, NormalizeRejectsOnlyBlankInput) {
  for (const char* blank : {"", "   ", "\t\n"}) {
    auto name = NormalizeProcessName(blank);
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().message(), "enter a process name");
  }
  // Not blank, though no file name is left, so it is accepted.
  EXPECT_EQ(NormalizeProcessName(R"(C:\Tools\)").value(), ".exe");
  EXPECT_EQ(NormalizeProcessName(" Notepad ").value(), "notepad.exe");
}

}  // namespace
}  // namespace hushgate::software
