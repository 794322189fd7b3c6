/*
 * Reads, writes and compares times of day, and decides whether a moment falls in a daily window.
 * Text goes through ParseTimeOfDay, which gives hour and minute or an error; the window check then
 * works in whole minutes since local midnight. Stored values may also be RFC 3339 instants, which
 * become epoch seconds first and then a local time of day.
 */
#include "daily-time.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "local-time.hpp"
#include "text.hpp"

namespace hushgate::common {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at text[pos]; advances pos.
std::optional<int> Digits(std::string_view text, std::size_t& pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

// Leaves pos alone when the character does not match, so the caller can test for something else
// there.
bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month has to be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, which puts the leap day last. For
  // 2024-01-02 y is 2023, era 5, yoe 23, doy 307 and doe 8707, which gives 19724 days.
  y -= m <= 2;
  // Division rounds toward zero, so a negative year is shifted first to round down: January of
  // year 0 has y -1 and gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" as seconds since the epoch.
std::optional<std::int64_t> ParseRfc3339(std::string_view text) {
  std::size_t pos = 0;
  const auto year = Digits(text, pos, 4);
  if (!year || !Expect(text, pos, '-')) return std::nullopt;
  const auto month = Digits(text, pos, 2);
  if (!month || !Expect(text, pos, '-')) return std::nullopt;
  const auto day = Digits(text, pos, 2);
  if (!day || !Expect(text, pos, 'T')) return std::nullopt;
  const auto hour = Digits(text, pos, 2);
  if (!hour || !Expect(text, pos, ':')) return std::nullopt;
  const auto minute = Digits(text, pos, 2);
  if (!minute || !Expect(text, pos, ':')) return std::nullopt;
  const auto second = Digits(text, pos, 2);
  if (!second) return std::nullopt;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    if (pos == start) return std::nullopt;
  }
  // The month is checked before DaysInMonth uses it. A leap second, written as 60, is refused.
  if (*month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  int offsetSeconds = 0;
  if (Expect(text, pos, 'Z')) {
    // UTC
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    const auto offHour = Digits(text, pos, 2);
    if (!offHour || !Expect(text, pos, ':')) return std::nullopt;
    const auto offMinute = Digits(text, pos, 2);
    if (!offMinute || *offHour > 23 || *offMinute > 59) return std::nullopt;
    offsetSeconds = sign * (*offHour * 3600 + *offMinute * 60);
  } else {
    return std::nullopt;
  }
  // Text left after the zone makes the whole value unreadable.
  if (pos != text.size()) return std::nullopt;
  const std::int64_t days =
      DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // An offset ahead of UTC is subtracted: 15:04:05+02:00 is 13:04:05 UTC.
  return days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
}

}  // namespace

Expected<TimeOfDay> ParseTimeOfDay(std::string_view text) {
  const std::string_view t = TrimSpace(text);
  std::size_t pos = 0;
  int hour = 0;
  std::size_t hourDigits = 0;
  // A third digit is read only to be refused below; stopping there also keeps a long run of digits
  // from overflowing hour.
  while (pos < t.size() && IsDigit(t[pos]) && hourDigits < 3) {
    hour = hour * 10 + (t[pos] - '0');
    ++pos;
    ++hourDigits;
  }
  if (hourDigits < 1 || hourDigits > 2 || hour > 23 || !Expect(t, pos, ':')) {
    return Fail("invalid time");
  }
  const auto minute = Digits(t, pos, 2);
  if (!minute || *minute > 59 || pos != t.size()) return Fail("invalid time");
  return TimeOfDay{hour, *minute};
}

Expected<std::string> NormalizeTimeOfDay(std::string_view text) {
  auto parsed = ParseTimeOfDay(text);
  if (!parsed) return std::unexpected(parsed.error());
  return FormatTimeOfDay(*parsed);
}

std::string FormatTimeOfDay(TimeOfDay time) {
  // Two digits are enough for 0 to 99, so 7 becomes "07".
  const auto digits = [](int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; };
  return digits(time.hour) + ":" + digits(time.minute);
}

TimeOfDay LocalTimeOfDay(Moment moment) {
  // Rounds down also before 1970, where a plain cast would round toward zero into the next second.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(moment.time_since_epoch());
  const std::tm local = ToLocalTime(static_cast<std::time_t>(seconds.count()));
  return {local.tm_hour, local.tm_min};
}

int MinutesSinceMidnight(Moment moment) {
  const TimeOfDay local = LocalTimeOfDay(moment);
  return local.hour * 60 + local.minute;
}

bool IsOvernightDailyWindow(int startMinutes, int endMinutes) { return startMinutes >= endMinutes; }

Expected<bool> IsWithinDailyWindow(std::string_view startTime, std::string_view endTime,
                                   Moment now) {
  const auto start = ParseTimeOfDay(startTime);
  if (!start) return std::unexpected(start.error());
  const auto end = ParseTimeOfDay(endTime);
  if (!end) return std::unexpected(end.error());
  const int startMinutes = start->hour * 60 + start->minute;
  const int endMinutes = end->hour * 60 + end->minute;
  const int nowMinutes = MinutesSinceMidnight(now);
  // 22:00 to 06:00 is 1320 to 360: 23:30 (1410) passes the first test and 05:59 (359) the second.
  // Equal times cover the whole day, as each minute passes one of the two.
  if (IsOvernightDailyWindow(startMinutes, endMinutes)) {
    return nowMinutes >= startMinutes || nowMinutes < endMinutes;
  }
  return nowMinutes >= startMinutes && nowMinutes < endMinutes;
}

bool IsDailyBlockActive(std::string_view startTime, std::string_view endTime, Moment now) {
  return IsWithinDailyWindow(startTime, endTime, now).value_or(false);
}

Expected<DailyWindow> ValidateDailyBlockWindow(std::string_view startTime,
                                               std::string_view endTime) {
  auto start = NormalizeTimeOfDay(startTime);
  if (!start) return Fail("invalid start time");
  auto end = NormalizeTimeOfDay(endTime);
  if (!end) return Fail("invalid end time");
  // Compared in the normal form, so "8:00" and "08:00" count as equal. Without this check such a
  // window would last all day.
  if (*start == *end) return Fail("end time must be different from start time");
  return DailyWindow{std::move(*start), std::move(*end)};
}

std::string MigrateStoredTimeValue(std::string_view value) {
  // The instant is tried first; a time such as "7:05" fails there at the colon and is read as a
  // time of day below. The date is dropped, only the local clock time stays.
  if (const auto instant = ParseRfc3339(value)) {
    const std::tm local = ToLocalTime(static_cast<std::time_t>(*instant));
    return FormatTimeOfDay({local.tm_hour, local.tm_min});
  }
  return NormalizeTimeOfDay(value).value_or("00:00");
}

DailyWindow NormalizeDailyBlockTimes(std::string_view startTime, std::string_view endTime,
                                     std::string_view startsAt, std::string_view endsAt) {
  DailyWindow window{std::string(startTime), std::string(endTime)};
  // When both fields are empty the time stays empty and does not become "00:00".
  if (startTime.empty() && !startsAt.empty()) window.startTime = MigrateStoredTimeValue(startsAt);
  if (endTime.empty() && !endsAt.empty()) window.endTime = MigrateStoredTimeValue(endsAt);
  return window;
}

bool ActiveItemSetsDiffer(const std::vector<std::string>& previous,
                          const std::vector<std::string>& current) {
  if (previous.size() != current.size()) return true;
  // Sorted copies leave the callers' lists in their order, and repeated texts still have to match
  // in number.
  std::vector<std::string> a = previous;
  std::vector<std::string> b = current;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a != b;
}

}  // namespace hushgate::common
