/*
 * Checks the migration of bare legacy keys, the exact bytes of a saved file, and the decoding of
 * current and older layouts. The file and decoding tests run the same cases over the website and
 * the software format, so the two can differ only in their names. Where local time matters, a
 * ScopedTimeZone fixes the zone, which keeps the expected times the same on any machine.
 */
#include "api/common/block-store.hpp"

#include <gtest/gtest.h>

#include "api/common/json-store.hpp"
#include "api/common/testing/temp-folder.hpp"
#include "api/common/testing/time-zone.hpp"

namespace hushgate::common {
namespace {

using testing::ScopedTimeZone;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The day and time are UTC, so the migration cases below have to be converted to the zone's local
// time to be compared.
Moment At(std::chrono::sys_days day, int hour, int minute) {
  return day + std::chrono::hours(hour) + std::chrono::minutes(minute);
}

TEST(BlockStoreMigration, LegacyKeysGetAnHourOnTheWallClockFromNow) {
  using namespace std::chrono;
  // Clocks change at 02:00 local time on 10 March and 3 November 2024 in this zone.
  ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  // The first moment is 14:05 UTC, four hours ahead of daylight time, hence 10:05. The second is
  // still 23:30 on the evening before, so its window ends past midnight at 00:30.
  const struct {
    Moment now;
    std::string start, end;
  } cases[] = {
      {At(sys_days{2024y / March / 15}, 14, 5), "10:05", "11:05"},
      {At(sys_days{2024y / March / 16}, 3, 30), "23:30", "00:30"},
      // 01:30 EST: an hour later the wall clock reads 03:30, the window still ends at 02:30.
      {At(sys_days{2024y / March / 10}, 6, 30), "01:30", "02:30"},
      // 01:30 EDT: an hour later the wall clock reads 01:30 again, which would make the window
      // cover the whole day.
      {At(sys_days{2024y / November / 3}, 5, 30), "01:30", "02:30"},
  };
  for (const auto& c : cases) {
    // "KEPT" matches the entry already there, and "New" and "new" become one key, so three legacy
    // keys add a single block.
    const auto entries =
        MigrateLegacyKeys({{"kept", "09:00", "10:00"}}, {"New", "KEPT", "new"}, Lower, c.now);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (Block{"kept", "09:00", "10:00"}));
    EXPECT_EQ(entries[1].key, "new");
    EXPECT_EQ(entries[1].startTime + "-" + entries[1].endTime, c.start + "-" + c.end);
  }
}

Status AllowAll(std::string_view) { return {}; }

TEST(BlockStoreFile, BothListsAreWrittenInOneLayoutSortedByKey) {
  const testing::TempFolder folder;
  for (const auto& format : {kWebsiteBlocksFile, kSoftwareBlocksFile}) {
    const BlockStore store({format, Lower, AllowAll, nullptr}, folder.path() / format.fileName,
                           SystemNow);
    ASSERT_TRUE(store.Save({{"zed", "18:00", "19:00"}, {"a<b>&c", "", ""}, {"mid", "9:00", ""}}));
    const std::string key = "      \"" + std::string(format.keyMember) + "\": ";
    EXPECT_EQ(**ReadStoreFile(store.path()),
              "{\n  \"entries\": [\n    {\n" + key +
                  "\"a\\u003cb\\u003e\\u0026c\",\n      \"startTime\": \"\",\n"
                  "      \"endTime\": \"\"\n    },\n    {\n" +
                  key +
                  "\"mid\",\n      \"startTime\": \"9:00\",\n      \"endTime\": \"\"\n"
                  "    },\n    {\n" +
                  key +
                  "\"zed\",\n      \"startTime\": \"18:00\",\n      \"endTime\": "
                  "\"19:00\"\n    }\n  ]\n}");
    // Saving an empty list over the full one must replace the file's content, not leave the old
    // entries behind.
    ASSERT_TRUE(store.Save({}));
    EXPECT_EQ(**ReadStoreFile(store.path()), "{}");
  }
}

TEST(BlockStoreDecoding, BothListsNameTheSameFaultsTheSameWay) {
  const struct {
    std::string content;  // "<key>" and "<legacy>" stand for the list's member names
    std::string detail;
  } cases[] = {
      {"[]", "expected an object, found array"},
      {R"({"entries": {}})", "entries: expected an array, found object"},
      {R"({"entries": [7]})", "entries: expected an object, found number"},
      {R"({"entries": [{"<key>": 5}]})", "entries.<key>: expected a text, found number"},
      {R"({"entries": [{"startTime": true}]})",
       "entries.startTime: expected a text, found boolean"},
      {R"({"<legacy>": [true]})", "<legacy>: expected a text, found boolean"},
      {R"({"<legacy>": "a"})", "<legacy>: expected an array, found string"},
  };
  // With the zone at UTC, the date-time 08:30Z further down also reads as 08:30 local time.
  ScopedTimeZone zone("UTC0");
  for (const auto& format : {kWebsiteBlocksFile, kSoftwareBlocksFile}) {
    // Puts the format's own member names in place of the placeholders, in the content and in the
    // expected message alike.
    const auto named = [&](std::string text) {
      for (auto [from, to] : {std::pair{std::string_view("<key>"), format.keyMember},
                              {std::string_view("<legacy>"), format.legacyList}}) {
        // Searches from the start after each replacement and ends when no placeholder is left,
        // which it reaches because no member name contains one.
        for (size_t at; (at = text.find(from)) != std::string::npos;)
          text.replace(at, from.size(), to);
      }
      return text;
    };
    for (const auto& c : cases) {
      const auto decoded = DecodeBlockStore(format, named(c.content));
      ASSERT_FALSE(decoded) << named(c.content);
      EXPECT_EQ(decoded.error().message(),
                "parse " + std::string(format.name) + ": " + named(c.detail));
      // The fault is expected twice: behind the store's name in the message, and bare in the inner
      // error.
      ASSERT_NE(decoded.error().inner(), nullptr);
      EXPECT_EQ(decoded.error().inner()->message(), named(c.detail));
    }
    // One input for several lenient rules: "Entries" matches in another case, the null key and
    // null entry are kept as empty ones, and the unknown "x" is ignored even though it holds an
    // array. The entry has a start but no end, so its end time stays empty.
    const auto decoded =
        DecodeBlockStore(format, named(R"({"<legacy>": ["b", null], "Entries": [null,
            {"<key>": "a", "startsAt": "2024-03-15T08:30:00Z", "x": [1]}]})"));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->legacyKeys, (std::vector<std::string>{"b", ""}));
    // The older date-time layout is read as times of day, and marked to be written back.
    EXPECT_EQ(decoded->entries, (std::vector<Block>{{}, {"a", "08:30", ""}}));
    EXPECT_TRUE(decoded->legacyTimes);
  }
}

}  // namespace
}  // namespace hushgate::common
