#include "api/common/json-store.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "api/common/testing/temp-folder.hpp"

namespace hushgate::common {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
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
  EXPECT_EQ(FormatStoreJson(Json{{"a", Json::array()}, {"b", Json::object()}, {"c", nullptr}}),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": null\n}");
}

TEST(FormatStoreJson, EscapesText) {
  struct Case {
    std::string text;
    std::string written;
  };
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
    EXPECT_EQ(FormatStoreJson(Json{{c.text, 1}}), "{\n  " + c.written + ": 1\n}") << c.text;
  }
}

TEST(FormatStoreJson, WrittenTextParsesBack) {
  const std::string text = "<x y=\"1\"> & \xe2\x80\xa8 \t \xc3\xa9";
  auto parsed = ParseJson(FormatStoreJson(Json{{"k", text}}));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ((*parsed)["k"], text);
}

TEST(ParseJson, GivesTheParserMessage) {
  auto parsed = ParseJson("{\"entries\": [");
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().message().starts_with("parse error at line 1, column 14: "))
      << parsed.error().message();
  EXPECT_TRUE(ParseJson("null")->is_null());
  EXPECT_FALSE(ParseJson(""));
}

TEST(FindMember, IgnoresCase) {
  auto object = *ParseJson(R"({"Entries": 1, "startTime": 2, "STARTTIME": 3, "\u212aey": 4})");
  ASSERT_NE(FindMember(object, "entries"), nullptr);
  EXPECT_EQ(*FindMember(object, "entries"), 1);
  EXPECT_EQ(*FindMember(object, "startTime"), 2);  // the exact spelling wins
  EXPECT_EQ(*FindMember(object, "starttime"), 2);
  EXPECT_EQ(*FindMember(object, "key"), 4);  // Kelvin sign folds to k
  EXPECT_EQ(FindMember(object, "entrie"), nullptr);
  EXPECT_EQ(FindMember(object, "entriess"), nullptr);
  EXPECT_EQ(FindMember(Json::array({1}), "entries"), nullptr);
  EXPECT_EQ(FindMember(Json(), "entries"), nullptr);
}

TEST(StorePath, FollowsTheConfigurationFolder) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(StorePath("blocked.json"), "/x/config/hushgate/blocked.json");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(StorePath("blocked.json"), "/home/u/.config/hushgate/blocked.json");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
    ScopedEnv home(std::string("HOME"), std::nullopt);
    EXPECT_EQ(StorePath("blocked.json"), "hushgate/blocked.json");
  }
}

class StoreFile : public ::testing::Test {
 protected:
  void SetUp() override { oldMask_ = ::umask(022); }
  void TearDown() override { ::umask(oldMask_); }
  TempFolder folder_;
  mode_t oldMask_ = 0;
};

TEST_F(StoreFile, MissingFileIsNoError) {
  auto read = ReadStoreFile(folder_ / "nothing.json");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_FALSE(read->has_value());
}

TEST_F(StoreFile, ReadErrorIsGivenBack) {
  std::filesystem::create_directory(folder_ / "folder.json");
  auto read = ReadStoreFile(folder_ / "folder.json");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message().find("folder.json"), std::string::npos);
}

TEST_F(StoreFile, WriteCreatesFoldersAndPrivateFile) {
  const auto path = folder_ / "a" / "hushgate" / "blocked.json";
  ASSERT_TRUE(WriteStoreFile(path, "{}"));
  EXPECT_EQ(ReadText(path), "{}");
  EXPECT_EQ(**ReadStoreFile(path), "{}");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(folder_ / "a"), 0755u);
  EXPECT_EQ(ModeOf(path.parent_path()), 0755u);
}

TEST_F(StoreFile, RewriteReplacesContentKeepsModeLeavesNoTemporaryFile) {
  const auto path = folder_ / "blocked.json";
  ASSERT_TRUE(WriteStoreFile(path, std::string(100000, 'x')));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteStoreFile(path, "short"));
  EXPECT_EQ(ReadText(path), "short");
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

TEST_F(StoreFile, WriteFailureLeavesOldFile) {
  const auto path = folder_ / "blocked.json";
  ASSERT_TRUE(WriteStoreFile(path, "old"));
  // A folder where the file should be: the rename fails and nothing else changes.
  const auto blocked = folder_ / "sub" / "blocked.json";
  std::filesystem::create_directories(blocked / "inner");
  auto written = WriteStoreFile(blocked, "new");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("blocked.json"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "sub"), {}), 1);

  // A file where a folder should be.
  auto underFile = WriteStoreFile(path / "x.json", "new");
  ASSERT_FALSE(underFile);
  EXPECT_EQ(ReadText(path), "old");
}

}  // namespace
}  // namespace hushgate::common
