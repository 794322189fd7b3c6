/*
 * Puts raw JSON or saved entries into the store file and checks what loading, changing and
 * filtering make of them. Each call goes through a store newly made by softwareStore, so what is
 * compared has been through the file and not through an object's memory. The fixture gives a
 * temporary folder, UTC as local time and a clock set by hand, and the migration and active-list
 * cases rest on that zone and clock.
 */
#include "software-storage.hpp"

#include <gtest/gtest.h>

#include "test-fixture.hpp"

namespace hushgate::software {
namespace {

using testing::SoftwareTest;

using StorageTest = SoftwareTest;
using Blocks = std::vector<common::Block>;

// Absence is a success with an empty list, so a first run is told apart from a damaged file, which
// is an error.
TEST_F(StorageTest, MissingFileIsAnEmptyStoreAndCreatesNothing) {
  auto entries = softwareStore(env_).Load();
  ASSERT_TRUE(entries.has_value());
  EXPECT_TRUE(entries->empty());
  EXPECT_FALSE(std::filesystem::exists(StorePath()));
  // Without a folder of its own the store is in the user's configuration folder.
  common::testing::ScopedEnv config("XDG_CONFIG_HOME", folder_.path().string());
  // Both variables are set before the environment and the store are made, so the expected path is
  // the same whichever of them the platform uses.
  common::testing::ScopedEnv appData("APPDATA", folder_.path().string());
  Environment nowhere;
  EXPECT_EQ(softwareStore(nowhere).path(), folder_.path() / "hushgate" / "blocked-software.json");
}

TEST_F(StorageTest, ReadsKeysInAnyCaseAndNullAsEmpty) {
  // A null document, an object without the list and a null list all count as nothing stored, not
  // as damage.
  for (const char* content : {"null", "{}", "{\"entries\": null}"}) {
    WriteStore(content);
    auto entries = softwareStore(env_).Load();
    ASSERT_TRUE(entries.has_value()) << content;
    EXPECT_TRUE(entries->empty()) << content;
  }
  // Keys match whatever their case, and the unknown key "extra" does not make the entry
  // unreadable.
  WriteStore(R"({"ENTRIES": [{"processname": "a.exe", "StartTime": "9:00", "endTIME": "10:00",
                  "extra": 1}]})");
  auto entries = softwareStore(env_).Load();
  ASSERT_TRUE(entries.has_value());
  // A stored time is kept exactly as written; only the window check reads it.
  EXPECT_EQ(*entries, Blocks({{"a.exe", "9:00", "10:00"}}));
}

TEST_F(StorageTest, UnreadableFileIsAParseErrorAndStaysAsItWas) {
  // In turn: a cut-off document, a list at the top, an object in place of the list, a number as a
  // name, a number in the legacy list, and a number too large for a double. The last sits under a
  // key that the store does not use and still makes the whole file unreadable.
  for (const char* content :
       {"{\"entries\": [", "[1, 2]", "{\"entries\": {}}", "{\"entries\": [{\"processName\": 7}]}",
        "{\"processes\": [1]}", "{\"entries\": [], \"note\": 1e400}"}) {
    WriteStore(content);
    auto entries = softwareStore(env_).Load();
    ASSERT_FALSE(entries.has_value()) << content;
    EXPECT_TRUE(entries.error().message().starts_with("parse software storage: ")) << content;
    // The parser's own error stays reachable beneath the prefixed message.
    EXPECT_NE(entries.error().inner(), nullptr);
    EXPECT_EQ(StoreContent(), content);

    // Changes refuse to work on top of it rather than replace it.
    EXPECT_FALSE(softwareStore(env_).Add({"x", "09:00", "10:00"}).has_value());
    EXPECT_EQ(StoreContent(), content);
  }
}

// At 23:30 "Chrome" and "chrome.exe" both become chrome.exe and give one entry, whose one-hour
// window wraps past midnight to 00:30. "Slack" becomes slack.exe, which already has an entry, so
// its stored window of 01:00 to 02:00 wins over a new one.
TEST_F(StorageTest, LegacyProcessListMigratesToAWindowFromNowWithoutAWrite) {
  SetTime(23, 30);
  const std::string legacy = R"({"processes": ["Chrome", "chrome.exe", "Slack"],
    "entries": [{"processName": "slack.exe", "startTime": "01:00", "endTime": "02:00"}]})";
  WriteStore(legacy);
  auto entries = softwareStore(env_).Load();
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(*entries, Blocks({{"slack.exe", "01:00", "02:00"}, {"chrome.exe", "23:30", "00:30"}}));
  EXPECT_EQ(StoreContent(), legacy);

  // Only a save settles the migration: it writes the entries alone, so the legacy list is gone and
  // its names cannot be given a new window by a later load.
  ASSERT_TRUE(softwareStore(env_).Save(*entries));
  EXPECT_EQ(StoreContent().find("processes"), std::string::npos);
}

// With UTC as local time, 08:15Z becomes "08:15". For b.exe the daily times win and its leftover
// startsAt is dropped. Here, unlike with the legacy name list, the load itself rewrites the file.
TEST_F(StorageTest, LegacyDateTimesAreMigratedAndWrittenBackAtOnce) {
  WriteStore(R"({"entries": [{"processName": "a.exe", "startsAt": "2024-03-15T08:15:00Z",
                  "endsAt": "2024-03-15T09:45:00Z"},
                 {"processName": "b.exe", "startTime": "07:00", "endTime": "08:00",
                  "startsAt": "2024-03-15T11:11:00Z"}]})");
  auto entries = softwareStore(env_).Load();
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(*entries, Blocks({{"a.exe", "08:15", "09:45"}, {"b.exe", "07:00", "08:00"}}));
  const std::string rewritten = StoreContent();
  EXPECT_EQ(rewritten.find("startsAt"), std::string::npos);
  EXPECT_NE(rewritten.find("\"08:15\""), std::string::npos);
}

TEST_F(StorageTest, AddRemoveAndFindWorkOnCanonicalNames) {
  ASSERT_TRUE(softwareStore(env_).Add({"Notepad", "09:00", "17:00"}));
  auto again = softwareStore(env_).Add({"NOTEPAD.exe", "18:00", "19:00"});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "notepad.exe is already blocked");

  // The folder is dropped, the case lowered and .exe added, so this path finds the entry that was
  // added as "Notepad".
  auto found = softwareStore(env_).Find(R"(C:\Windows\notepad)");
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ(**found, (common::Block{"notepad.exe", "09:00", "17:00"}));
  // Two layers of result: the outer one tells whether the store could be read, the inner one
  // whether the name is in it. A missing name is therefore no error for Find, while it is one for
  // Remove.
  auto missing = softwareStore(env_).Find("calc");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  auto notStored = softwareStore(env_).Remove("Calc");
  ASSERT_FALSE(notStored.has_value());
  EXPECT_EQ(notStored.error().message(), "calc.exe is not blocked by Hushgate");

  // Save takes the list as given, duplicates included, which Add would refuse. Remove must then
  // take out both notepad.exe entries, or the program would stay blocked by the second.
  ASSERT_TRUE(softwareStore(env_).Save({{"notepad.exe", "09:00", "10:00"},
                                        {"calc.exe", "09:00", "10:00"},
                                        {"notepad.exe", "20:00", "21:00"}}));
  ASSERT_TRUE(softwareStore(env_).Remove("notepad"));
  EXPECT_EQ(*softwareStore(env_).Load(), Blocks({{"calc.exe", "09:00", "10:00"}}));
}

TEST_F(StorageTest, ActiveListHoldsEveryActiveEntrySortedAndSkipsUnreadableTimes) {
  // At 10:00 the window from 22:00 to 10:01 is active because it runs across midnight, and the one
  // from 10:00 to 10:01 because the start belongs to the window. "nine" cannot be read as a time,
  // so broken.exe is left out without failing the others.
  SetTime(10, 0);
  WriteStore(R"({"entries": [
    {"processName": "zed.exe", "startTime": "09:00", "endTime": "11:00"},
    {"processName": "later.exe", "startTime": "18:00", "endTime": "19:00"},
    {"processName": "broken.exe", "startTime": "nine", "endTime": "11:00"},
    {"processName": "Caps.exe", "startTime": "09:00", "endTime": "11:00"},
    {"processName": "night.exe", "startTime": "22:00", "endTime": "10:01"},
    {"processName": "zed.exe", "startTime": "10:00", "endTime": "10:01"}]})");
  auto entries = softwareStore(env_).Load();
  ASSERT_TRUE(entries.has_value());
  auto active = common::ActiveKeys(*entries, env_.Now());
  // Names are compared as stored: a hand-written capital never turns into a canonical name.
  EXPECT_EQ(active, (std::vector<std::string>{"Caps.exe", "night.exe", "zed.exe", "zed.exe"}));
  // Loading keeps the entry with the unreadable time; only the filter for active ones passes it
  // over.
  EXPECT_EQ(entries->size(), 6u);
}

}  // namespace
}  // namespace hushgate::software
