/*
 * Checks the hosts section from the pure text functions up to the full apply. The first tests feed
 * tables of input to the functions that expand domains, strip the old section, build the new
 * content and parse the names for the privileged writer, and compare exact results. The ApplyHosts
 * tests then run applyHostsBlocklist on a real file and watch the file, the count of DNS flushes
 * and the debug log. Replaceable hooks in the environment stand in for write and flush failures.
 */
#include "api/website/hosts.hpp"

#include <algorithm>

#include "api/website/test-fixture.hpp"

namespace hushgate::website {
namespace {

using Names = std::vector<std::string>;

TEST(HostnamesForBlockedDomains, ExpandsAliasesOnceAndSorts) {
  struct Case {
    Names domains;
    Names names;
  };
  const Case cases[] = {
      {{}, {}},
      {{"www.youtube.com", "x.com"},
       {"m.youtube.com", "mobile.twitter.com", "music.youtube.com", "twitter.com", "www.x.com",
        "www.youtube.com", "x.com", "youtu.be", "youtube.com"}},
      {{"instagram.com"}, {"instagram.com", "www.instagram.com"}},
      {{"tiktok.com"}, {"tiktok.com", "vm.tiktok.com", "www.tiktok.com"}},
      {{"twitter.com", "x.com"},
       {"mobile.twitter.com", "twitter.com", "www.twitter.com", "www.x.com", "x.com"}},
      // Further names are not looked up in turn.
      {{"m.youtube.com"}, {"m.youtube.com", "www.m.youtube.com"}},
      // A "www." form can equal a canonical domain, and can sort before its own domain.
      {{"www.www.a.com", "a.com"}, {"a.com", "www.a.com", "www.www.a.com"}},
      {{"zzz.com", "b"}, {"b", "www.b", "www.zzz.com", "zzz.com"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostnamesForBlockedDomains(c.domains), c.names)
        << ::testing::PrintToString(c.domains);
  }
}

// Marker lines match with spaces, tabs and a carriage return around them, but case and the space
// after "#" must be exact. Newlines at the end of the result are dropped, while blank lines on
// either side of a removed section stay.
TEST(StripHushgateSection, DropsEverySectionAndKeepsUserLines) {
  struct Case {
    std::string content;
    std::string stripped;
  };
  const Case cases[] = {
      {"", ""},
      {"a\nb\n\n", "a\nb"},
      {"a\n# hushgate-start\n127.0.0.1 x\n# hushgate-end\n", "a"},
      {"a\r\nb\r\n", "a\r\nb\r"},            // carriage returns stay part of their lines
      {"a\n# hushgate-start\nx\nb\n", "a"},  // no end marker: everything after goes
      {"a\n# hushgate-end\nb\n", "a\nb"},    // a lone end marker goes alone
      {"a\n# hushgate-start\nx\n# hushgate-end\nb\n# hushgate-start\ny\n# hushgate-end\nc",
       "a\nb\nc"},
      {"a\n  # hushgate-start\t\r\nx\r\n# hushgate-end\r\nb", "a\nb"},
      {"a\n# HushGate-Start\nx\n# HUSHGATE-END\n", "a\n# HushGate-Start\nx\n# HUSHGATE-END"},
      {"a\n#hushgate-start\nx\n", "a\n#hushgate-start\nx"},
      {"\n# c\n\n# hushgate-start\nx\n# hushgate-end\n\nd", "\n# c\n\n\nd"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripHushgateSection(c.content), c.stripped) << c.content;
}

// Line ends at the end of the base, carriage returns included, shrink to a single newline, and an
// empty base with no domains stays empty rather than becoming a blank line. Each name gets an IPv4
// line and then an IPv6 line.
TEST(BuildHostsContent, PutsTheSectionAtTheEnd) {
  EXPECT_EQ(*buildHostsContent("", {}), "");
  EXPECT_EQ(*buildHostsContent("a\r\n\r\n", {}), "a\n");
  EXPECT_EQ(*buildHostsContent("a", {"www.example.com"}),
            "a\n"
            "# hushgate-start\n"
            "127.0.0.1 example.com\n"
            "::1 example.com\n"
            "127.0.0.1 www.example.com\n"
            "::1 www.example.com\n"
            "# hushgate-end\n");
}

TEST(BuildHostsContent, RefusesNamesThatCannotStandInAHostsLine) {
  // Besides plain spaces and "#", the list has a no-break space, a Unicode line separator, the DEL
  // character and a byte that is not valid UTF-8. The literals are split before "b" because it is
  // a hex digit and would otherwise be read as part of the escape.
  for (std::string name : {"evil.com\n0.0.0.0 bank.com", "a b", "a#b", "a\tb", "", "www.",
                           "a\xc2\xa0"
                           "b",
                           "a\xe2\x80\xa8"
                           "b",
                           "a\x7f", "a\xff"}) {
    auto content = buildHostsContent("base\n", {name});
    ASSERT_FALSE(content) << name;
    EXPECT_TRUE(content.error().message().starts_with("invalid domain "))
        << content.error().message();
  }
  // The first refused name in byte order is the one named.
  auto both = buildHostsContent("", {"b c", "a#b"});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message(), "invalid domain \"a#b\": not a plain host name");
  // Letters beyond ASCII are accepted as they stand, and so is an address such as "::1".
  EXPECT_TRUE(buildHostsContent("", {"\xc3\xa9"
                                     "cole.fr",
                                     "xn--cole-9oa.fr", "::1"}));
}

// The privileged writer gets only the host names of a section and must rebuild the very bytes
// the domains gave.
TEST(BuildHostsContentForHostnames, GivesTheSameBytesAsTheDomains) {
  // Mixed line ends and a blank last line make the base go through the same trimming in both
  // builders.
  const std::string base = "# own\r\n10.0.0.1 printer.lan\n\n";
  for (const Names& domains :
       {Names{}, Names{"example.com"}, Names{"youtube.com", "x.com", "b.org"},
        Names{"\xc3\xa9"
              "cole.fr",
              "www.a.com", "a.com"}}) {
    const std::string expected = *buildHostsContent(base, domains);
    const Names names = hushgateSectionHostnames(expected);
    EXPECT_EQ(names, hostnamesForBlockedDomains(domains));
    EXPECT_EQ(buildHostsContentForHostnames(base, names).value(), expected);
  }
  EXPECT_EQ(buildHostsContentForHostnames("", {}).value(), "");
  // One bad name refuses the whole list; the good one is not written alone.
  EXPECT_FALSE(buildHostsContentForHostnames(base, {"a.com", "b.com 1.2.3.4"}));
}

// The last newline may be missing, but a blank line counts as an empty name and is refused, even
// at the end. A carriage return is not trimmed either, so input with Windows line ends fails.
TEST(ParseHostnameLines, TakesPlainNamesOneALine) {
  EXPECT_EQ(parseHostnameLines("").value(), Names{});
  EXPECT_EQ(parseHostnameLines("a.com\nwww.a.com\n").value(), (Names{"a.com", "www.a.com"}));
  EXPECT_EQ(parseHostnameLines("a.com").value(), Names{"a.com"});
  for (const char* bad :
       {"a.com\n\nb.com\n", "\n\n", "a.com\r\n", "a.com 10.0.0.1\n", "a#b\n", "a.com\n\n"}) {
    auto parsed = parseHostnameLines(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_TRUE(parsed.error().message().starts_with("invalid domain ")) << bad;
  }
}

// Adds nothing to the shared fixture; it only gives these tests a group name of their own.
class ApplyHosts : public WebsiteTest {};

// Three applies in a row: a first write, the same domains in another order, and an empty list. The
// second must leave the file alone and flush nothing, because the names are sorted before the
// contents are compared.
TEST_F(ApplyHosts, WritesOnlyWhenTheContentChanges) {
  ASSERT_TRUE(applyHostsBlocklist(env_, {"example.com", "youtube.com"}));
  const std::string written = hosts();
  ASSERT_TRUE(written.starts_with(std::string(kUserHosts) + "# hushgate-start\n")) << written;
  const Names lines = [&] {
    Names all;
    std::string_view rest = written;
    rest.remove_prefix(kUserHosts.size());
    // Takes only lines that end in a newline; text after the last one would be left out and show
    // up in the count below.
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1))
      all.emplace_back(rest.substr(0, end));
    return all;
  }();
  ASSERT_EQ(lines.size(), 16u);  // 7 names, two lines each, and the markers
  EXPECT_EQ(lines[1], "127.0.0.1 example.com");
  EXPECT_EQ(lines[2], "::1 example.com");
  EXPECT_EQ(lines[13], "127.0.0.1 youtube.com");
  EXPECT_EQ(lines[15], "# hushgate-end");
  EXPECT_EQ(flushes_, 1);
  const Names log = TakeLog();
  EXPECT_NE(
      std::find(log.begin(), log.end(),
                "[hushgate:website] apply hosts: writing 7 hostnames to " + hostsPath().string() +
                    ": [example.com m.youtube.com music.youtube.com www.example.com "
                    "www.youtube.com youtu.be youtube.com]"),
      log.end())
      << ::testing::PrintToString(log);

  ASSERT_TRUE(applyHostsBlocklist(env_, {"youtube.com", "example.com"}));
  EXPECT_EQ(hosts(), written);
  EXPECT_EQ(flushes_, 1);
  // The whole log is compared, so a second line, such as one about a write, would fail the test.
  EXPECT_EQ(TakeLog(), Names{"[hushgate:website] apply hosts: no changes needed for path=" +
                             hostsPath().string()});

  // With no domains the markers go as well, and the file is again byte for byte what the user had.
  ASSERT_TRUE(applyHostsBlocklist(env_, {}));
  EXPECT_EQ(hosts(), kUserHosts);
}

TEST_F(ApplyHosts, LineEndsAtTheEndOfTheUserPart) {
  // A file that holds nothing but the section ends up empty, without a leftover newline.
  WriteFile(hostsPath(), "# hushgate-start\n127.0.0.1 x\n# hushgate-end\n");
  ASSERT_TRUE(applyHostsBlocklist(env_, {}));
  EXPECT_EQ(hosts(), "");

  WriteFile(hostsPath(), "a\r\nb\r\n");
  ASSERT_TRUE(applyHostsBlocklist(env_, {}));
  // Only the last line end changes: stripping leaves "a\r\nb\r", and the builder trims that final
  // carriage return before adding its newline. The inner one stays.
  EXPECT_EQ(hosts(), "a\r\nb\n");
  EXPECT_EQ(flushes_, 2);
  // The content is now in its final form, so a further apply finds no difference and does not
  // flush again.
  ASSERT_TRUE(applyHostsBlocklist(env_, {}));
  EXPECT_EQ(flushes_, 2);
}

// A missing hosts file is an error, not an empty file to be created. For the directory only the
// prefix is checked, as the rest of the message is left open.
TEST_F(ApplyHosts, ReadErrorsAreWrapped) {
  std::filesystem::remove(hostsPath());
  auto missing = applyHostsBlocklist(env_, {"example.com"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "read hosts file: open " + hostsPath().string() + ": no such file or directory");

  std::filesystem::create_directory(hostsPath());
  auto unreadable = applyHostsBlocklist(env_, {"example.com"});
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message().starts_with("read hosts file: "));
}

// A full disk is not a permission error, so it must come back at once without an attempt at
// elevation. The outer "write hosts file" is added by writeHostsFile, the rest comes from the
// hook.
TEST_F(ApplyHosts, OtherWriteErrorsAndFlushErrorsAreGivenBack) {
  env_.directHostsWrite = [](const std::filesystem::path&, std::string_view) -> common::Status {
    return std::unexpected(common::ErrorFromErrno("write hosts", ENOSPC));
  };
  auto full = applyHostsBlocklist(env_, {"example.com"});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "write hosts file: write hosts: no space left on device");

  // Clearing the hook brings the real direct write back. The failed apply changed nothing, so this
  // one still has content to write and reaches the flush.
  env_.directHostsWrite = nullptr;
  env_.flushDns = []() -> common::Status { return common::Fail("exit status 1"); };
  auto flushed = applyHostsBlocklist(env_, {"example.com"});
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().message(), "exit status 1");
  EXPECT_TRUE(hosts().ends_with("# hushgate-end\n"));  // written all the same
}

TEST_F(ApplyHosts, DirectWriteKeepsModeAndLeavesNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "file modes are Linux's";
#endif
  // 0640 differs from the usual 0644, so a replacement that gave the new file a default mode
  // instead of the old one would be noticed.
  std::filesystem::permissions(hostsPath(), std::filesystem::perms(0640));
  ASSERT_TRUE(applyHostsBlocklist(env_, {"example.com"}));
  EXPECT_EQ(std::filesystem::status(hostsPath()).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}),
            2);  // hosts and the temporary folder
}

}  // namespace
}  // namespace hushgate::website
