#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clock.hpp"
#include "error.hpp"

namespace hushgate::common {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
};

// A block's daily window as start and end times of day.
struct DailyWindow {
  std::string startTime;
  std::string endTime;
};

// Reads "H:MM" or "HH:MM" (blanks around allowed); anything else is "invalid time".
Expected<TimeOfDay> ParseTimeOfDay(std::string_view text);

// The time of day as "HH:MM".
Expected<std::string> NormalizeTimeOfDay(std::string_view text);

// "HH:MM", the one way a time of day is written.
std::string FormatTimeOfDay(TimeOfDay time);

// The local wall-clock time of day of the moment; seconds are dropped.
TimeOfDay LocalTimeOfDay(Moment moment);

// Minutes since local midnight of the moment, 0 to 1439; seconds are dropped.
int MinutesSinceMidnight(Moment moment);

// A window whose start is not before its end runs past midnight.
bool IsOvernightDailyWindow(int startMinutes, int endMinutes);

// Whether the moment lies in the window; the start minute is inside, the end minute is not.
Expected<bool> IsWithinDailyWindow(std::string_view startTime, std::string_view endTime,
                                   Moment now);

// IsWithinDailyWindow, with an unreadable window counting as not active.
bool IsDailyBlockActive(std::string_view startTime, std::string_view endTime, Moment now);

// Checks a window handed in by the user and gives both times as "HH:MM".
Expected<DailyWindow> ValidateDailyBlockWindow(std::string_view startTime,
                                               std::string_view endTime);

// A stored time of an older layout (an RFC 3339 instant or a time of day) as a local "HH:MM";
// "00:00" when it is neither.
std::string MigrateStoredTimeValue(std::string_view value);

// Fills an empty startTime/endTime from the legacy startsAt/endsAt; a present value is kept as
// it stands.
DailyWindow NormalizeDailyBlockTimes(std::string_view startTime, std::string_view endTime,
                                     std::string_view startsAt, std::string_view endsAt);

// True when the two lists do not hold the same texts the same number of times.
bool ActiveItemSetsDiffer(const std::vector<std::string>& previous,
                          const std::vector<std::string>& current);

}  // namespace hushgate::common
