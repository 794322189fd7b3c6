/*
 * Checks the listing's text handling without starting PowerShell: output strings and rows are fed
 * straight to the parser, the filter and the encoder, and the script is examined only as text. The
 * cases therefore give the same results on every platform.
 */
#include "installed-apps.hpp"

#include <gtest/gtest.h>

#include "api/common/command-line.hpp"

namespace hushgate::software {
namespace {

using Rows = std::vector<InstalledSoftware>;

// The last case passes through every stage: keys in other capitals are found, the unknown "x" is
// ignored, missing icons stay empty, "a" becomes "a.exe", and Alpha moves ahead of beta.
TEST(InstalledSoftwareOutputTest, ReadsArraysSingleObjectsAndNothing) {
  const struct {
    const char* output;
    Rows rows;
  } cases[] = {
      {"", {}},
      {" \r\n", {}},
      {"null\r\n", {}},
      {"[]", {}},
      {R"({"name":"Notes","processName":"notes.exe","iconBase64":"iVBO"})",
       {{"Notes", "notes.exe", "iVBO"}}},
      {R"([{"name":"beta","processName":"B.EXE"},{"NAME":"Alpha","PROCESSNAME":"a","x":1}])",
       {{"Alpha", "a.exe", ""}, {"beta", "b.exe", ""}}},
  };
  for (const auto& c : cases) {
    auto rows = installedSoftwareFromOutput(c.output);
    ASSERT_TRUE(rows.has_value()) << c.output << ": " << rows.error().message();
    EXPECT_EQ(*rows, c.rows) << c.output;
  }
}

// Covers both kinds of failure: "not json" and the cut-off array fail in the JSON parser, while
// the other three are valid JSON of the wrong shape. Callers see one prefix for both, with the
// cause kept as the inner error.
TEST(InstalledSoftwareOutputTest, MalformedOutputIsAParseError) {
  for (const char* output : {"not json", "[1, 2]", R"({"name": 5})", "\"text\"", "[{\"name\":"}) {
    auto rows = parseInstalledSoftwareJSON(output);
    ASSERT_FALSE(rows.has_value()) << output;
    EXPECT_TRUE(rows.error().message().starts_with("parse installed software: ")) << output;
    EXPECT_NE(rows.error().inner(), nullptr);
  }
}

// "Zed again" is dropped because its process equals the canonical form of the first row's path,
// and the first row's icon "z" survives. By plain byte order "Beta Tools" would come before
// "alpha"; the lower-cased key puts it after "beta".
TEST(InstalledSoftwareFilterTest, TrimsDropsRepeatsAndSortsIgnoringCase) {
  auto rows = filterInstalledSoftware({
      {"  Zed Editor ", "C:\\Apps\\Zed.EXE", "z"},
      {"   ", "blank.exe", ""},
      {"beta", "beta.exe", ""},
      {"Zed again", "zed.exe", "other"},
      {"alpha", "alpha", ""},
      {"Beta Tools", "tools.exe", ""},
  });
  EXPECT_EQ(rows, (Rows{{"alpha", "alpha.exe", ""},
                        {"beta", "beta.exe", ""},
                        {"Beta Tools", "tools.exe", ""},
                        {"Zed Editor", "zed.exe", "z"}}));
  EXPECT_TRUE(filterInstalledSoftware({{" ", "a.exe", ""}}).empty());
}

TEST(InstalledSoftwareScriptTest, RunsAsOneArgumentThatSurvivesTheCommandLine) {
  const auto arguments = installedSoftwareArguments();
  ASSERT_EQ(arguments.size(), 5u);
  EXPECT_EQ(arguments[0], "-NoProfile");
  EXPECT_EQ(arguments[1], "-ExecutionPolicy");
  EXPECT_EQ(arguments[2], "Bypass");
  EXPECT_EQ(arguments[3], "-Command");
  EXPECT_EQ(arguments[4], installedSoftwareScript());
  // The raw string literal starts and ends with a line break, and both must reach PowerShell
  // unchanged inside the one argument.
  EXPECT_TRUE(installedSoftwareScript().starts_with('\n'));
  EXPECT_TRUE(installedSoftwareScript().ends_with('\n'));
  // Without double quotes the script needs no escaping beyond the outer pair.
  EXPECT_EQ(installedSoftwareScript().find('"'), std::string_view::npos);
  EXPECT_EQ(common::WindowsCommandLine({"-Command", std::string(installedSoftwareScript())}),
            "-Command \"" + std::string(installedSoftwareScript()) + "\"");
}

// Its output is read as UTF-8; the console's own code page would garble names such as "Café".
TEST(InstalledSoftwareScriptTest, WritesItsOutputInUtf8) {
  const std::string_view script = installedSoftwareScript();
  const auto encoding =
      script.find("[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false\n");
  ASSERT_NE(encoding, std::string_view::npos);
  // The encoding has to be set before anything is written, so its position in the script is
  // checked as well as its presence.
  EXPECT_LT(encoding, script.find("ConvertTo-Json"));
}

// The lengths cover no remainder, one and two bytes left over, and a full group followed by one
// byte. "\x89PNG" also has a byte above 0x7F, which a signed char would spoil.
TEST(InstalledSoftwareIconTest, Base64) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\x89PNG", "iVBORw=="}};
  for (const auto& c : cases) EXPECT_EQ(encodeBase64(c.bytes), c.text);
}

}  // namespace
}  // namespace hushgate::software
