/*
 * Pins down how the website store reads, migrates, edits and judges its entries, by writing raw
 * file contents, calling the store and comparing both the result and the bytes left on disk. The
 * fixture supplies the environment, a settable clock and a captured log.
 */
#include "api/website/websites-storage.hpp"

#include "api/website/test-fixture.hpp"

namespace hushgate::website {
namespace {

using Entries = std::vector<common::Block>;

class WebsitesStorage : public WebsiteTest {};

TEST_F(WebsitesStorage, ReadsWhatTheLayoutAllows) {
  struct Case {
    std::string content;
    Entries entries;
  };
  // Null counts as an empty list, keys match in any letter case, and unknown keys are ignored. An
  // empty startTime with nothing to derive it from stays empty.
  const Case cases[] = {
      {"null", {}},
      {"{}", {}},
      {R"({"entries": null})", {}},
      {R"({"ENTRIES": [{"Domain": "a.com", "STARTTIME": "09:00", "endtime": "10:00", "x": 1}]})",
       {{"a.com", "09:00", "10:00"}}},
      {R"({"entries": [{"domain": "a.com", "startTime": "", "endTime": "10:00"}]})",
       {{"a.com", "", "10:00"}}},
  };
  for (const auto& c : cases) {
    SetStore(c.content);
    auto entries = websitesStore(env_).Load();
    ASSERT_TRUE(entries) << c.content << ": " << entries.error().message();
    EXPECT_EQ(*entries, c.entries) << c.content;
    EXPECT_EQ(store(), c.content);  // a load writes nothing back
  }
  // A missing file reads as an empty list, and loading does not create it.
  std::filesystem::remove(storePath());
  EXPECT_EQ(websitesStore(env_).Load()->size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(storePath()));
}

// An empty file counts as damaged, unlike a missing one, and a number out of range fails the load
// even under a key the layout does not use.
TEST_F(WebsitesStorage, DamagedStoreFailsEveryLoad) {
  for (std::string content :
       {"{\"entries\": [", "", "[]", R"({"entries": {}})", R"({"entries": [{"domain": 5}]})",
        R"({"domains": [true]})", R"({"entries": [], "note": 1e400})"}) {
    SetStore(content);
    auto entries = websitesStore(env_).Load();
    ASSERT_FALSE(entries) << content;
    EXPECT_TRUE(entries.error().message().starts_with("parse websites storage: "))
        << entries.error().message();
    EXPECT_NE(entries.error().inner(), nullptr);
    // Add has to fail as well, or its write would replace the damaged content.
    EXPECT_FALSE(websitesStore(env_).Add({"b.com", "09:00", "10:00"}));
    EXPECT_EQ(store(), content);
  }
}

TEST_F(WebsitesStorage, LegacyLayoutsAreMigrated) {
  SetTime(23, 30);
  const std::string bare = R"({"domains": ["www.example.com", "example.com"]})";
  SetStore(bare);
  // Both spellings collapse into one entry, which gets an hour from the current time: 23:30 runs
  // past midnight to 00:30.
  EXPECT_EQ(*websitesStore(env_).Load(), (Entries{{"example.com", "23:30", "00:30"}}));
  EXPECT_EQ(store(), bare);

  SetStore(R"({"entries": [{"domain": "a.com", "startTime": "", "endTime": "12:00",
                            "startsAt": "2024-03-15T07:05:00Z"}]})");
  // The empty startTime is filled from the time of day in startsAt, 07:05, and here the load does
  // rewrite the file.
  EXPECT_EQ(*websitesStore(env_).Load(), (Entries{{"a.com", "07:05", "12:00"}}));
  EXPECT_EQ(store(),
            "{\n  \"entries\": [\n    {\n      \"domain\": \"a.com\",\n      \"startTime\": "
            "\"07:05\",\n      \"endTime\": \"12:00\"\n    }\n  ]\n}");
}

TEST_F(WebsitesStorage, AddAndRemoveByCanonicalDomain) {
  ASSERT_TRUE(websitesStore(env_).Add({"example.com", "09:00", "17:00"}));
  auto again = websitesStore(env_).Add({"www.example.com", "10:00", "11:00"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "example.com is already blocked");

  // Save accepts duplicates, and one Remove then drops both.
  ASSERT_TRUE(websitesStore(env_).Save({{"a.com", "09:00", "10:00"}, {"a.com", "11:00", "12:00"}}));
  ASSERT_TRUE(websitesStore(env_).Remove("www.a.com"));
  EXPECT_EQ(store(), "{}");
  auto missing = websitesStore(env_).Remove("a.com");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "a.com is not blocked by Hushgate");
}

TEST_F(WebsitesStorage, ActiveDomainsAreJudgedAtOneMoment) {
  SetStore(R"({"entries": [
      {"domain": "night.com", "startTime": "22:00", "endTime": "06:00"},
      {"domain": "day.com", "startTime": "09:00", "endTime": "17:00"},
      {"domain": "empty.com", "startTime": "", "endTime": "17:00"},
      {"domain": "ends.com", "startTime": "08:00", "endTime": "10:00"}]})");
  // At 10:00 ends.com is already out, because the end minute is exclusive, and empty.com has no
  // start to judge by.
  SetTime(10, 0);
  // Empties the log, so that at(0) below is this listing's first line.
  TakeLog();
  EXPECT_EQ(*listActiveWebsitesStorageDomains(env_), (std::vector<std::string>{"day.com"}));
  EXPECT_EQ(TakeLog().at(0),
            "[hushgate:website] entry domain=night.com startTime=22:00 endTime=06:00 "
            "activeInHosts=false now=2024-03-15T10:00:00Z");
  // Past midnight but before 06:00, the window that began at 22:00 still holds.
  SetTime(5, 59);
  EXPECT_EQ(*listActiveWebsitesStorageDomains(env_), (std::vector<std::string>{"night.com"}));
  SetTime(6, 0);
  EXPECT_TRUE(listActiveWebsitesStorageDomains(env_)->empty());
  EXPECT_EQ(TakeLog().size(), 8u);  // one line per entry and listing
}

}  // namespace
}  // namespace hushgate::website
