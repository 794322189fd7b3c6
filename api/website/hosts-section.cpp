#include "hosts-section.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "api/common/text.hpp"
#include "domain.hpp"

namespace hushgate::website {

namespace {

constexpr std::string_view kStartMarker = "# hushgate-start";
constexpr std::string_view kEndMarker = "# hushgate-end";
constexpr std::string_view kWww = "www.";

const SiteAliases* aliasesOf(std::string_view canonical) {
  for (const auto& entry : kSiteAliases) {
    if (entry.domain == canonical) return &entry;
  }
  return nullptr;
}

template <class Fn>
void forEachAlias(const SiteAliases& entry, Fn&& fn) {
  for (std::string_view name : entry.names) {
    if (name.empty()) break;
    fn(name);
  }
}

std::string_view canonicalView(std::string_view domain) {
  if (domain.starts_with(kWww)) domain.remove_prefix(kWww.size());
  return domain;
}

std::string_view trimLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A host name without a copy: the canonical domain, or its "www." form.
struct HostName {
  std::string_view rest;
  bool www = false;

  size_t size() const { return rest.size() + (www ? kWww.size() : 0); }
  std::string str() const {
    return www ? std::string(kWww) + std::string(rest) : std::string(rest);
  }
  char* copyTo(char* out) const {
    if (www) {
      std::memcpy(out, kWww.data(), kWww.size());
      out += kWww.size();
    }
    std::memcpy(out, rest.data(), rest.size());
    return out + rest.size();
  }
};

// The sign of name <=> "www." + rest, in byte order.
int compareWithWww(std::string_view name, std::string_view rest) {
  if (name.starts_with(kWww)) return name.substr(kWww.size()).compare(rest);
  return name.compare(kWww);  // never equal: name does not start with "www."
}

int compare(HostName a, HostName b) {
  if (a.www == b.www) return a.rest.compare(b.rest);
  return a.www ? -compareWithWww(b.rest, a.rest) : compareWithWww(a.rest, b.rest);
}

}  // namespace

// Every name is a canonical domain, its "www." form or an alias: three sorted runs, of which the
// first two share one list.
struct HostsContentBuilder::Runs {
  std::vector<std::string_view> plain;    // canonical domains, ascending and distinct
  std::vector<std::string_view> aliases;  // ascending and distinct
};

namespace {

using HostNameRuns = HostsContentBuilder::Runs;

void collectHostNames(const std::vector<std::string>& domains, HostNameRuns& runs) {
  auto& plain = runs.plain;
  plain.clear();
  runs.aliases.clear();
  plain.reserve(domains.size());
  for (const auto& domain : domains) plain.push_back(canonicalView(domain));
  // The domains usually come sorted and distinct; then their canonical forms mostly are too,
  // which one pass tells.
  if (std::adjacent_find(plain.begin(), plain.end(), std::greater_equal<>()) != plain.end()) {
    std::sort(plain.begin(), plain.end());
    plain.erase(std::unique(plain.begin(), plain.end()), plain.end());
  }
  for (std::string_view domain : plain) {
    if (const SiteAliases* entry = aliasesOf(domain)) {
      forEachAlias(*entry, [&](std::string_view name) { runs.aliases.push_back(name); });
    }
  }
  std::sort(runs.aliases.begin(), runs.aliases.end());
  runs.aliases.erase(std::unique(runs.aliases.begin(), runs.aliases.end()), runs.aliases.end());
}

HostNameRuns collectHostNames(const std::vector<std::string>& domains) {
  HostNameRuns runs;
  collectHostNames(domains, runs);
  return runs;
}

// Calls fn with every distinct name in ascending byte order until it returns false.
template <class Fn>
bool forEachHostName(const HostNameRuns& runs, Fn&& fn) {
  const auto& plain = runs.plain;
  const auto& aliases = runs.aliases;
  const size_t n = plain.size();
  size_t i = 0, j = 0, k = 0;  // next plain name, next "www." form, next alias
  for (;;) {
    HostName next;
    bool fromPlain = false, fromWww = false, fromAlias = false;
    if (i < n && j < n) {
      const int order = compareWithWww(plain[i], plain[j]);
      fromPlain = order <= 0;
      fromWww = order >= 0;
      next = fromPlain ? HostName{plain[i]} : HostName{plain[j], true};
    } else if (i < n) {
      fromPlain = true;
      next = {plain[i]};
    } else if (j < n) {
      fromWww = true;
      next = {plain[j], true};
    } else if (k == aliases.size()) {
      return true;
    }
    if (k < aliases.size()) {
      const int order = fromPlain || fromWww ? compare(HostName{aliases[k]}, next) : -1;
      if (order < 0) {
        next = {aliases[k]};
        fromPlain = fromWww = false;
      }
      fromAlias = order <= 0;
    }
    i += fromPlain;
    j += fromWww;
    k += fromAlias;
    // One call site, so that the callback is inlined.
    if (!fn(next)) return false;
  }
}

// Printable ASCII other than "#": the bytes that always stand in a hosts line. Eight bytes at a
// time: a word fails when a byte has its high bit set, is below "!", or is DEL or "#".
bool plainAsciiBytes(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  auto anyZero = [](uint64_t word) { return (word - kOnes) & ~word & kHigh; };
  const char* p = text.data();
  const char* const end = p + text.size();
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const uint64_t below = (word - kOnes * 0x21) & ~word & kHigh;
    if (((word & kHigh) | below | anyZero(word ^ (kOnes * 0x7F)) | anyZero(word ^ (kOnes * '#'))) !=
        0) {
      return false;
    }
  }
  unsigned bad = 0;
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    bad |= static_cast<unsigned>(byte <= 0x20) | static_cast<unsigned>(byte >= 0x7F) |
           static_cast<unsigned>(byte == '#');
  }
  return bad == 0;
}

common::Status checkHostName(HostName name) {
  if ((name.www || !name.rest.empty()) && plainAsciiBytes(name.rest)) return {};
  return checkHostsName(name.str());
}

struct BuiltSection {
  size_t names = 0;      // distinct host names
  size_t nameBytes = 0;  // their total length
};

// The base's lines, then the section with the names of the runs; with none there is no section
// at all.
common::Expected<BuiltSection> buildHostsContentFromRuns(std::string_view base,
                                                         const HostNameRuns& runs,
                                                         std::string& out) {
  const std::string_view user = trimLineEnds(base);
  out.clear();
  if (runs.plain.empty()) {
    if (!base.empty()) {
      out.reserve(user.size() + 1);
      out += user;
      out += '\n';
    }
    return BuiltSection{};
  }
  // Each name takes "127.0.0.1 <name>\n::1 <name>\n". Names that are plain ASCII need no further
  // check, and when every canonical domain is, so are their "www." forms.
  constexpr size_t kLineBytes = 16;
  bool allPlain = true;
  size_t plainBytes = 0;
  for (std::string_view domain : runs.plain) {
    allPlain &= !domain.empty() && plainAsciiBytes(domain);
    plainBytes += domain.size();
  }
  size_t capacity =
      (base.empty() ? 0 : user.size() + 1) + kStartMarker.size() + kEndMarker.size() + 2;
  capacity += runs.plain.size() * (2 * kLineBytes + 2 * kWww.size()) + 4 * plainBytes;
  for (std::string_view alias : runs.aliases) capacity += kLineBytes + 2 * alias.size();

  common::Status status;
  BuiltSection section;
  auto fill = [&](char* const begin, size_t) -> size_t {
    char* p = begin;
    auto put = [&p](std::string_view text) { p = std::copy(text.begin(), text.end(), p); };
    if (!base.empty()) {
      put(user);
      *p++ = '\n';
    }
    put(kStartMarker);
    *p++ = '\n';
    const bool complete = forEachHostName(runs, [&](HostName name) {
      if (!allPlain) {
        if (auto safe = checkHostName(name); !safe) {
          status = std::unexpected(safe.error());
          return false;
        }
      }
      std::memcpy(p, "127.0.0.1 ", 10);
      p = name.copyTo(p + 10);
      std::memcpy(p, "\n::1 ", 5);
      p = name.copyTo(p + 5);
      *p++ = '\n';
      ++section.names;
      section.nameBytes += name.size();
      return true;
    });
    if (!complete) return 0;
    put(kEndMarker);
    *p++ = '\n';
    return static_cast<size_t>(p - begin);
  };
#if defined(__cpp_lib_string_resize_and_overwrite)
  out.resize_and_overwrite(capacity, fill);
#else
  out.resize(capacity);
  out.resize(fill(out.data(), capacity));
#endif
  if (!status) return std::unexpected(status.error());
  return section;
}

}  // namespace

std::vector<std::string> hostnamesForBlockedDomains(const std::vector<std::string>& domains) {
  const HostNameRuns runs = collectHostNames(domains);
  std::vector<std::string> names;
  names.reserve(2 * runs.plain.size() + runs.aliases.size());
  forEachHostName(runs, [&](HostName name) {
    names.push_back(name.str());
    return true;
  });
  return names;
}

std::string stripHushgateSection(std::string_view content) {
  std::string out;
  bool inside = false;
  bool first = true;
  auto keep = [&](std::string_view lines) {
    if (!first) out += '\n';
    out += lines;
    first = false;
  };
  // Only a line with a "#" can be a marker: the lines up to the next "#" are kept or dropped as
  // one run, joined by the line ends they already have.
  size_t pos = 0;  // the start of a line
  for (;;) {
    const size_t hash = content.find('#', pos);
    if (hash == std::string_view::npos) {
      if (!inside) keep(content.substr(pos));
      break;
    }
    const size_t lineStart = content.rfind('\n', hash) + 1;  // npos + 1 is 0
    if (lineStart > pos && !inside) keep(content.substr(pos, lineStart - 1 - pos));
    const size_t lineEnd = content.find('\n', hash);
    const std::string_view line = content.substr(lineStart, lineEnd - lineStart);
    const std::string_view trimmed = common::TrimSpace(line);
    if (trimmed == kStartMarker) {
      inside = true;
    } else if (trimmed == kEndMarker) {
      inside = false;
    } else if (!inside) {
      keep(line);
    }
    if (lineEnd == std::string_view::npos) break;
    pos = lineEnd + 1;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

common::Expected<std::string> buildHostsContent(std::string_view base,
                                                const std::vector<std::string>& domains) {
  HostsContentBuilder builder;
  if (auto built = builder.build(base, domains); !built) return std::unexpected(built.error());
  return builder.content();
}

std::vector<std::string> hushgateSectionHostnames(std::string_view content) {
  constexpr std::string_view kV4 = "127.0.0.1 ";
  std::vector<std::string> names;
  bool inside = false;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    const std::string_view line = common::TrimSpace(content.substr(0, end));
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (line == kStartMarker) {
      inside = true;
    } else if (line == kEndMarker) {
      inside = false;
    } else if (inside && line.starts_with(kV4)) {
      names.emplace_back(line.substr(kV4.size()));
    }
  }
  return names;
}

common::Expected<std::string> buildHostsContentForHostnames(std::string_view base,
                                                            std::vector<std::string> hostnames) {
  std::sort(hostnames.begin(), hostnames.end());
  hostnames.erase(std::unique(hostnames.begin(), hostnames.end()), hostnames.end());
  const std::string_view user = trimLineEnds(base);
  std::string out;
  if (!base.empty()) {
    out += user;
    out += '\n';
  }
  if (hostnames.empty()) return out;
  out += kStartMarker;
  out += '\n';
  for (const auto& name : hostnames) {
    if (auto safe = checkHostsName(name); !safe) return std::unexpected(safe.error());
    out.append("127.0.0.1 ").append(name).append("\n::1 ").append(name).append("\n");
  }
  out += kEndMarker;
  out += '\n';
  return out;
}

common::Expected<std::vector<std::string>> parseHostnameLines(std::string_view input) {
  if (input.ends_with('\n')) input.remove_suffix(1);
  std::vector<std::string> names;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    const std::string_view name = input.substr(0, end);
    if (auto safe = checkHostsName(name); !safe) return std::unexpected(safe.error());
    names.emplace_back(name);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
    if (input.empty()) return std::unexpected(checkHostsName("").error());
  }
  return names;
}

HostsContentBuilder::HostsContentBuilder() : runs_(std::make_unique<Runs>()) {}
HostsContentBuilder::~HostsContentBuilder() = default;

common::Status HostsContentBuilder::build(std::string_view base,
                                          const std::vector<std::string>& domains) {
  collectHostNames(domains, *runs_);
  auto built = buildHostsContentFromRuns(base, *runs_, content_);
  if (!built) {
    names_ = nameBytes_ = 0;
    return std::unexpected(built.error());
  }
  names_ = built->names;
  nameBytes_ = built->nameBytes;
  return {};
}

void HostsContentBuilder::appendHostnames(std::string& out) const {
  const size_t head = out.size();
  out.resize(head + nameBytes_ + names_);
  char* p = out.data() + head;
  forEachHostName(*runs_, [&](HostName name) {
    p = name.copyTo(p);
    *p++ = ' ';
    return true;
  });
  if (names_ > 0) --p;  // no blank after the last name
  out.resize(static_cast<size_t>(p - out.data()));
}

}  // namespace hushgate::website
