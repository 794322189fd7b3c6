#include "domain.hpp"

#include <algorithm>

#include <boost/url/parse.hpp>

#include "api/common/json-store.hpp"
#include "api/common/text.hpp"
#include "api/common/utf8.hpp"

namespace hushgate::website {

std::string canonicalDomain(std::string_view domain) {
  if (domain.starts_with("www.")) domain.remove_prefix(4);
  return std::string(domain);
}

common::Status checkHostsName(std::string_view name) {
  bool plain = !name.empty();
  for (std::string_view rest = name; plain && !rest.empty();) {
    if (const auto byte = static_cast<unsigned char>(rest[0]); byte > 0x20 && byte < 0x7F) {
      plain = byte != '#';
      rest.remove_prefix(1);
      continue;
    }
    char32_t c;
    const size_t length = common::DecodeUtf8(rest, c);
    // Controls (C0, DEL, C1), "#", and every kind of blank or line separator.
    plain = length != 0 && c > 0x20 && c != '#' && !(c >= 0x7F && c <= 0xA0) && c != 0x1680 &&
            !(c >= 0x2000 && c <= 0x200A) && c != 0x2028 && c != 0x2029 && c != 0x202F &&
            c != 0x205F && c != 0x3000 && c != 0xFEFF;
    rest.remove_prefix(length);
  }
  if (plain) return {};
  return common::Fail("invalid domain " + common::FormatStoreJson(common::Json(name)) +
                      ": not a plain host name");
}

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

}  // namespace hushgate::website
