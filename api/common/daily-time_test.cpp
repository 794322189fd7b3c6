/*
 * Runs the time-of-day functions over tables of inputs and expected results. Cases that depend on
 * the local clock set the zone first through ScopedTimeZone, so the results do not depend on the
 * machine's own zone. In zone names such as IST-5:30 the sign is the POSIX one: minus means ahead
 * of UTC.
 */
#include "api/common/daily-time.hpp"

#include <gtest/gtest.h>

#include "api/common/testing/time-zone.hpp"

namespace hushgate::common {
namespace {

using testing::ScopedTimeZone;
using testing::UtcMoment;

TEST(TimeOfDay, ParsesOnlyTheAcceptedForm) {
  // Hours may have one or two digits, minutes need exactly two, and blanks are allowed only at the
  // ends. Digits of other scripts, such as the Arabic seven in the table, are refused.
  const struct {
    std::string in;
    std::string normal;  // empty: "invalid time"
  } cases[] = {
      {"07:05", "07:05"},    {"7:05", "07:05"}, {" 9:05 ", "09:05"},
      {"\t9:05\n", "09:05"}, {"0:00", "00:00"}, {"23:59", "23:59"},
      {"00:00", "00:00"},    {"09:60", ""},     {"9:5", ""},
      {"07:5", ""},          {"", ""},          {"   ", ""},
      {"24:00", ""},         {"7:05:00", ""},   {"0705", ""},
      {"7.05", ""},          {"007:05", ""},    {"7 :05", ""},
      {"-1:00", ""},         {"+7:05", ""},     {"07:05pm", ""},
      {"\u0667:05", ""},     {":05", ""},       {"7:", ""},
  };
  for (const auto& c : cases) {
    const auto normal = NormalizeTimeOfDay(c.in);
    if (c.normal.empty()) {
      ASSERT_FALSE(normal.has_value()) << c.in;
      EXPECT_EQ(normal.error().message(), "invalid time") << c.in;
    } else {
      ASSERT_TRUE(normal.has_value()) << c.in;
      EXPECT_EQ(*normal, c.normal) << c.in;
    }
  }
  const auto parsed = ParseTimeOfDay("9:07");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->hour, 9);
  EXPECT_EQ(parsed->minute, 7);
}

TEST(DailyWindow, ActiveFromTheStartMinuteUpToTheEndMinute) {
  ScopedTimeZone utc("UTC0");
  // Seconds are dropped before the comparison, so 16:59:59 is still inside a window ending at
  // 17:00, and 9:00:30 is inside the single minute from 9:00 to 9:01. Equal times are active all
  // day, unreadable ones not at all.
  const struct {
    std::string start, end;
    int hour, minute, second;
    bool active;
  } cases[] = {
      {"09:00", "17:00", 9, 0, 0, true},   {"09:00", "17:00", 16, 59, 59, true},
      {"09:00", "17:00", 17, 0, 0, false}, {"09:00", "17:00", 8, 59, 59, false},
      {"22:00", "06:00", 22, 0, 0, true},  {"22:00", "06:00", 23, 30, 0, true},
      {"22:00", "06:00", 0, 0, 0, true},   {"22:00", "06:00", 5, 59, 0, true},
      {"22:00", "06:00", 6, 0, 0, false},  {"22:00", "06:00", 21, 59, 0, false},
      {"08:00", "08:00", 8, 0, 0, true},   {"08:00", "08:00", 7, 59, 0, true},
      {"08:00", "08:00", 20, 0, 0, true},  {"9:00", "9:01", 9, 0, 30, true},
      {"09:00", "", 10, 0, 0, false},      {"", "", 10, 0, 0, false},
      {"bad", "10:00", 9, 0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDailyBlockActive(c.start, c.end, UtcMoment(c.hour, c.minute, c.second)), c.active)
        << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute << ":" << c.second;
  }
  // IsDailyBlockActive turns this error into false, so the error itself is checked through
  // IsWithinDailyWindow.
  const auto unreadable = IsWithinDailyWindow("09:00", "x", UtcMoment(10, 0));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "invalid time");
}

TEST(DailyWindow, UsesTheLocalClock) {
  ScopedTimeZone india("IST-5:30");
  // 03:30 UTC is 09:00 in a zone 5:30 ahead.
  EXPECT_EQ(MinutesSinceMidnight(UtcMoment(3, 30, 59)), 9 * 60);
  EXPECT_TRUE(IsDailyBlockActive("09:00", "09:01", UtcMoment(3, 30)));
  // 09:00 UTC is 14:30 local, well outside the window; a check against UTC would say true.
  EXPECT_FALSE(IsDailyBlockActive("09:00", "09:01", UtcMoment(9, 0)));
  // Equal minutes count as overnight, the boundary between the two kinds of window.
  EXPECT_TRUE(IsOvernightDailyWindow(600, 600));
  EXPECT_TRUE(IsOvernightDailyWindow(601, 600));
  EXPECT_FALSE(IsOvernightDailyWindow(599, 600));
}

TEST(DailyWindow, ValidationChecksStartThenEndThenEquality) {
  // An empty error means the window is accepted. With "x" and "25:00" both times are wrong, and
  // the start is the one reported.
  const struct {
    std::string start, end, error, normalStart, normalEnd;
  } cases[] = {
      {"8:00", "17:30", "", "08:00", "17:30"},
      {" 22:00", "6:00 ", "", "22:00", "06:00"},
      {"8:00", "08:00", "end time must be different from start time", "", ""},
      {"x", "25:00", "invalid start time", "", ""},
      {"", "10:00", "invalid start time", "", ""},
      {"10:00", "24:00", "invalid end time", "", ""},
      {"10:00", "", "invalid end time", "", ""},
  };
  for (const auto& c : cases) {
    const auto window = ValidateDailyBlockWindow(c.start, c.end);
    if (!c.error.empty()) {
      ASSERT_FALSE(window) << c.start << "-" << c.end;
      EXPECT_EQ(window.error().message(), c.error);
    } else {
      ASSERT_TRUE(window) << c.start << "-" << c.end;
      EXPECT_EQ(window->startTime, c.normalStart);
      EXPECT_EQ(window->endTime, c.normalEnd);
    }
  }
}

TEST(StoredTimes, Rfc3339InstantsBecomeLocalTimesOfDay) {
  const struct {
    // For 15:04:05-01:30 the UTC time is 16:34:05, which is 11:34 in EST5. 22:00 UTC in a zone
    // 5:30 ahead falls on the next day, of which only 03:30 is kept. A day that does not exist, a
    // blank instead of T, a missing zone or a point without digits gives 00:00.
    std::string zone, value, migrated;
  } cases[] = {
      {"UTC0", "2024-01-02T15:04:05Z", "15:04"},
      {"IST-5:30", "2024-01-02T15:04:05Z", "20:34"},
      {"IST-5:30", "2024-01-02T22:00:00Z", "03:30"},
      {"UTC0", "2024-01-02T15:04:05.123456789+02:00", "13:04"},
      {"EST5", "2024-01-02T15:04:05-01:30", "11:34"},
      {"UTC0", "7:05", "07:05"},
      {"UTC0", "23:59", "23:59"},
      {"UTC0", "", "00:00"},
      {"UTC0", "tomorrow", "00:00"},
      {"UTC0", "2024-02-30T10:00:00Z", "00:00"},
      {"UTC0", "2024-01-02 15:04:05Z", "00:00"},
      {"UTC0", "2024-01-02T15:04:05", "00:00"},
      {"UTC0", "2024-01-02T15:04:05.Z", "00:00"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(MigrateStoredTimeValue(c.value), c.migrated) << c.zone << " " << c.value;
  }
}

TEST(StoredTimes, LegacyFieldsFillOnlyEmptyTimes) {
  ScopedTimeZone india("IST-5:30");
  // "9:00" is kept without a leading zero, while 12:00 UTC becomes 17:30 local.
  const DailyWindow kept = NormalizeDailyBlockTimes("9:00", "", "", "2024-01-02T12:00:00Z");
  EXPECT_EQ(kept.startTime, "9:00");
  EXPECT_EQ(kept.endTime, "17:30");
  const DailyWindow migrated = NormalizeDailyBlockTimes("", "", "2024-01-02T03:30:00Z", "nonsense");
  EXPECT_EQ(migrated.startTime, "09:00");
  EXPECT_EQ(migrated.endTime, "00:00");
  // With nothing to migrate from, the times stay empty, unlike the unreadable text above.
  const DailyWindow empty = NormalizeDailyBlockTimes("", "", "", "");
  EXPECT_EQ(empty.startTime, "");
  EXPECT_EQ(empty.endTime, "");
}

TEST(ActiveItemSets, OrderDoesNotMatterRepetitionsDo) {
  using List = std::vector<std::string>;
  const struct {
    List previous, current;
    bool differ;
  } cases[] = {
      {{}, {}, false},
      {{"a", "b"}, {"b", "a"}, false},
      {{"a", "a"}, {"a", "b"}, true},
      {{"a"}, {"a", "a"}, true},
      {{"a"}, {}, true},
      {{"A"}, {"a"}, true},
  };
  for (const auto& c : cases) {
    // The copy is compared after the call to show that the list passed in keeps its order.
    List previous = c.previous;
    EXPECT_EQ(ActiveItemSetsDiffer(previous, c.current), c.differ);
    EXPECT_EQ(previous, c.previous);
  }
}

}  // namespace
}  // namespace hushgate::common
