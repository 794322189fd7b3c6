#include "hosts.hpp"

#include <algorithm>
#include <map>

#include "api/common/json-store.hpp"
#include "api/common/text.hpp"
#include "debug-log.hpp"
#include "domain.hpp"
#include "seams.hpp"
#include "websites-storage.hpp"

namespace hushgate::website {

namespace {

constexpr std::string_view kStartMarker = "# hushgate-start";
constexpr std::string_view kEndMarker = "# hushgate-end";

// Further host names under which a few large sites are reached; looked up only with the
// canonical domain itself.
const std::map<std::string, std::vector<std::string>, std::less<>>& aliasTable() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
      {"youtube.com", {"m.youtube.com", "youtu.be", "music.youtube.com"}},
      {"reddit.com", {"old.reddit.com", "np.reddit.com"}},
      {"twitter.com", {"x.com", "mobile.twitter.com"}},
      {"x.com", {"twitter.com", "mobile.twitter.com"}},
      {"facebook.com", {"m.facebook.com"}},
      {"instagram.com", {"www.instagram.com"}},
      {"tiktok.com", {"www.tiktok.com", "vm.tiktok.com"}},
  };
  return table;
}

std::string_view trimLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> hostnamesForDomain(std::string_view canonical) {
  std::vector<std::string> names = {std::string(canonical), "www." + std::string(canonical)};
  if (auto it = aliasTable().find(canonical); it != aliasTable().end()) {
    names.insert(names.end(), it->second.begin(), it->second.end());
  }
  return names;
}

std::vector<std::string> hostnamesForBlockedDomains(const std::vector<std::string>& domains) {
  // Every name is a domain, its "www." form or an alias. The domains usually come sorted; the
  // "www." forms then are too, and three sorted runs merge in linear time, which matters for
  // lists of many thousands.
  std::vector<std::string> plain, www, aliases;
  plain.reserve(domains.size());
  for (const auto& domain : domains) plain.push_back(canonicalDomain(domain));
  if (!std::is_sorted(plain.begin(), plain.end())) std::sort(plain.begin(), plain.end());
  plain.erase(std::unique(plain.begin(), plain.end()), plain.end());
  www.reserve(plain.size());
  for (const auto& domain : plain) {
    www.push_back("www." + domain);
    if (auto it = aliasTable().find(domain); it != aliasTable().end()) {
      aliases.insert(aliases.end(), it->second.begin(), it->second.end());
    }
  }
  std::sort(aliases.begin(), aliases.end());
  std::vector<std::string> names, merged;
  names.reserve(plain.size() + www.size() + aliases.size());
  std::merge(std::make_move_iterator(plain.begin()), std::make_move_iterator(plain.end()),
             std::make_move_iterator(www.begin()), std::make_move_iterator(www.end()),
             std::back_inserter(names));
  if (!aliases.empty()) {
    merged.reserve(names.size() + aliases.size());
    std::merge(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()),
               std::make_move_iterator(aliases.begin()), std::make_move_iterator(aliases.end()),
               std::back_inserter(merged));
    names = std::move(merged);
  }
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string stripHushgateSection(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  bool inside = false;
  bool first = true;
  for (;;) {
    const size_t end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    // Only a line with a "#" can be a marker; the trim is skipped for all others.
    const std::string_view trimmed =
        line.find('#') == std::string_view::npos ? line : common::TrimSpace(line);
    if (trimmed == kStartMarker) {
      inside = true;
    } else if (trimmed == kEndMarker) {
      inside = false;
    } else if (!inside) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

namespace {

// The section holds the names given; with none there is no section at all.
common::Expected<std::string> buildHostsContentFromNames(std::string_view base,
                                                         const std::vector<std::string>& names) {
  std::string out;
  if (!base.empty()) {
    out += trimLineEnds(base);
    out += '\n';
  }
  if (names.empty()) return out;
  for (const auto& name : names) {
    if (auto safe = checkHostsName(name); !safe) return std::unexpected(safe.error());
  }
  out.reserve(out.size() + names.size() * 40 + 40);
  out += kStartMarker;
  out += '\n';
  for (const auto& name : names) {
    out += "127.0.0.1 ";
    out += name;
    out += "\n::1 ";
    out += name;
    out += '\n';
  }
  out += kEndMarker;
  out += '\n';
  return out;
}

}  // namespace

common::Expected<std::string> buildHostsContent(std::string_view base,
                                                const std::vector<std::string>& domains) {
  return buildHostsContentFromNames(base, hostnamesForBlockedDomains(domains));
}

std::filesystem::path hostsFilePath() {
  return seams().hostsPath.empty() ? systemHostsFilePath() : seams().hostsPath;
}

common::Status syncHostsWithActiveWebsitesStorage() {
  auto active = listActiveWebsitesStorageDomains();
  if (!active) {
    debugLog("sync hosts: list active domains failed: %v", active.error());
    return std::unexpected(active.error());
  }
  debugLog("sync hosts: active domains=%v", *active);
  return applyHostsBlocklist(*active);
}

common::Status applyHostsBlocklist(const std::vector<std::string>& domains) {
  const auto path = hostsFilePath();
  auto old = common::ReadStoreFile(path);
  if (!old) return common::FailWrapped("read hosts file", old.error());
  if (!old->has_value()) {
    return common::FailWrapped("read hosts file",
                               common::ErrorFromErrno("open " + path.string(), ENOENT));
  }
  const auto names = hostnamesForBlockedDomains(domains);
  auto content = buildHostsContentFromNames(stripHushgateSection(**old), names);
  if (!content) return std::unexpected(content.error());
  if (*content == **old) {
    debugLog("apply hosts: no changes needed for path=%s", path.string());
    return {};
  }
  debugLog("apply hosts: writing %d hostnames to %s: %v", names.size(), path.string(), names);
  return writeHostsFile(path, *content);
}

common::Status writeHostsFile(const std::filesystem::path& path, std::string_view content) {
  const auto& direct = seams().directHostsWrite;
  auto written = direct ? direct(path, content) : writeHostsFileDirect(path, content);
  if (written) {
    debugLog("write hosts: direct write succeeded path=%s bytes=%d", path.string(), content.size());
    return flushDNSCache();
  }
  if (written.error().Is(common::ErrorKind::PermissionDenied)) {
    debugLog("write hosts: elevation required path=%s", path.string());
    return writeHostsFileElevated(path, content);
  }
  return common::FailWrapped("write hosts file", written.error());
}

common::Status runElevatedCopy(const std::filesystem::path& path, std::string_view content,
                               const std::vector<std::string>& argv,
                               std::string_view approvalRequired) {
  const auto& runner = seams().elevationRunner;
  auto status = runner ? runner(argv) : runProgram(argv);
  // The copy runs out of sight: only the file itself tells whether it happened.
  common::Status outcome;
  if (!status) {
    outcome = std::unexpected(status.error());
  } else if (*status != 0) {
    outcome = common::Fail("exit status " + std::to_string(*status));
  } else if (auto now = common::ReadStoreFile(path);
             !now || !now->has_value() || **now != content) {
    outcome = common::Fail("hosts file does not hold the new content after the copy");
  }
  if (!outcome) {
    debugLog("write hosts: elevation failed path=%s err=%v", path.string(), outcome.error());
    return common::Fail(std::string(approvalRequired));
  }
  debugLog("write hosts: elevation succeeded path=%s bytes=%d", path.string(), content.size());
  return {};
}

common::Status flushDNSCache() {
  if (const auto& flush = seams().flushDns) return flush();
  return flushSystemDNSCache();
}

}  // namespace hushgate::website
