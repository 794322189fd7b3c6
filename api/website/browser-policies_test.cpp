/*
 * Exercises writing and removing the browser policies on real files under a temporary root,
 * through the two public functions only. The fixture builds the folder layout and points each
 * location, the state file included, into that root. The tests put files in place, call Write and
 * Remove in some order, and compare the exact bytes, modes and presence of what is left. The state
 * file carries what one call did over to the next, so a Remove undoes only what an earlier Write
 * recorded, apart from the Chromium and Chrome files, which are also found by name.
 */
#include "api/website/browser-policies.hpp"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "api/common/testing/temp-folder.hpp"

namespace hushgate::website {
namespace {

namespace fs = std::filesystem;

// A missing file gives std::nullopt and an empty one an empty string, so a single comparison
// covers both presence and bytes.
std::optional<std::string> Content(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

// Truncates in place and follows links. It makes no folders: with the parent missing the stream
// fails silently and nothing is written.
void Put(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The mask drops the file type bits and keeps the permission bits with setuid, setgid and sticky.
// If stat fails, the zeroed struct gives 0, which no expected mode here equals.
int Mode(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return static_cast<int>(info.st_mode & 07777);
}

// Tells a file left alone from one replaced by a new file with the same bytes, which comparing
// contents cannot.
ino_t Inode(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

// Our preferences member, as it follows our DNSOverHTTPS in a file.
#define OUR_FIREFOX_PREFERENCES                          \
  "    \"Preferences\": {\n"                             \
  "      \"network.dnsCacheExpiration\": {\n"            \
  "        \"Value\": 0,\n"                              \
  "        \"Status\": \"locked\"\n"                     \
  "      },\n"                                           \
  "      \"network.dnsCacheExpirationGracePeriod\": {\n" \
  "        \"Value\": 0,\n"                              \
  "        \"Status\": \"locked\"\n"                     \
  "      }\n"                                            \
  "    }\n"

// Compared byte for byte, so the member order and the two-space indentation matter: a change to
// our policy members or to the JSON formatting has to be repeated here.
constexpr std::string_view kOurFirefoxFile =
    "{\n"
    "  \"policies\": {\n"
    "    \"DNSOverHTTPS\": {\n"
    "      \"Enabled\": false,\n"
    "      \"Locked\": true\n"
    "    },\n" OUR_FIREFOX_PREFERENCES
    "  }\n"
    "}\n";

// A system root in a temporary folder: /etc exists, Chromium and Chrome have no policy folders
// yet, Firefox is installed under firefox/ and, Debian's way, under firefox-esr/ with its
// distribution folder a link into share/. A restrictive umask shows that what the browsers read
// does not depend on the caller's.
class BrowserPolicies : public ::testing::Test {
 protected:
  // The umask belongs to the whole process. Under 077 a plain create gives 0700 for folders and
  // 0600 for files, so the 0755 and 0644 expected below must be set explicitly by the code under
  // test.
  BrowserPolicies() : umask_(::umask(077)) {
    fs::create_directories(root_ / "etc");
    fs::create_directories(root_ / "firefox" / "distribution");
    fs::create_directories(root_ / "share" / "firefox-esr" / "distribution");
    fs::create_directories(root_ / "firefox-esr");
    // A relative target is resolved from the folder holding the link, here firefox-esr/, so it
    // leads to share/firefox-esr/distribution under the same root.
    fs::create_directory_symlink("../share/firefox-esr/distribution",
                                 root_ / "firefox-esr" / "distribution");
    locations_.chromiumFolder = root_ / "etc" / "chromium" / "policies" / "managed";
    locations_.chromeFolder = root_ / "etc" / "opt" / "chrome" / "policies" / "managed";
    locations_.firefoxFiles = {firefox(), firefoxEsr(),
                               root_ / "absent-firefox" / "distribution" / "policies.json"};
    locations_.stateFile = root_ / "var" / "lib" / "hushgate" / "browser-policies.json";
  }
  ~BrowserPolicies() override { ::umask(umask_); }

  fs::path firefox() const { return root_ / "firefox" / "distribution" / "policies.json"; }
  fs::path firefoxEsr() const { return root_ / "firefox-esr" / "distribution" / "policies.json"; }
  fs::path chromium() const { return locations_.chromiumFolder / kChromiumPolicyFileName; }
  fs::path chrome() const { return locations_.chromeFolder / kChromiumPolicyFileName; }

  common::Status Write() { return writeBrowserPolicies(locations_); }
  common::Status Remove() { return removeBrowserPolicies(locations_); }

  common::testing::TempFolder root_;
  BrowserPolicyLocations locations_;

 private:
  // Declared after root_, so the temporary folder is constructed before the umask changes.
  mode_t umask_;
};

TEST_F(BrowserPolicies, ChromiumPoliciesComeAndGoWithTheFoldersMadeForThem) {
  // The administrator's own Chromium policy folder, with a policy of theirs.
  fs::create_directories(locations_.chromiumFolder);
  Put(locations_.chromiumFolder / "admin.json", R"({"HomepageLocation": "https://example.org"})");

  ASSERT_TRUE(Write());
  for (const auto& file : {chromium(), chrome()}) {
    EXPECT_EQ(Content(file), "{\n  \"DnsOverHttpsMode\": \"off\"\n}\n") << file;
    EXPECT_EQ(Mode(file), 0644) << file;
  }
  // Climbs from managed through policies and chrome to opt, the four folders that Write had to
  // create. It stops at etc, which the fixture made.
  for (fs::path f = locations_.chromeFolder; f != root_ / "etc"; f = f.parent_path()) {
    EXPECT_EQ(Mode(f), 0755) << f;
  }
  // A browser installed into a location without a distribution folder gets nothing.
  EXPECT_FALSE(fs::exists(root_ / "absent-firefox"));

  // A second pass changes nothing.
  const auto stateBefore = Content(locations_.stateFile);
  const auto inode = Inode(chrome());
  ASSERT_TRUE(Write());
  EXPECT_EQ(Content(locations_.stateFile), stateBefore);
  EXPECT_EQ(Inode(chrome()), inode);

  ASSERT_TRUE(Remove());
  EXPECT_FALSE(fs::exists(chromium()));
  EXPECT_EQ(Content(locations_.chromiumFolder / "admin.json"),
            R"({"HomepageLocation": "https://example.org"})");
  // opt can only go once chrome, policies and managed inside it are gone, so this also shows that
  // the folders are removed deepest first.
  EXPECT_FALSE(fs::exists(root_ / "etc" / "opt"));
  EXPECT_TRUE(fs::exists(root_ / "etc"));
  EXPECT_FALSE(fs::exists(locations_.stateFile));
  ASSERT_TRUE(Remove());  // nothing left to remove is no error
}

// Only the Chromium and Chrome files are checked: their names are fixed, while undoing the folders
// and the Firefox files depends on the record.
TEST_F(BrowserPolicies, RemovesOurChromiumFilesEvenWithoutTheRecord) {
  ASSERT_TRUE(Write());
  fs::remove(locations_.stateFile);
  ASSERT_TRUE(Remove());
  EXPECT_FALSE(fs::exists(chromium()));
  EXPECT_FALSE(fs::exists(chrome()));
}

TEST_F(BrowserPolicies, FirefoxPolicyIsMergedAndTakenBackByteForByte) {
  struct Case {
    std::string name;
    std::optional<std::string> before;   // std::nullopt: no file
    std::optional<std::string> written;  // std::nullopt: left as it was
  };
  // Members already in the file keep their place and missing ones are appended, which is why
  // ProviderURL ends up between Enabled and Locked. A plain value such as 600 is replaced by our
  // object and comes back from the recorded original.
  const Case cases[] = {
      {"no file", std::nullopt, std::string(kOurFirefoxFile)},
      {"empty object", "{}", std::string(kOurFirefoxFile)},
      {"other policies in the administrator's layout",
       "{\"policies\":{\"DisableAppUpdate\":true,\n\"Homepage\":{\"URL\":\"https://a.example\"}}}",
       "{\n"
       "  \"policies\": {\n"
       "    \"DisableAppUpdate\": true,\n"
       "    \"Homepage\": {\n"
       "      \"URL\": \"https://a.example\"\n"
       "    },\n"
       "    \"DNSOverHTTPS\": {\n"
       "      \"Enabled\": false,\n"
       "      \"Locked\": true\n"
       "    },\n" OUR_FIREFOX_PREFERENCES "  }\n"
       "}\n"},
      {"the administrator's own DNS over HTTPS",
       R"({"policies": {"DNSOverHTTPS": {"Enabled": true, "ProviderURL": "https://doh.example/q"}}})",
       "{\n"
       "  \"policies\": {\n"
       "    \"DNSOverHTTPS\": {\n"
       "      \"Enabled\": false,\n"
       "      \"ProviderURL\": \"https://doh.example/q\",\n"
       "      \"Locked\": true\n"
       "    },\n" OUR_FIREFOX_PREFERENCES "  }\n"
       "}\n"},
      {"the administrator's own preferences",
       R"({"policies": {"Preferences": {"network.dnsCacheExpiration": 600, "browser.a": 1}}})",
       "{\n"
       "  \"policies\": {\n"
       "    \"Preferences\": {\n"
       "      \"network.dnsCacheExpiration\": {\n"
       "        \"Value\": 0,\n"
       "        \"Status\": \"locked\"\n"
       "      },\n"
       "      \"browser.a\": 1,\n"
       "      \"network.dnsCacheExpirationGracePeriod\": {\n"
       "        \"Value\": 0,\n"
       "        \"Status\": \"locked\"\n"
       "      }\n"
       "    },\n"
       "    \"DNSOverHTTPS\": {\n"
       "      \"Enabled\": false,\n"
       "      \"Locked\": true\n"
       "    }\n"
       "  }\n"
       "}\n"},
      {"all of it already set by the administrator", std::string(kOurFirefoxFile), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& file : {firefox(), firefoxEsr()}) {
      fs::remove(file);
      if (c.before) Put(file, *c.before);
    }
    // The second pass must not take our own output for the administrator's file. If it did, Remove
    // would restore that instead of the original.
    ASSERT_TRUE(Write());
    ASSERT_TRUE(Write());
    for (const auto& file : {firefox(), firefoxEsr()}) {
      EXPECT_EQ(Content(file), c.written ? c.written : c.before) << file;
      // A file that was already there may be left untouched, as in the last case, and then keeps
      // the 0600 it got from Put under the fixture's umask.
      if (!c.before) {
        EXPECT_EQ(Mode(file), 0644);
      }
    }
    ASSERT_TRUE(Remove());
    // The file still equals what was last written, so the recorded original goes back verbatim,
    // odd layout included. With no original the file is deleted.
    for (const auto& file : {firefox(), firefoxEsr()}) EXPECT_EQ(Content(file), c.before) << file;
    EXPECT_FALSE(fs::exists(locations_.stateFile));
  }
  // Debian's link from the installation into share/ stays a link.
  EXPECT_TRUE(fs::is_symlink(root_ / "firefox-esr" / "distribution"));
}

// Both orders must end in the same bytes. Removed right away, Enabled goes back to true from the
// recorded original and Locked, which the administrator never had, is erased. With a pass between,
// that same clean-up produces a new original holding DisableTelemetry, and Remove restores it.
TEST_F(BrowserPolicies, FirefoxFileChangedDuringTheBlockKeepsTheChange) {
  const std::string admin = R"({"policies": {"DNSOverHTTPS": {"Enabled": true}}})";
  // The administrator adds a policy while ours is in place; then either the next pass or the
  // end of the block comes first.
  for (bool passBetween : {false, true}) {
    SCOPED_TRACE(passBetween ? "with a pass between" : "removed right away");
    Put(firefox(), admin);
    ASSERT_TRUE(Write());
    // This version also lacks our Preferences, so taking our members out has to cope with some of
    // them being gone already.
    Put(firefox(),
        R"({"policies": {"DNSOverHTTPS": {"Enabled": false, "Locked": true}, "DisableTelemetry": true}})");
    if (passBetween) {
      ASSERT_TRUE(Write());
    }
    ASSERT_TRUE(Remove());
    EXPECT_EQ(Content(firefox()),
              "{\n"
              "  \"policies\": {\n"
              "    \"DNSOverHTTPS\": {\n"
              "      \"Enabled\": true\n"
              "    },\n"
              "    \"DisableTelemetry\": true\n"
              "  }\n"
              "}\n");
  }
}

TEST_F(BrowserPolicies, FirefoxFileThatDoesNotParseIsLeftAlone) {
  for (std::string bad : {"{\"policies\": {", "[]", "{\"policies\": []}", ""}) {
    SCOPED_TRACE(bad);
    Put(firefox(), bad);
    fs::remove(firefoxEsr());
    auto written = Write();
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message().starts_with(
        "write browser policies: " + firefox().string() + ": parse policies"))
        << written.error().message();
    EXPECT_EQ(Content(firefox()), bad);
    // The other browsers are covered all the same.
    EXPECT_EQ(Content(firefoxEsr()), kOurFirefoxFile);
    EXPECT_TRUE(fs::exists(chromium()));
    // Succeeds because the parse failed before anything was recorded for this file, so Remove
    // never looks at it.
    ASSERT_TRUE(Remove());
    EXPECT_EQ(Content(firefox()), bad);
  }
}

TEST_F(BrowserPolicies, FirefoxFileDamagedDuringTheBlockIsKeptOnRecord) {
  Put(firefox(), "{}");
  ASSERT_TRUE(Write());
  Put(firefox(), "{\"policies\": ");
  // The text differs from what was written, so our members would have to be taken out one by one,
  // which needs a parse. On failure the record is kept with its original, while the other browsers
  // are still cleaned up.
  auto removed = Remove();
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().message().starts_with(
      "remove browser policies: " + firefox().string() + ": parse policies"))
      << removed.error().message();
  EXPECT_EQ(Content(firefox()), "{\"policies\": ");
  EXPECT_FALSE(fs::exists(chromium()));

  // Mended, the next removal takes our policy out after all.
  Put(firefox(), kOurFirefoxFile);
  // The mended text equals the recorded one, so the original `{}` returns as it was rather than
  // reformatted.
  ASSERT_TRUE(Remove());
  EXPECT_EQ(Content(firefox()), "{}");
}

// A record whose file is not a string fails the load, and both functions return before visiting
// any location. Going on with a partial record could lose the originals it held.
TEST_F(BrowserPolicies, DamagedRecordStopsBothWithoutTouchingAnything) {
  fs::create_directories(locations_.stateFile.parent_path());
  Put(locations_.stateFile, R"({"firefox": [{"file": 5}]})");
  Put(firefox(), "{}");
  auto written = Write();
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().message().starts_with("write browser policies: parse "))
      << written.error().message();
  EXPECT_FALSE(Remove());
  EXPECT_EQ(Content(firefox()), "{}");
  EXPECT_FALSE(fs::exists(locations_.chromiumFolder));
}

}  // namespace
}  // namespace hushgate::website
