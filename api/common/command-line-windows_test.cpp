/*
 * Tests that run real programs through cmd and convert text between UTF-8 and UTF-16, so they need
 * a Windows system.
 */
#include <gtest/gtest.h>

#include "api/common/command-line.hpp"
#include "api/common/utf8.hpp"

namespace hushgate::common {
namespace {

TEST(WindowsProgram, GivesTheExitStatusAndTheOutputWhenAsked) {
  EXPECT_EQ(RunWindowsProgram({"cmd", "/c", "exit", "3"}).value(), 3);

  // The old text has to be gone afterwards: the output replaces the string instead of being
  // appended to it.
  std::string output = "left from before";
  EXPECT_EQ(RunWindowsProgram({"cmd", "/c", "echo", "listed"}, &output).value(), 0);
  // Only the word is compared, since echo ends its line with a line break.
  EXPECT_EQ(output.substr(0, 6), "listed");
}

TEST(WindowsProgram, AProgramThatCannotStartIsANotFoundError) {
  auto status = RunWindowsProgram({"hushgate-no-such-program.exe"});
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message().starts_with("start hushgate-no-such-program.exe: "))
      << status.error().message();
  EXPECT_TRUE(status.error().Is(ErrorKind::NotFound));
}

TEST(Utf16, RoundTripsEveryPlane) {
  const std::string text = "Jos\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x98\x80";  // é, a CJK sign, an emoji
  EXPECT_EQ(WideFromUtf8(text), L"Jos\u00e9 \u6f22 \U0001F600");
  EXPECT_EQ(Utf8FromWide(WideFromUtf8(text)), text);
  EXPECT_EQ(WideFromUtf8(""), L"");
}

}  // namespace
}  // namespace hushgate::common
