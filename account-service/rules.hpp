#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hushgate::account {

// The service checks what it is sent with the same rules, and the same texts, as the front end's
// forms, so that a request that skipped the form is refused just as the form would refuse it.
// Each check gives the message for the user, or nothing when the value passes.

// Lengths in bytes that no real value reaches.
inline constexpr std::size_t kMaxNameBytes = 256;
inline constexpr std::size_t kMaxEmailBytes = 254;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// Blocks one list of one account may hold: more than anyone keeps, and few enough that every
// device of the account takes the whole list at once. The enforcement service holds each list it
// is handed to the same number.
inline constexpr std::size_t kMaxBlocksPerList = 1000;

std::optional<std::string> CheckName(std::string_view name);
std::optional<std::string> CheckEmail(std::string_view email);
std::optional<std::string> CheckNewPassword(std::string_view password);

// The website's host name, trimmed: length, no scheme, domain pattern.
std::optional<std::string> CheckWebsiteUrl(std::string_view websiteUrl);
// The program's file name, trimmed: length and pattern (exe, app, bat, cmd, msi).
std::optional<std::string> CheckProcessName(std::string_view processName);

// HH:MM, 00:00 to 23:59.
bool IsTimeOfDay(std::string_view text);

}  // namespace hushgate::account
