/*
 * Checks the quoted command line against expected text, one argument list per row.
 */
#include "api/common/command-line.hpp"

#include <gtest/gtest.h>

namespace hushgate::common {
namespace {

TEST(WindowsCommandLine, SplitsBackIntoTheArguments) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  };
  const Case cases[] = {
      {{"ipconfig", "/flushdns"}, "ipconfig /flushdns"},
      {{"a", ""}, "a \"\""},
      {{"a", "b c"}, "a \"b c\""},
      {{"a", "say \"hi\""}, "a \"say \\\"hi\\\"\""},
      {{"a", "C:\\dir with space\\"}, "a \"C:\\dir with space\\\\\""},
      {{"a", "C:\\plain\\path"}, "a C:\\plain\\path"},
      {{"a", "x\\\"y z"}, "a \"x\\\\\\\"y z\""},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsCommandLine(c.argv), c.line) << c.line;
}

}  // namespace
}  // namespace hushgate::common
