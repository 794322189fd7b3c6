#pragma once

// The website package's debug lines: "[hushgate:website] " and the message, behind the local
// date and time ("2024/03/15 10:00:00 "), on standard error. Always on.

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/clock.hpp"
#include "api/common/error.hpp"
#include "environment.hpp"

namespace hushgate::website {

namespace log {

inline std::string text(std::string_view value) { return std::string(value); }
inline std::string text(const char* value) { return value; }
inline std::string text(bool value) { return value ? "true" : "false"; }
inline std::string text(const common::Error& error) { return error.message(); }
template <std::integral T>
requires(!std::same_as<T, bool>) std::string text(T value) { return std::to_string(value); }
// "[a b c]"
std::string text(const std::vector<std::string>& values);
// RFC 3339 with the local offset: "2024-03-15T10:00:00+01:00", "...Z" in UTC.
std::string text(common::Moment moment);

// Fills %s, %d and %v in order with the values (already turned into text); "%%" is a percent
// sign.
std::string format(std::string_view format, const std::vector<std::string>& values);

// The start of every line.
inline constexpr std::string_view kPrefix = "[hushgate:website] ";

void write(const Environment& env, std::string_view message);
// A line that already starts with kPrefix, for long lines put together in place.
void writeLine(const Environment& env, std::string_view line);

}  // namespace log

// To the environment's log sink, or standard error without one.
template <class... Values>
void debugLog(const Environment& env, std::string_view format, const Values&... values) {
  log::write(env, log::format(format, {log::text(values)...}));
}

}  // namespace hushgate::website
