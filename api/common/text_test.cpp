#include "api/common/text.hpp"

#include <gtest/gtest.h>

namespace hushgate::common {
namespace {

TEST(TrimSpace, TrimsAsciiAndUnicodeBlanksOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  \t\r\n", ""},
      {" 9:05 ", "9:05"},
      {"\u00a09:05\u3000", "9:05"},
      {"\u2002a b\u2028\u205f", "a b"},
      {"\u00e9", "\u00e9"},                // a letter sharing the lead byte of U+00A0 stays
      {"\u2010x\u2030", "\u2010x\u2030"},  // punctuation in the E2 80 block stays
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.out) << c.in;
}

TEST(ToLowerAscii, LowersOnlyLatinCapitals) {
  EXPECT_EQ(ToLowerAscii("FireFox.EXE \u00c9"), "firefox.exe \u00c9");
}

}  // namespace
}  // namespace hushgate::common
