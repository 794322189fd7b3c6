/*
 * Calls tzset first because localtime_r need not re-read TZ itself.
 */
#include "local-time.hpp"

namespace hushgate::common {

std::tm ToLocalTime(std::time_t instant) {
  std::tm local{};
  tzset();
  localtime_r(&instant, &local);
  return local;
}

}  // namespace hushgate::common
