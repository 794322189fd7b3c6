/*
 * Collects the host names this machine depends on and refuses to block them. The Add helpers
 * append names from the host name, the package sources and the time service files to one vector,
 * which the ProtectedNames constructor tidies and sorts. checkBlockableDomain tests the lengths
 * first, then asks Covers, which searches that vector and the fixed loopback table. Matching is
 * exact on lower-case names, so a new source has to pass its names through Lower.
 */
#include "protected-names.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "api/common/json-store.hpp"
#include "api/common/text.hpp"
#include "machine-name.hpp"

namespace hushgate::website {
namespace {

constexpr auto kLoopbackNames = std::to_array<std::string_view>({
    "0.0.0.0",
    "127.0.0.1",
    "::1",
    "ip6-localhost",
    "ip6-loopback",
    "localhost",
    "localhost.localdomain",
});
// IsLoopbackName uses a binary search, which needs sorted input; a name added out of order stops
// the build here instead of being missed at run time.
static_assert(std::ranges::is_sorted(kLoopbackNames));

// What systemd-timesyncd asks when nothing is configured (Debian's build).
constexpr auto kTimesyncdFallback = std::to_array<std::string_view>({
    "0.debian.pool.ntp.org",
    "1.debian.pool.ntp.org",
    "2.debian.pool.ntp.org",
    "3.debian.pool.ntp.org",
});

// Changes ASCII letters only, whatever the locale, and drops one final dot: "LocalHost." becomes
// "localhost".
std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.ends_with('.')) lower.pop_back();
  return lower;
}

// The lines of a file without comments ("#" to the end of the line) or surrounding blanks; none
// when it cannot be read.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // Without a "#", find gives npos, which erase would reject with an exception; min turns it
    // into the line's length, so nothing is erased.
    line.erase(std::min(line.find('#'), line.size()));
    if (const auto trimmed = common::TrimSpace(line); !trimmed.empty()) {
      lines.emplace_back(trimmed);
    }
  }
  return lines;
}

// The words are views into the caller's text, so that text has to outlive them.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const size_t end = std::min(line.find_first_of(" \t"), line.size());
    words.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return words;
}

// The files of a folder whose names end as given, in name order.
std::vector<std::filesystem::path> FilesEndingIn(const std::filesystem::path& folder,
                                                 std::string_view suffix) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().ends_with(suffix)) files.push_back(entry.path());
  }
  std::ranges::sort(files);
  return files;
}

// The host of every address ("http://user@host:port/path") on a line of a package source.
void AddAddressHosts(std::string_view line, std::vector<std::string>& names) {
  // Words without "://", such as "deb" or "URIs:", are passed over, so both source formats go
  // through the same scan.
  for (const auto word : Words(line)) {
    const size_t scheme = word.find("://");
    if (scheme == std::string_view::npos) continue;
    std::string_view host = word.substr(scheme + 3);
    host = host.substr(0, std::min(host.find_first_of("/?#"), host.size()));
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.starts_with('[')) continue;  // an address, not a name
    host = host.substr(0, std::min(host.find(':'), host.size()));
    if (!host.empty()) names.push_back(Lower(host));
  }
}

void AddPackageSourceHosts(const std::filesystem::path& etc, std::vector<std::string>& names) {
  std::vector<std::filesystem::path> files{etc / "apt/sources.list"};
  for (const char* suffix : {".list", ".sources"}) {
    std::ranges::move(FilesEndingIn(etc / "apt/sources.list.d", suffix), std::back_inserter(files));
  }
  for (const auto& file : files) {
    for (const auto& line : ReadLines(file)) AddAddressHosts(line, names);
  }
}

// "server NAME ...", "pool NAME ...", "peer NAME ..." of chrony and ntp.
void AddServerLines(const std::filesystem::path& file, std::vector<std::string>& names) {
  for (const auto& line : ReadLines(file)) {
    const auto words = Words(line);
    if (words.size() >= 2 && (words[0] == "server" || words[0] == "pool" || words[0] == "peer")) {
      names.push_back(Lower(words[1]));
    }
  }
}

void AddTimeServers(const std::filesystem::path& etc, std::vector<std::string>& names) {
  // Added whatever the configuration says, so these names stay protected even when NTP= names
  // other servers.
  names.insert(names.end(), kTimesyncdFallback.begin(), kTimesyncdFallback.end());
  std::vector<std::filesystem::path> timesyncd{etc / "systemd/timesyncd.conf"};
  std::ranges::move(FilesEndingIn(etc / "systemd/timesyncd.conf.d", ".conf"),
                    std::back_inserter(timesyncd));
  for (const auto& file : timesyncd) {
    for (const auto& line : ReadLines(file)) {
      // A line matches one key at most, since "FallbackNTP=" does not begin with "NTP=".
      for (std::string_view key : {"NTP=", "FallbackNTP="}) {
        if (!line.starts_with(key)) continue;
        for (const auto word : Words(std::string_view(line).substr(key.size()))) {
          names.push_back(Lower(word));
        }
      }
    }
  }
  std::vector<std::filesystem::path> servers{etc / "chrony/chrony.conf", etc / "chrony.conf",
                                             etc / "ntp.conf", etc / "ntpsec/ntp.conf"};
  for (const auto& [folder, suffix] :
       {std::pair{"chrony/conf.d", ".conf"}, std::pair{"chrony/sources.d", ".sources"}}) {
    std::ranges::move(FilesEndingIn(etc / folder, suffix), std::back_inserter(servers));
  }
  for (const auto& file : servers) AddServerLines(file, names);
}

void AddHostName(const SystemNameSources& sources, std::vector<std::string>& names) {
  std::vector<std::string> given;
  if (!sources.hostName.empty()) {
    given.push_back(sources.hostName);
  } else {
    given.push_back(machineName());
  }
  if (const auto lines = ReadLines(sources.etc / "hostname"); !lines.empty()) {
    given.push_back(lines.front());
  }
  for (const auto& name : given) {
    // For "workstation.home.example" this adds the full name and "workstation"; without a dot both
    // entries are equal, and the constructor merges them.
    names.push_back(Lower(name));
    // The short name resolves the machine too.
    names.push_back(Lower(name.substr(0, name.find('.'))));
  }
}

bool IsLoopbackName(std::string_view name) {
  // The suffix keeps its dot, so "app.localhost" matches while "mylocalhost" does not.
  return std::ranges::binary_search(kLoopbackNames, name) || name.ends_with(".localhost");
}

}  // namespace

ProtectedNames::ProtectedNames(std::vector<std::string> names) : names_(std::move(names)) {
  // A failed machineName() leaves an empty string here. Sorting has to come before std::unique,
  // which removes only neighbouring duplicates, and Covers needs the order for its binary search.
  std::erase(names_, "");
  std::ranges::sort(names_);
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

bool ProtectedNames::Covers(std::string_view domain) const {
  const std::string name = Lower(domain);
  const std::string www = "www." + name;
  for (const std::string_view blocked : {std::string_view(name), std::string_view(www)}) {
    if (IsLoopbackName(blocked) || std::ranges::binary_search(names_, blocked)) return true;
  }
  return false;
}

ProtectedNames readProtectedNames(const SystemNameSources& sources) {
  std::vector<std::string> names;
  AddHostName(sources, names);
  AddPackageSourceHosts(sources.etc, names);
  AddTimeServers(sources.etc, names);
  return ProtectedNames(std::move(names));
}

common::Status checkBlockableDomain(std::string_view domain, const ProtectedNames& names) {
  if (domain.size() > kMaxDomainLength) {
    return common::Fail("invalid domain: longer than the " + std::to_string(kMaxDomainLength) +
                        " characters a host name may have");
  }
  // Walks the parts between dots. In "ab.c" dot is 2 and three characters go, leaving "c"; there
  // dot is 1, and min keeps remove_prefix within the one character left.
  for (std::string_view rest = domain; !rest.empty();) {
    const size_t dot = std::min(rest.find('.'), rest.size());
    if (dot > kMaxDomainLabelLength) {
      return common::Fail("invalid domain " + common::FormatStoreJson(common::Json(domain)) +
                          ": a part between dots is longer than " +
                          std::to_string(kMaxDomainLabelLength) + " characters");
    }
    rest.remove_prefix(std::min(dot + 1, rest.size()));
  }
  if (names.Covers(domain)) {
    return common::Fail(std::string(domain) +
                        " cannot be blocked: the system or Hushgate needs it to keep working");
  }
  return {};
}

common::Status checkBlockableDomains(const std::vector<common::Block>& blocks) {
  if (blocks.empty()) return {};
  const ProtectedNames names = readProtectedNames();
  // Stops at the first refused block, so one such entry fails the whole list.
  for (const auto& block : blocks) {
    if (auto blockable = checkBlockableDomain(block.key, names); !blockable) return blockable;
  }
  return {};
}

}  // namespace hushgate::website
