#pragma once

#include <ctime>

namespace hushgate::common {

// The local wall-clock time of an instant, in the time zone the C library is set to (TZ).
std::tm ToLocalTime(std::time_t instant);

}  // namespace hushgate::common
