// The hosts section is written in one pass into a buffer sized up front, with the host names
// merged from three sorted runs. Here it is checked against a writer that does the same the
// plain way, on random lists and random files.

#include "api/website/hosts-section.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "api/common/text.hpp"
#include "api/website/domain.hpp"

namespace hushgate::website {
namespace {

using Names = std::vector<std::string>;

// The further names of each well-known site, as the section's writer has them.
const std::vector<std::pair<std::string, Names>> kAliases = [] {
  std::vector<std::pair<std::string, Names>> sites;
  for (const auto& site : kSiteAliases) {
    Names names;
    for (std::string_view name : site.names) {
      // The array has three places for each site, so facebook.com, with one further name, leaves
      // two empty views that must not become host names.
      if (!name.empty()) names.emplace_back(name);
    }
    sites.emplace_back(std::string(site.domain), std::move(names));
  }
  return sites;
}();

// A final line end yields one more, empty line: "a\n" gives "a" and "", and empty content gives
// one empty line. A "\r" stays on its line.
std::vector<std::string> SplitLines(std::string_view content) {
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = content.find('\n', start);
    lines.emplace_back(content.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// Blanks are trimmed only to recognise a marker; kept lines go out unchanged. A start marker
// without an end drops everything after it, and a stray end marker drops only itself.
std::string PlainStrip(std::string_view content) {
  std::string out;
  bool inside = false;
  bool first = true;
  for (const auto& line : SplitLines(content)) {
    const std::string_view trimmed = common::TrimSpace(line);
    if (trimmed == "# hushgate-start") {
      inside = true;
    } else if (trimmed == "# hushgate-end") {
      inside = false;
    } else if (!inside) {
      // Testing out.empty() instead would lose a leading blank line: "\na" keeps "" first, and the
      // second line still needs its separator.
      if (!first) out += '\n';
      out += line;
      first = false;
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The set supplies both byte order and uniqueness, so twitter.com and x.com, which list each
// other, still give each name once.
Names PlainHostnames(const Names& domains) {
  std::set<std::string> names;
  for (std::string domain : domains) {
    if (domain.starts_with("www.")) domain.erase(0, 4);
    names.insert(domain);
    names.insert("www." + domain);
    for (const auto& [site, aliases] : kAliases) {
      if (site == domain) names.insert(aliases.begin(), aliases.end());
    }
  }
  return {names.begin(), names.end()};
}

common::Expected<std::string> PlainBuild(std::string base, const Names& domains) {
  std::string out;
  if (!base.empty()) {
    while (!base.empty() && (base.back() == '\n' || base.back() == '\r')) base.pop_back();
    out += base + "\n";
  }
  if (domains.empty()) return out;
  out += "# hushgate-start\n";
  for (const auto& name : PlainHostnames(domains)) {
    // Names are checked in ascending order, so among several unusable ones the first decides the
    // error, as in the merge under test.
    if (auto safe = checkHostsName(name); !safe) return std::unexpected(safe.error());
    out += "127.0.0.1 " + name + "\n";
    out += "::1 " + name + "\n";
  }
  return out + "# hushgate-end\n";
}

// Small alphabets, so that names collide: a domain with its own "www." form, a "www." form with
// another canonical domain, an alias with a blocked domain.
struct RandomHosts {
  std::mt19937 random;

  // Needs n of at least 1: at 0, n - 1 wraps round to the largest size_t.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }
  template <class T>
  const T& Pick(const std::vector<T>& from) {
    return from[Below(from.size())];
  }

  std::string Domain() {
    static const Names kLabels = {"a", "b", "x", "m", "www", "youtube", "twitter", "zz-9"};
    static const Names kTops = {".com", ".be", ".org", ""};
    // The first two both reduce to an empty canonical domain. "~" is the highest byte the fast
    // ASCII check accepts; the other entries fall through to checkHostsName.
    static const Names kOdd = {
        "", "www.", "a b.com", "a#b.com", "\xC3\xA9.com", "tab\t.com", "\xE2\x80\xA8.com", "~.com"};
    switch (Below(12)) {
      case 0:
        return Pick(kOdd);
      case 1:
      case 2:
        return Pick(kAliases).first;
      case 3: {
        const auto& aliases = Pick(kAliases).second;
        return Pick(aliases);
      }
      default: {
        std::string name;
        for (size_t www = Below(4); www > 1; --www) name += "www.";
        for (size_t labels = 1 + Below(2); labels > 0; --labels) name += Pick(kLabels) + ".";
        name.pop_back();
        return name + Pick(kTops);
      }
    }
  }

  Names Domains() {
    Names domains(Below(3) == 0 ? 0 : Below(30));
    for (auto& domain : domains) domain = Domain();
    // The store's listing hands them in sorted; other callers need not.
    if (Below(2) == 0) std::sort(domains.begin(), domains.end());
    return domains;
  }

  std::string File() {
    // Markers count with blanks or "\r" around them, but not in capitals or without the inner
    // blank. Drawn at random, sections may be unclosed, repeated or ended before they start.
    static const Names kLines = {"127.0.0.1 localhost",
                                 "::1 localhost",
                                 "# a comment",
                                 "",
                                 " ",
                                 "\t# hushgate-start",
                                 "# hushgate-start",
                                 "# hushgate-end",
                                 "  # hushgate-end \r",
                                 "# HUSHGATE-START",
                                 "#hushgate-start",
                                 "127.0.0.1 a.com",
                                 "10.0.0.1 nas # home",
                                 "\xEF\xBB\xBFx"};
    const bool crlf = Below(2) == 0;
    std::string file;
    for (size_t n = Below(10); n > 0; --n) {
      file += Pick(kLines);
      file += crlf || Below(8) == 0 ? "\r\n" : "\n";
    }
    // Stripping removes only trailing "\n", while building also trims "\r", so a base such as
    // "x\n\r" reaches the builder with line ends left to trim.
    for (size_t n = Below(4); n > 0; --n) file += Below(2) == 0 ? "\n" : "\r";
    return file;
  }
};

TEST(HostsSection, WritesTheSameBytesAsThePlainWriterOnRandomLists) {
  constexpr unsigned kSeed = 20240315;
  HostsContentBuilder reused;  // carries its memory from one case to the next
  for (unsigned i = 0; i < 3000; ++i) {
    // Each case has its own seed, so the one printed on failure recreates that case without
    // running those before it. File and domains share the generator, so their order matters too.
    RandomHosts random{std::mt19937(kSeed + i)};
    const std::string old = random.File();
    const Names domains = random.Domains();
    SCOPED_TRACE("seed " + std::to_string(kSeed + i) + ", file " + ::testing::PrintToString(old) +
                 ", domains " + ::testing::PrintToString(domains));

    const std::string base = stripHushgateSection(old);
    ASSERT_EQ(base, PlainStrip(old));
    const auto expected = PlainBuild(base, domains);
    const auto built = buildHostsContent(base, domains);
    // Built before the refusal is examined, so the reused builder also goes through failed builds
    // and must give correct bytes on the next one.
    const auto again = reused.build(base, domains);
    if (!expected) {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error().message(), expected.error().message());
      ASSERT_FALSE(again);
      continue;
    }
    ASSERT_TRUE(built) << built.error().message();
    ASSERT_EQ(*built, *expected);
    ASSERT_TRUE(again);
    ASSERT_EQ(reused.content(), *expected);

    const Names names = domains.empty() ? Names{} : PlainHostnames(domains);
    EXPECT_EQ(hostnamesForBlockedDomains(domains), names);
    EXPECT_EQ(reused.hostnameCount(), names.size());
    // The bracket shows that appending keeps earlier text and puts no blank before the first name;
    // without names it must remain alone.
    std::string listed = "[", joined = "[";
    reused.appendHostnames(listed);
    for (const auto& name : names) joined += (joined.size() > 1 ? " " : "") + name;
    EXPECT_EQ(listed, joined);
    // What the privileged writer rebuilds from the section's names.
    EXPECT_EQ(hushgateSectionHostnames(*built), names);
    EXPECT_EQ(buildHostsContentForHostnames(base, names).value(), *expected);
  }
}

}  // namespace
}  // namespace hushgate::website
