#include <QHostAddress>
#include <QUrl>
#include <algorithm>
#include <charconv>

#include "config/settings/settings.hpp"

namespace hushgate::settings {
namespace {

using Address = std::array<std::uint8_t, 16>;

std::optional<std::uint32_t> Hex(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The kernel prints each 32-bit word of an address as the number its bytes make in the
// machine's own order, which on the little-endian machines Linux runs on here is reversed.
std::optional<Address> ParseAddress(std::string_view hex, bool ipv6) {
  if (hex.size() != (ipv6 ? 32u : 8u)) return std::nullopt;
  Address address{};
  std::size_t at = 0;
  if (!ipv6) {
    address[10] = address[11] = 0xff;
    at = 12;
  }
  for (std::size_t word = 0; word < hex.size(); word += 8, at += 4) {
    auto value = Hex(hex.substr(word, 8));
    if (!value) return std::nullopt;
    for (int byte = 0; byte < 4; ++byte) {
      address[at + static_cast<std::size_t>(byte)] =
          static_cast<std::uint8_t>(*value >> (8 * byte));
    }
  }
  return address;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

bool IsMappedIpv4(const Address& a) {
  return std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
         a[10] == 0xff && a[11] == 0xff;
}

// Whether a socket bound to `bound` takes connections made to `target`: the same address, or
// the wildcard address of its family (an IPv6 wildcard usually takes IPv4 too).
bool Takes(const Address& bound, const Address& target) {
  if (bound == target) return true;
  if (bound == Address{}) return true;
  Address anyIpv4{};
  anyIpv4[10] = anyIpv4[11] = 0xff;
  return bound == anyIpv4 && IsMappedIpv4(target);
}

Address FromQt(const QHostAddress& host) {
  Address address{};
  bool ok = false;
  const quint32 ipv4 = host.toIPv4Address(&ok);
  if (ok) {
    address[10] = address[11] = 0xff;
    for (int byte = 0; byte < 4; ++byte) {
      address[static_cast<std::size_t>(12 + byte)] =
          static_cast<std::uint8_t>(ipv4 >> (24 - 8 * byte));
    }
    return address;
  }
  const Q_IPV6ADDR ipv6 = host.toIPv6Address();
  std::copy(std::begin(ipv6.c), std::end(ipv6.c), address.begin());
  return address;
}

}  // namespace

std::vector<Listener> ParseListeners(std::string_view procNetTcp, bool ipv6) {
  constexpr std::string_view kListen = "0A";
  std::vector<Listener> listeners;
  while (!procNetTcp.empty()) {
    const std::size_t end = std::min(procNetTcp.find('\n'), procNetTcp.size());
    const std::vector<std::string_view> fields = Fields(procNetTcp.substr(0, end));
    procNetTcp.remove_prefix(std::min(end + 1, procNetTcp.size()));
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    if (fields.size() < 8 || fields[3] != kListen) continue;
    const std::string_view local = fields[1];
    const std::size_t colon = local.find(':');
    if (colon == std::string_view::npos) continue;
    auto address = ParseAddress(local.substr(0, colon), ipv6);
    auto port = Hex(local.substr(colon + 1));
    std::uint32_t uid = 0;
    auto [uidEnd, uidError] =
        std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (!address || !port || *port > 0xffff || uidError != std::errc() ||
        uidEnd != fields[7].data() + fields[7].size()) {
      continue;
    }
    listeners.push_back({*address, static_cast<std::uint16_t>(*port), uid});
  }
  return listeners;
}

common::Status JudgeServiceOwner(std::string_view url, const std::vector<Listener>& listeners,
                                 const std::vector<std::uint32_t>& trusted) {
  const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
  const QString host = parsed.host();
  const int port = parsed.port(parsed.scheme() == QLatin1String("https") ? 443 : 80);
  std::vector<Address> targets;
  if (host == QLatin1String("localhost")) {
    targets = {FromQt(QHostAddress(QHostAddress::LocalHost)),
               FromQt(QHostAddress(QHostAddress::LocalHostIPv6))};
  } else if (const QHostAddress address(host); !address.isNull() && address.isLoopback()) {
    targets = {FromQt(address)};
  } else {
    return {};
  }
  for (const Listener& listener : listeners) {
    if (listener.port != port || listener.uid == 0 ||
        std::ranges::find(trusted, listener.uid) != trusted.end()) {
      continue;
    }
    for (const Address& target : targets) {
      if (Takes(listener.address, target)) {
        return common::Fail("the account service address " + std::string(url) +
                            " is held by a program of another user of this computer (uid " +
                            std::to_string(listener.uid) + ")");
      }
    }
  }
  return {};
}

}  // namespace hushgate::settings
