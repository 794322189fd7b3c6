#include "account-service/store.hpp"

#include "account-service/postgres-store.hpp"
#include "account-service/sqlite-store.hpp"
#include "api/common/text.hpp"

namespace hushgate::account {

bool IsPostgresUrl(std::string_view location) {
  const std::string lower = common::ToLowerAscii(location.substr(0, 13));
  return lower.starts_with("postgresql://") || lower.starts_with("postgres://");
}

std::string WithoutPassword(std::string_view location) {
  if (!IsPostgresUrl(location)) return std::string(location);
  std::string masked(location);
  // postgresql://user:password@host/... : the password ends at the last '@' of the authority.
  const std::size_t authority = masked.find("://") + 3;
  const std::size_t authorityEnd = std::min(masked.find_first_of("/?#", authority), masked.size());
  const std::size_t at = masked.rfind('@', authorityEnd);
  if (at != std::string::npos && at >= authority) {
    const std::size_t colon = masked.find(':', authority);
    if (colon < at) masked.replace(colon + 1, at - colon - 1, "***");
  }
  // ...?password=secret&...
  for (std::size_t start = masked.find('?'); start != std::string::npos;
       start = masked.find('&', start + 1)) {
    const std::size_t name = start + 1;
    if (common::ToLowerAscii(std::string_view(masked).substr(name, 9)) != "password=") continue;
    const std::size_t value = name + 9;
    const std::size_t end = std::min(masked.find('&', value), masked.size());
    masked.replace(value, end - value, "***");
  }
  return masked;
}

Expected<std::unique_ptr<Store>> Store::Open(const std::string& location, std::size_t connections) {
  if (IsPostgresUrl(location)) return PostgresStore::Open(location, connections);
  return SqliteStore::Open(location);
}

}  // namespace hushgate::account
