/*
 * Re-reads TZ on each call; this localtime_s takes the result first.
 */
#include "local-time.hpp"

namespace hushgate::common {

std::tm ToLocalTime(std::time_t instant) {
  std::tm local{};
  _tzset();
  localtime_s(&local, &instant);
  return local;
}

}  // namespace hushgate::common
