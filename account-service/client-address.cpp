/*
 * Works out which client address a request belongs to when it may have passed through proxies.
 * Text is parsed into 16 bytes, with IPv4 in its IPv6-mapped form, so that one prefix comparison
 * serves both families. ClientAddress first matches the peer against the configured blocks, then
 * walks the forwarded list from the right, parsing, formatting and matching each entry until one
 * lies outside the blocks.
 */
#include "account-service/client-address.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

#include "api/common/text.hpp"

namespace hushgate::account {

namespace {

using Bytes = std::array<std::uint8_t, 16>;

// An IPv4 or IPv6 address in its plain text form.
std::optional<Bytes> ParsePlain(std::string_view text) {
  // INET6_ADDRSTRLEN counts the terminator, so at most 45 characters pass and the zero-filled copy
  // stays terminated, as inet_pton requires.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  char copy[INET6_ADDRSTRLEN] = {};
  std::memcpy(copy, text.data(), text.size());
  Bytes bytes{};
  in_addr v4{};
  if (inet_pton(AF_INET, copy, &v4) == 1) {
    bytes[10] = bytes[11] = 0xff;
    std::memcpy(bytes.data() + 12, &v4, 4);
    return bytes;
  }
  if (inet_pton(AF_INET6, copy, bytes.data()) == 1) return bytes;
  return std::nullopt;
}

// An address as proxies write it: an IPv6 one perhaps in brackets, either perhaps with a port
// ("[2001:db8::1]:443", "192.0.2.7:5000").
std::optional<Bytes> ParseAddress(std::string_view text) {
  text = common::TrimSpace(text);
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    text = text.substr(1, close - 1);
  } else if (const auto colon = text.find(':');
             colon != std::string_view::npos &&
             text.find(':', colon + 1) == std::string_view::npos) {
    // Exactly one colon means a port follows, since an IPv6 address has at least two; those reach
    // ParsePlain uncut.
    text = text.substr(0, colon);  // IPv4 with a port
  }
  return ParsePlain(text);
}

bool IsMappedV4(const Bytes& bytes) {
  static constexpr Bytes kPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(bytes.data(), kPrefix.data(), 12) == 0;
}

// The usual text of an address: dotted IPv4 for an IPv4 (or IPv4-mapped) one.
std::string Format(const Bytes& bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  if (IsMappedV4(bytes)) {
    inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
  } else {
    inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
  }
  return text;
}

}  // namespace

std::optional<AddressBlock> AddressBlock::Parse(std::string_view text) {
  const auto slash = text.find('/');
  const std::string_view address = text.substr(0, slash);
  const auto bytes = ParsePlain(address);
  if (!bytes) return std::nullopt;
  const bool v4 = address.find(':') == std::string_view::npos;
  AddressBlock block{.bytes = *bytes, .prefix = 128};
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    int prefix = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        prefix < 0 || prefix > (v4 ? 32 : 128)) {
      return std::nullopt;
    }
    block.prefix = v4 ? prefix + 96 : prefix;
  }
  return block;
}

// Needs a prefix from 0 to 128, which Parse ensures. Whole bytes are compared first, then the
// remaining high bits; bits of the block beyond the prefix are ignored.
bool AddressBlock::Contains(const Bytes& address) const {
  const int whole = prefix / 8;
  if (std::memcmp(bytes.data(), address.data(), static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = prefix % 8;
  // Also keeps a prefix of 128 from reading bytes[16], one past the end.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (bytes[whole] & mask) == (address[whole] & mask);
}

bool TrustedProxies::Contains(std::string_view address) const {
  if (blocks_.empty()) return false;
  const auto bytes = ParseAddress(address);
  if (!bytes) return false;
  for (const AddressBlock& block : blocks_) {
    if (block.Contains(*bytes)) return true;
  }
  return false;
}

std::string TrustedProxies::ClientAddress(std::string_view peer,
                                          std::string_view forwardedFor) const {
  if (!Contains(peer)) return std::string(peer);
  while (!forwardedFor.empty()) {
    const auto comma = forwardedFor.rfind(',');
    const std::string_view entry =
        forwardedFor.substr(comma == std::string_view::npos ? 0 : comma + 1);
    // The entry is cut off before it is examined, so each pass shortens the list; without a comma
    // nothing is left and the loop ends.
    forwardedFor = forwardedFor.substr(0, comma == std::string_view::npos ? 0 : comma);
    const auto bytes = ParseAddress(entry);
    if (!bytes) break;
    const std::string address = Format(*bytes);
    // Returns the formatted text, so a client has one spelling whether or not a proxy added a
    // port, brackets or the mapped prefix.
    if (!Contains(address)) return address;
  }
  return std::string(peer);
}

}  // namespace hushgate::account
