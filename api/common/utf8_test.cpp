#include "api/common/utf8.hpp"

#include <gtest/gtest.h>

namespace hushgate::common {
namespace {

TEST(ToLowerUnicode, LowersEveryScriptAndKeepsBrokenBytes) {
  struct Case {
    std::string text;
    std::string lowered;
  };
  const Case cases[] = {
      {"Example.COM", "example.com"},
      {"\xc3\x89"
       "COLE.fr",
       "\xc3\xa9"
       "cole.fr"},  // É
      {"\xd0\x9c\xd0\x98\xd0\xa0.\xd0\xa0\xd0\xa4", "\xd0\xbc\xd0\xb8\xd1\x80.\xd1\x80\xd1\x84"},
      {"\xce\xa3", "\xcf\x83"},                  // Σ
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},  // Deseret, outside the BMP
      {"A\xffZ", "a\xffz"},
      {"\xe2\x82"
       "A",
       "\xe2\x82"
       "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLowerUnicode(c.text), c.lowered) << c.text;
}

}  // namespace
}  // namespace hushgate::common
