#include "debug-log.hpp"

#include <cstdio>
#include <mutex>

#include "api/common/local-time.hpp"

namespace hushgate::website::log {

namespace {

struct LocalParts {
  std::tm tm;
  long offsetSeconds;
};

LocalParts Local(common::Moment moment) {
  using namespace std::chrono;
  const auto seconds = time_point_cast<std::chrono::seconds>(moment);
  std::tm local = common::ToLocalTime(system_clock::to_time_t(seconds));
  const sys_days day = year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
  const auto wall =
      day + hours{local.tm_hour} + minutes{local.tm_min} + std::chrono::seconds{local.tm_sec};
  return {local, static_cast<long>((wall - seconds).count())};
}

}  // namespace

std::string text(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    out += values[i];
  }
  return out + "]";
}

std::string text(common::Moment moment) {
  const auto [tm, offset] = Local(moment);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buffer;
  if (offset == 0) return out + "Z";
  const long magnitude = offset < 0 ? -offset : offset;
  std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                magnitude / 60 % 60);
  return out + buffer;
}

std::string format(std::string_view format, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (next < values.size()) {
      out += values[next++];
    } else {
      out += "%!";
      out += verb;
      out += "(MISSING)";
    }
  }
  return out;
}

void write(const Environment& env, std::string_view message) {
  std::string line;
  line.reserve(kPrefix.size() + message.size());
  line.append(kPrefix).append(message);
  writeLine(env, line);
}

void writeLine(const Environment& env, std::string_view line) {
  if (const auto& sink = env.logSink) {
    sink(line);
    return;
  }
  const auto [tm, offset] = Local(common::SystemNow());
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::fprintf(stderr, "%s%.*s\n", stamp, static_cast<int>(line.size()), line.data());
}

}  // namespace hushgate::website::log
