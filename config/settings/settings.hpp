#pragma once

// The desktop program's settings.
//
//   ServiceUrl(args, environment, file)   the account service's base URL, from the first of: the
//                                         option --service-url (also --service-url=URL), the
//                                         variable HUSHGATE_SERVICE_URL, the member "service-url"
//                                         of settings.json in the configuration folder, else
//                                         kDefaultServiceUrl. Only http:// on this computer's
//                                         loopback or https:// anywhere is accepted, so that a
//                                         password never travels unencrypted off the machine;
//                                         anything else, or a settings file that cannot be
//                                         read, is an error naming where the value came from.
//   CheckServiceOwner(url)                when the address is on loopback, fails if a program of
//                                         another user listens on it (Linux; elsewhere always
//                                         fine). The user's own programs, root (systemd holding
//                                         the installed service's socket) and the installed
//                                         account service's user kAccountServiceUser are not
//                                         another user. Nobody listening is fine: the page then
//                                         finds the service unreachable.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"

namespace hushgate::settings {

inline constexpr std::string_view kDefaultServiceUrl = "http://127.0.0.1:8787";
inline constexpr std::string_view kServiceUrlOption = "--service-url";
inline constexpr char kServiceUrlVariable[] = "HUSHGATE_SERVICE_URL";
// The system user the package runs the account service as.
inline constexpr char kAccountServiceUser[] = "_hushgate";

// <configuration folder>/hushgate/settings.json
std::filesystem::path SettingsFile();

// The address as the page uses it (no final "/"), or why it is refused.
common::Expected<std::string> CheckServiceUrl(std::string_view text);

// `args` are the program's arguments without its name; `environment` is the variable's value.
common::Expected<std::string> ServiceUrl(const std::vector<std::string>& args,
                                         std::optional<std::string_view> environment,
                                         const std::filesystem::path& settingsFile);

// A listening TCP socket as the kernel lists it. IPv4 addresses are held IPv4-mapped.
struct Listener {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  std::uint32_t uid = 0;
};

// The listening sockets in the text of /proc/net/tcp (ipv6 false) or /proc/net/tcp6.
std::vector<Listener> ParseListeners(std::string_view procNetTcp, bool ipv6);

// Fails when one of `listeners` takes connections for the loopback service at `url` and belongs
// to a uid other than root and those `trusted`. Addresses off this computer are not checked.
common::Status JudgeServiceOwner(std::string_view url, const std::vector<Listener>& listeners,
                                 const std::vector<std::uint32_t>& trusted);

common::Status CheckServiceOwner(std::string_view url);

}  // namespace hushgate::settings
