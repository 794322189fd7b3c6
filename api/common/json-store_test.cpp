/*
 * Checks the exact bytes the store writer produces, how parser errors are reported, how members
 * are looked up, and how store files are read and replaced. The text tests need no disk: they
 * build a Json value or parse a literal, then compare the result. The file tests each work inside
 * a TempFolder of their own and look at what is left on disk as well as at the returned status,
 * because a failed write must leave neither a changed target nor a stray temporary file.
 */
#include "api/common/json-store.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "api/common/testing/temp-folder.hpp"

namespace hushgate::common {
namespace {

using testing::ReadFile;
using testing::TempFolder;

size_t CountFiles(const std::filesystem::path& folder) {
  // The `{}` becomes a default-constructed iterator, which is the end of any listing. Subfolders
  // count as one entry each and are not entered.
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(FormatStoreJson, WritesTheStoreLayout) {
  Json store = {
      {"entries", Json::array({Json{
                      {"domain", "example.com"}, {"startTime", "09:00"}, {"endTime", "17:00"}}})}};
  EXPECT_EQ(FormatStoreJson(store),
            "{\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"domain\": \"example.com\",\n"
            "      \"startTime\": \"09:00\",\n"
            "      \"endTime\": \"17:00\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(FormatStoreJson(Json::object()), "{}");
  // Empty containers stay on their member's line, while null takes the branch that hands plain
  // values to the library's dump().
  EXPECT_EQ(FormatStoreJson(Json{{"a", Json::array()}, {"b", Json::object()}, {"c", nullptr}}),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": null\n}");
}

TEST(FormatStoreJson, EscapesText) {
  struct Case {
    std::string text;
    std::string written;
  };
  // The NUL is appended as a counted string, since a plain literal would end at it. 0x7F stays as
  // it is because only characters below 0x20 count as control characters here.
  const Case cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"quote\" back\\", R"("quote\" back\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2) + std::string(1, '\0'), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},                      // cut-off sequence: one per byte
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatStoreJson(Json(c.text)), c.written) << c.text;
    // Keys pass through the same escaping as values, so each case must give the same text in both
    // places.
    EXPECT_EQ(FormatStoreJson(Json{{c.text, 1}}), "{\n  " + c.written + ": 1\n}") << c.text;
  }
}

TEST(FormatStoreJson, WrittenTextParsesBack) {
  // Mixes characters the writer escapes with an accented letter it copies unchanged; parsing has
  // to undo the first and keep the second.
  const std::string text = "<x y=\"1\"> & \xe2\x80\xa8 \t \xc3\xa9";
  auto parsed = ParseJson(FormatStoreJson(Json{{"k", text}}));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ((*parsed)["k"], text);
}

TEST(ParseJson, GivesTheParserMessage) {
  auto parsed = ParseJson("{\"entries\": [");
  ASSERT_FALSE(parsed);
  // The input is 13 characters long, so column 14 is the end of input just after the open bracket.
  // Matching from the start also proves that the library's bracketed tag was removed.
  EXPECT_TRUE(parsed.error().message().starts_with("parse error at line 1, column 14: "))
      << parsed.error().message();
  EXPECT_TRUE(ParseJson("null")->is_null());
  EXPECT_FALSE(ParseJson(""));
  // A number beyond the range of a double is an error like any other, not an exception.
  auto overflow = ParseJson("[1e400]");
  ASSERT_FALSE(overflow);
  EXPECT_TRUE(overflow.error().message().starts_with("number overflow"))
      << overflow.error().message();
}

TEST(FindMember, IgnoresCase) {
  auto object = *ParseJson(R"({"Entries": 1, "startTime": 2, "STARTTIME": 3, "\u212aey": 4})");
  ASSERT_NE(FindMember(object, "entries"), nullptr);
  EXPECT_EQ(*FindMember(object, "entries"), 1);
  EXPECT_EQ(*FindMember(object, "startTime"), 2);  // the exact spelling wins
  // No key is spelled this way, so the scan runs in insertion order and meets "startTime" (2)
  // before "STARTTIME" (3).
  EXPECT_EQ(*FindMember(object, "starttime"), 2);
  EXPECT_EQ(*FindMember(object, "key"), 4);  // Kelvin sign folds to k
  // A key that is only a prefix of the other, in either direction, is no match: both must run out
  // together.
  EXPECT_EQ(FindMember(object, "entrie"), nullptr);
  EXPECT_EQ(FindMember(object, "entriess"), nullptr);
  EXPECT_EQ(FindMember(Json::array({1}), "entries"), nullptr);
  EXPECT_EQ(FindMember(Json(), "entries"), nullptr);
}

TEST(StoreFile, MissingFileIsNoErrorOtherReadErrorsAre) {
  TempFolder folder;
  auto missing = ReadStoreFile(folder / "nothing.json");
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_FALSE(missing->has_value());

  // On Linux a folder can be opened for reading and only the read fails, while Windows refuses the
  // open; both errors name the path.
  std::filesystem::create_directory(folder / "folder.json");
  auto unreadable = ReadStoreFile(folder / "folder.json");
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().message().find("folder.json"), std::string::npos);
}

TEST(StoreFile, WriteCreatesFoldersAndReplacesWhole) {
  TempFolder folder;
  const auto path = folder / "a" / "hushgate" / "blocked.json";
  ASSERT_TRUE(WriteStoreFile(path, std::string(100000, 'x')));
  // Much shorter than the first content, so any tail left from the 100000 characters would show.
  ASSERT_TRUE(WriteStoreFile(path, "{}"));
  EXPECT_EQ(ReadFile(path), "{}");
  // The first star unwraps the Expected, the second the optional.
  EXPECT_EQ(**ReadStoreFile(path), "{}");
  EXPECT_EQ(CountFiles(path.parent_path()), 1u);  // no temporary file left behind
}

TEST(StoreFile, FailedWriteKeepsTheOldFile) {
  TempFolder folder;
  const auto path = folder / "blocked.json";
  ASSERT_TRUE(WriteStoreFile(path, "old"));

  // A file where a folder should be.
  auto underFile = WriteStoreFile(path / "x.json", "new");
  ASSERT_FALSE(underFile);
  EXPECT_EQ(ReadFile(path), "old");

  // A non-empty folder where the file should be: the final rename fails.
  const auto taken = folder / "sub" / "blocked.json";
  std::filesystem::create_directories(taken / "inner");
  auto replaced = WriteStoreFile(taken, "new");
  // On Windows the folder is refused before a temporary file is even created.
  ASSERT_FALSE(replaced);
  EXPECT_NE(replaced.error().message().find("blocked.json"), std::string::npos);
  // The one entry is the folder blocked.json itself; a leftover temporary file would make it two.
  EXPECT_EQ(CountFiles(folder / "sub"), 1u);
}

}  // namespace
}  // namespace hushgate::common
