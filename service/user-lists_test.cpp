/*
 * Exercises loading, saving and migration of user lists against real files in a temporary state
 * folder. The first test pins the exact bytes SaveList writes and reads them back. The second
 * starts from hand-written files of both layouts and loads twice, with a save between, so its
 * later checks depend on what the first load left on disk.
 */
#include "user-lists.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "api/common/testing/temp-folder.hpp"

namespace hushgate::service {
namespace {

using common::testing::TempFolder;

// The stream does not create folders, so they are made first. It is a temporary, closed when the
// statement ends, so the content is on file before the next call reads it.
void Write(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UserLists, AreKeptInTheWindowsFilesAndLayout) {
  TempFolder state;
  // Sent with b.example first, yet expected with a.example first in the file and after loading.
  // The block from 22:00 to 06:00 runs past midnight and must be kept as it is.
  ASSERT_TRUE(SaveList(state.path(), 1000, ListKind::Websites,
                       {{"b.example", "09:00", "10:00"}, {"a.example", "22:00", "06:00"}}));
  // An empty list still produces a file, holding just {}.
  ASSERT_TRUE(SaveList(state.path(), 1000, ListKind::Software, {}));
  EXPECT_EQ(Read(state.path() / "1000" / "blocked.json"),
            "{\n  \"entries\": [\n    {\n      \"domain\": \"a.example\",\n      \"startTime\": "
            "\"22:00\",\n      \"endTime\": \"06:00\"\n    },\n    {\n      \"domain\": "
            "\"b.example\",\n      \"startTime\": \"09:00\",\n      \"endTime\": \"10:00\"\n    "
            "}\n  ]\n}");
  EXPECT_EQ(Read(state.path() / "1000" / "blocked-software.json"), "{}");

  const LoadedLists loaded = LoadAllLists(state.path());
  EXPECT_TRUE(loaded.problems.empty());
  EXPECT_EQ(loaded.lists.at(1000).websites,
            (List{{"a.example", "22:00", "06:00"}, {"b.example", "09:00", "10:00"}}));
}

TEST(UserLists, EarlierFilesMoveOnceAndADamagedOneStays) {
  TempFolder state;
  const auto user = state.path() / "1000";
  Write(user / "websites.json",
        R"({"websites": [{"domain": "a.example", "startTime": "09:00", "endTime": "10:00"}]})");
  // The one-digit hour is deliberate: "9:00" must come back as "09:00".
  Write(user / "software.json",
        R"({"software": [{"processName": "game.exe", "startTime": "9:00", "endTime": "10:00"}]})");
  const auto other = state.path() / "1001";
  // Valid JSON with a number where the domain belongs, so it passes the parser and fails in
  // decoding.
  const std::string damaged = R"({"websites": [{"domain": 5}]})";
  Write(other / "websites.json", damaged);
  // A well-formed entry in the current layout, so that the refusal comes from the name rules
  // rather than from the file's shape.
  Write(other / "blocked-software.json",
        R"({"entries": [{"processName": "bash.exe", "startTime": "09:00", "endTime": "10:00"}]})");

  LoadedLists loaded = LoadAllLists(state.path());
  EXPECT_EQ(loaded.lists.at(1000).websites, (List{{"a.example", "09:00", "10:00"}}));
  EXPECT_EQ(loaded.lists.at(1000).software, (List{{"game.exe", "09:00", "10:00"}}));
  EXPECT_FALSE(std::filesystem::exists(user / "websites.json"));
  EXPECT_FALSE(std::filesystem::exists(user / "software.json"));
  EXPECT_NE(Read(user / "blocked.json").find("\"domain\": \"a.example\""), std::string::npos);

  // The other user's damaged file and refused name are reported and left for an administrator.
  EXPECT_TRUE(loaded.problems.empty());
  const auto& problems = loaded.userProblems.at(1001);
  // The order is fixed by LoadAllLists, which tries websites before software.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].message().find("websites.json"), std::string::npos);
  EXPECT_NE(problems[1].message().find("bash.exe cannot be blocked"), std::string::npos);
  EXPECT_EQ(Read(other / "websites.json"), damaged);
  // Decoding fails before anything is saved, so no store file may appear.
  EXPECT_FALSE(std::filesystem::exists(other / "blocked.json"));

  // A second start finds the moved lists where the first left them.
  ASSERT_TRUE(SaveList(state.path(), 1000, ListKind::Websites, {}));
  Write(user / "websites.json", R"({"websites": []})");  // left by a move cut short
  loaded = LoadAllLists(state.path());
  EXPECT_TRUE(loaded.lists.at(1000).websites.empty());
  EXPECT_EQ(loaded.lists.at(1000).software, (List{{"game.exe", "09:00", "10:00"}}));
  // The old file goes although the store file already existed.
  EXPECT_FALSE(std::filesystem::exists(user / "websites.json"));
}

}  // namespace
}  // namespace hushgate::service
