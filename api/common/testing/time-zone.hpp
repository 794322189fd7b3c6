#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "api/common/clock.hpp"

namespace hushgate::common::testing {

// Sets TZ for the life of the object, so local-time rules can be checked in a known zone.
// Zones are POSIX strings with a fixed offset ("UTC0", "IST-5:30"): they need no zone database.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    Set(zone);
  }
  ~ScopedTimeZone() { had_ ? Set(saved_) : Unset(); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  static void Set(const std::string& zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone.c_str());
    _tzset();
#else
    setenv("TZ", zone.c_str(), 1);
    tzset();
#endif
  }
  static void Unset() {
#ifdef _WIN32
    _putenv_s("TZ", "");
    _tzset();
#else
    unsetenv("TZ");
    tzset();
#endif
  }
  std::string saved_;
  bool had_ = false;
};

// A moment on 2024-03-15 at the given UTC wall-clock time.
inline Moment UtcMoment(int hour, int minute, int second = 0) {
  using namespace std::chrono;
  return sys_days{year{2024} / March / 15} + hours{hour} + minutes{minute} + seconds{second};
}

}  // namespace hushgate::common::testing
