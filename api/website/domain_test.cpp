#include "api/website/domain.hpp"

#include <gtest/gtest.h>

namespace hushgate::website {
namespace {

TEST(NormalizeDomain, TakesTheHostFromWhatTheUserTyped) {
  struct Case {
    std::string input;
    std::string host;
  };
  const Case cases[] = {
      {"  Example.COM  ", "example.com"},
      {"https://www.example.com/path/page?q=1#top", "www.example.com"},
      {"example.com:8080", "example.com"},
      {"example.com:", "example.com"},
      {"example.com.", "example.com"},
      {"ftp://files.example.com/pub", "files.example.com"},
      {"http://user:secret@example.com/", "example.com"},
      {"[::1]:8080", "::1"},
      {"192.168.1.10", "192.168.1.10"},
      {"\xc3\x89"
       "COLE.FR",
       "\xc3\xa9"
       "cole.fr"},
      {"\xe2\x80\x83"
       "example.com\t\n",
       "example.com"},
      // What a browser percent-encodes after the host does not make the address invalid.
      {"https://example.com/search?q=a|b", "example.com"},
      {"https://example.com/?f[x]=1", "example.com"},
      {R"(https://example.com/?q={"a":1})", "example.com"},
      {"example.com/a b", "example.com"},
      {"example.com/100%?p=^`<>#top#again", "example.com"},
      {"example.com\\path", "example.com"},
      // Escapes in the host decode to lower case, as a browser reads them.
      {"exa%41mple.com", "exaample.com"},
      {"%C3%89cole.fr",
       "\xc3\xa9"
       "cole.fr"},
  };
  for (const auto& c : cases) {
    auto host = NormalizeDomain(c.input);
    ASSERT_TRUE(host) << c.input << ": " << host.error().message();
    EXPECT_EQ(*host, c.host) << c.input;
  }
}

TEST(NormalizeDomain, RefusesInputWithoutAHost) {
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {"   ", "enter a website URL or domain"},
      {"", "enter a website URL or domain"},
      {"https://", "could not read hostname from input"},
      {"/path", "could not read hostname from input"},
      {".", "could not read hostname from input"},
  };
  for (const auto& c : cases) {
    auto host = NormalizeDomain(c.input);
    ASSERT_FALSE(host) << c.input << " gave " << *host;
    EXPECT_EQ(host.error().message(), c.message) << c.input;
  }
  EXPECT_EQ(NormalizeDomain("example.com:abc").error().message(),
            "invalid website: invalid port \":abc\" after host");
  for (std::string input :
       {"example.com:abc", "exa mple.com", "http://[::1", "exa%00mple.com", "exa%0Ample.com",
        "exa%2Fmple.com", "exa%FFmple.com", "exa%20mple.com", "a|b.com/x"}) {
    auto host = NormalizeDomain(input);
    ASSERT_FALSE(host) << input << " gave " << *host;
    EXPECT_TRUE(host.error().message().starts_with("invalid website: ")) << host.error().message();
    EXPECT_NE(host.error().inner(), nullptr);
  }
}

TEST(CanonicalDomain, DropsOneLowerCaseWwwPrefix) {
  EXPECT_EQ(canonicalDomain("www.example.com"), "example.com");
  EXPECT_EQ(canonicalDomain("www.www.example.com"), "www.example.com");
  EXPECT_EQ(canonicalDomain("www."), "");
  EXPECT_EQ(canonicalDomain("WWW.example.com"), "WWW.example.com");
  EXPECT_EQ(canonicalDomain("wwwexample.com"), "wwwexample.com");
}

}  // namespace
}  // namespace hushgate::website
