#include <pwd.h>
#include <unistd.h>

#include "api/common/json-store.hpp"
#include "config/settings/settings.hpp"

namespace hushgate::settings {

common::Status CheckServiceOwner(std::string_view url) {
  std::vector<Listener> listeners;
  for (bool ipv6 : {false, true}) {
    // A kernel without IPv6 has no tcp6 table; nothing listens there then.
    auto table = common::ReadStoreFile(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!table) return common::FailWrapped("list the listening sockets", table.error());
    if (!*table) continue;
    std::vector<Listener> found = ParseListeners(**table, ipv6);
    listeners.insert(listeners.end(), found.begin(), found.end());
  }
  std::vector<std::uint32_t> trusted = {static_cast<std::uint32_t>(::getuid())};
  if (const passwd* service = ::getpwnam(kAccountServiceUser)) trusted.push_back(service->pw_uid);
  return JudgeServiceOwner(url, listeners, trusted);
}

}  // namespace hushgate::settings
