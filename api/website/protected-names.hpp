#pragma once

// The host names no block may name: those without which this machine, its updates, its clock
// or Hushgate's own sign-in stop working. The hosts section is shared by every user of the
// machine, so one user blocking one of these would cut off everyone, root included.
//
//   always       localhost and its kin, the loopback addresses
//   read here    the machine's own name; the hosts of the package sources
//                (apt/sources.list, apt/sources.list.d/*.list and *.sources); the time servers of
//                systemd-timesyncd, chrony and ntp (with timesyncd's built-in pool)
//
// Blocking a domain also blocks its "www." name, so a domain is refused when either is listed.
// Names longer than the name system allows (253 characters, 63 between dots) are refused too.
// Both are checked where a list is sent or a block added, not where a stored list is read: a
// name the system has come to need since does not cost its user the rest of the list.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/block-list.hpp"
#include "api/common/error.hpp"

namespace hushgate::website {

inline constexpr std::size_t kMaxDomainLength = 253;
inline constexpr std::size_t kMaxDomainLabelLength = 63;

// Where the names are read from: the system's own, or a test's folder and name.
struct SystemNameSources {
  std::filesystem::path etc = "/etc";
  // Empty: the name the kernel gives the machine.
  std::string hostName;
};

class ProtectedNames {
 public:
  // The names that are always protected.
  ProtectedNames() = default;
  explicit ProtectedNames(std::vector<std::string> names);

  // Whether blocking the domain (lower-cased, without a final dot) would block a protected name.
  bool Covers(std::string_view domain) const;
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;  // lower case, sorted
};

// Reads the names the system needs now. Files that are missing or unreadable add nothing.
ProtectedNames readProtectedNames(const SystemNameSources& sources = {});

// The refusal to block a domain (canonical, as stored) that is too long for the name system or
// that the system needs, naming it; success for any other.
common::Status checkBlockableDomain(std::string_view domain, const ProtectedNames& names);
// The same for every block of a list against the names the system needs now, read once.
common::Status checkBlockableDomains(const std::vector<common::Block>& blocks);

}  // namespace hushgate::website
