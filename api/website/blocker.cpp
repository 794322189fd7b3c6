#include "blocker.hpp"

#include <algorithm>

#include <boost/url/parse.hpp>

#include "api/common/daily-time.hpp"
#include "api/common/json-store.hpp"
#include "api/common/text.hpp"
#include "api/common/utf8.hpp"
#include "debug-log.hpp"
#include "domain.hpp"
#include "websites-storage.hpp"

namespace hushgate::website {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendPercentEncoded(std::string& out, unsigned char byte) {
  out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A typed address as a URI the parser accepts, the way a browser sends it: characters outside
// ASCII percent-encoded everywhere (as an IRI maps onto a URI), and after the host every
// character that may not stand there as it is ("a|b", "f[x]", "a b", a lone "%", a second "#").
std::string EncodeTypedAddress(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const size_t scheme = text.find("://");
  const size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t tail = std::min(text.find_first_of("/?#\\", authority), text.size());
  for (size_t i = 0; i < tail; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      AppendPercentEncoded(out, byte);
    }
  }
  bool fragment = false;
  for (size_t i = tail; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
    if (plain ||
        (c == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2]))) {
      out += c;
    } else if (c == '#' && !fragment) {
      fragment = true;
      out += c;
    } else if (c == '\\' && !fragment) {
      out += '/';  // a browser reads a backslash in a web address as a slash
    } else {
      AppendPercentEncoded(out, byte);
    }
  }
  return out;
}

// A host name as it came out of its percent-escapes: it must still be a plain name.
bool IsPlainHostName(std::string_view host) {
  while (!host.empty()) {
    char32_t c;
    const size_t length = common::DecodeUtf8(host, c);
    if (length == 0 || c <= 0x20 || (c >= 0x7F && c <= 0x9F) ||
        (c < 0x80 &&
         std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)) {
      return false;
    }
    host.remove_prefix(length);
  }
  return true;
}

}  // namespace

common::Expected<std::string> NormalizeDomain(std::string_view input) {
  const std::string lowered = common::ToLowerUnicode(input);
  std::string text(common::TrimSpace(lowered));
  if (text.empty()) return common::Fail("enter a website URL or domain");
  if (text.find("://") == std::string::npos) text = "https://" + text;

  const std::string encoded = EncodeTypedAddress(text);
  auto url = boost::urls::parse_uri(encoded);
  if (!url) {
    return common::FailWrapped("invalid website", common::Error(url.error().message()));
  }
  // After an authority the path is empty or starts with "/"; this parser lets a port that is
  // not all digits run on into the path ("example.com:abc"), so that case is refused here.
  const std::string_view path = url->encoded_path();
  if (url->has_authority() && !path.empty() && !path.starts_with('/')) {
    std::string_view port = url->encoded_host_and_port();
    port.remove_prefix(url->encoded_host().size());
    return common::FailWrapped(
        "invalid website",
        common::Error("invalid port \"" + std::string(port) +
                      std::string(path.substr(0, path.find('/'))) + "\" after host"));
  }
  // The host without user information, port or the brackets of an IPv6 address, its escapes
  // decoded; what they decode to is lower-cased like the rest ("exa%41mple.com" is
  // "exaample.com") and must not hide a control or a separator.
  std::string host = url->host_address();
  if (url->host_type() == boost::urls::host_type::name) {
    if (!IsPlainHostName(host)) {
      return common::FailWrapped("invalid website", common::Error("invalid character in host"));
    }
    host = common::ToLowerUnicode(host);
  }
  if (host.ends_with('.')) host.pop_back();
  if (host.empty()) return common::Fail("could not read hostname from input");
  return host;
}

Blocker::Blocker(Environment environment)
    : env_(std::move(environment)),
      keeper_(websitesStore(env_),
              {.enforce = [this] { return syncHostsAfterUserAction(); },
               .pass = [this] { return syncHostsOnSchedulerTick(); }},
              env_.enforcer, env_.schedulerInterval, env_.schedulerTimer) {}

common::Expected<Result> Blocker::Block(std::string_view domain, std::string_view startTime,
                                        std::string_view endTime) {
  const std::string d = canonicalDomain(domain);
  debugLog(env_, "Block request domain=%s startTime=%s endTime=%s", d, startTime, endTime);
  auto block = common::ValidateSentBlock(
      kWebsiteBlocks, {std::string(domain), std::string(startTime), std::string(endTime)});
  if (!block) {
    debugLog(env_, "Block schedule validation failed domain=%s err=%v", d, block.error());
    return std::unexpected(block.error());
  }
  if (auto added = keeper_.Add(*block); !added) {
    debugLog(env_, "Block failed domain=%s err=%v", d, added.error());
    return std::unexpected(added.error());
  }
  const common::Moment moment = env_.Now();
  if (common::IsBlockActive(*block, moment)) {
    debugLog(env_, "Block active in hosts now domain=%s", d);
    return Result{d, "Blocked " + d + " via the hosts file."};
  }
  debugLog(env_, "Block scheduled for later today domain=%s startTime=%s now=%s", d,
           block->startTime, moment);
  return NotActiveYet(*block);
}

common::Expected<Result> Blocker::ClearAllForTesting() {
  debugLog(env_, "ClearAllForTesting: start");
  if (auto cleared = keeper_.Clear(); !cleared) {
    debugLog(env_, "ClearAllForTesting: failed err=%v", cleared.error());
    return std::unexpected(cleared.error());
  }
  debugLog(env_, "ClearAllForTesting: done");
  return Result{"", "Cleared all website blocks and Hushgate hosts entries."};
}

}  // namespace hushgate::website
