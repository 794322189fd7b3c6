#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hushgate::account {

// A block of addresses, ADDRESS/PREFIX ("10.0.0.0/8", "::1/128"); a bare address is a block of
// one. IPv4 addresses are kept as IPv4-mapped IPv6 addresses, so one form covers both.
struct AddressBlock {
  std::array<std::uint8_t, 16> bytes{};
  int prefix = 128;  // leading bits that must match

  static std::optional<AddressBlock> Parse(std::string_view text);
  bool Contains(const std::array<std::uint8_t, 16>& address) const;
};

// The proxies whose X-Forwarded-For the service believes; none unless an administrator names them.
class TrustedProxies {
 public:
  void Add(const AddressBlock& block) { blocks_.push_back(block); }
  bool empty() const { return blocks_.empty(); }
  bool Contains(std::string_view address) const;

  // The address of the client a request comes from. From a peer that is not a trusted proxy the
  // header is ignored: anyone can write it. From a trusted proxy it is the right-most entry of
  // `forwardedFor` that is not itself a trusted proxy (each proxy adds the address it saw at the
  // right, so entries further left are whatever the client chose to send); the peer itself when
  // there is no such entry or it is not an address.
  std::string ClientAddress(std::string_view peer, std::string_view forwardedFor) const;

 private:
  std::vector<AddressBlock> blocks_;
};

}  // namespace hushgate::account
