#include "bridge-codec.hpp"

#include <gtest/gtest.h>

namespace hushgate {
namespace {

using website::BlockedWebsite;

TEST(DecodeArguments, TextsInOrderWithAbsentAndNullEmpty) {
  auto args = DecodeArguments<std::string_view, std::string_view, std::string_view>(
      R"(["example.com", null])");
  ASSERT_TRUE(args) << args.error().message();
  EXPECT_EQ(*args, (std::tuple<std::string, std::string, std::string>{"example.com", "", ""}));
}

TEST(DecodeArguments, ListsOfRecordsTakeTheirKnownKeys) {
  auto args = DecodeArguments<const std::vector<BlockedWebsite>&>(
      R"([[{"domain": "a.com", "startTime": "09:00", "extra": 1}, {"endTime": null}, {}]])");
  ASSERT_TRUE(args) << args.error().message();
  std::vector<std::string> fields;
  for (const BlockedWebsite& w : std::get<0>(*args)) {
    fields.push_back(w.domain + "|" + w.startTime + "|" + w.endTime);
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"a.com|09:00|", "||", "||"}));
  auto empty = DecodeArguments<const std::vector<software::BlockedSoftware>&>("[[]]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::get<0>(*empty).empty());
}

TEST(DecodeArguments, TheFirstBadArgumentIsNamed) {
  struct Case {
    std::string_view args;
    std::string_view error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "the call's arguments are not a JSON array"},
           {R"({"0": "a"})", "the call's arguments are not a JSON array"},
           {R"(["a", 2, true])", "argument 2 is not a text"},
           {"[1e400]", "the call's arguments are not a JSON array"},
           {"[\"a\", [\"b\"]", "the call's arguments are not a JSON array"},
       }) {
    auto args = DecodeArguments<std::string_view, std::string_view, std::string_view>(c.args);
    ASSERT_FALSE(args) << c.args;
    EXPECT_EQ(args.error().message(), c.error) << c.args;
  }
  for (const Case& c : std::initializer_list<Case>{
           {"[]", "argument 1 is not a list"},
           {"[null]", "argument 1 is not a list"},
           {R"(["example.com"])", "argument 1 is not a list"},
           {R"([[{"domain": "a.com"}, "b.com"]])", "entry 2 of the list is not an object"},
           {R"([[{"startTime": 9}]])", "startTime of entry 1 is not a text"},
       }) {
    auto args = DecodeArguments<const std::vector<BlockedWebsite>&>(c.args);
    ASSERT_FALSE(args) << c.args;
    EXPECT_EQ(args.error().message(), c.error) << c.args;
  }
}

TEST(Reply, RecordsAsThePageReadsThemAndErrorsAsTheirMessage) {
  common::Expected<std::vector<software::InstalledSoftware>> rows =
      std::vector<software::InstalledSoftware>{{"Files", "nautilus.exe", "iVBOR"}};
  EXPECT_EQ(Reply(rows), R"([{"name":"Files","processName":"nautilus.exe","iconBase64":"iVBOR"}])");
  common::Expected<website::Result> result = website::Result{"a.com", "Blocked a.com."};
  EXPECT_EQ(Reply(result), R"({"domain":"a.com","message":"Blocked a.com."})");
  EXPECT_EQ(Reply(std::string("Hello")), "\"Hello\"");
  EXPECT_EQ(Reply(common::Status()), "");
  common::Expected<website::Result> failed = common::Fail("invalid start time");
  EXPECT_EQ(Reply(failed), std::unexpected(std::string("invalid start time")));
}

// A program name in Latin-1 read from a menu entry, or a file name in an error.
TEST(Reply, TextsThatAreNotUtf8AreAnsweredWithReplacementCharacters) {
  common::Expected<std::vector<software::InstalledSoftware>> rows =
      std::vector<software::InstalledSoftware>{{"Caf\xe9", "cafe.exe", ""}};
  EXPECT_EQ(Reply(rows),
            "[{\"name\":\"Caf\xEF\xBF\xBD\",\"processName\":\"cafe.exe\",\"iconBase64\":\"\"}]");
  common::Expected<website::Result> failed = common::Fail("open /home/caf\xe9/x: denied \xe2\x82");
  EXPECT_EQ(Reply(failed), std::unexpected(std::string(
                               "open /home/caf\xEF\xBF\xBD/x: denied \xEF\xBF\xBD\xEF\xBF\xBD")));
}

}  // namespace
}  // namespace hushgate
