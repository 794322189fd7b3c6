#include "account-service/client-address.hpp"

#include <gtest/gtest.h>

namespace hushgate::account {
namespace {

TEST(AddressBlockTest, ParsesBlocksAndRefusesAnythingElse) {
  for (const char* good : {"10.0.0.0/8", "192.0.2.7", "192.0.2.7/32", "0.0.0.0/0", "::1/128",
                           "2001:db8::/32", "fd00::1"}) {
    EXPECT_TRUE(AddressBlock::Parse(good)) << good;
  }
  for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "10.0.0/8",
                          "[::1]/128", "192.0.2.7:80", "example.org", "10.0.0.0/8 "}) {
    EXPECT_FALSE(AddressBlock::Parse(bad)) << bad;
  }
}

TEST(TrustedProxiesTest, ClientIsTheRightMostUntrustedEntryFromATrustedPeerOnly) {
  TrustedProxies proxies;
  proxies.Add(*AddressBlock::Parse("10.0.0.0/8"));
  proxies.Add(*AddressBlock::Parse("fd00::/8"));
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* client;
  };
  const Case cases[] = {
      // Not from a proxy: the header is the client's own word and is ignored.
      {"203.0.113.9", "198.51.100.1", "203.0.113.9"},
      {"10.0.0.2", "198.51.100.1", "198.51.100.1"},
      // Whatever the client put in front is passed over; so are the trusted hops behind it.
      {"10.0.0.2", "1.2.3.4, 198.51.100.1, 10.0.0.7", "198.51.100.1"},
      {"10.0.0.2", "198.51.100.1,10.0.0.7", "198.51.100.1"},
      {"fd00::2", "2001:db8::5", "2001:db8::5"},
      {"10.0.0.2", "[2001:db8::5]:4711", "2001:db8::5"},
      {"10.0.0.2", "198.51.100.1:4711", "198.51.100.1"},
      // An IPv4 client of a proxy that writes IPv4-mapped addresses.
      {"10.0.0.2", "::ffff:198.51.100.1", "198.51.100.1"},
      {"::ffff:10.0.0.2", "198.51.100.1", "198.51.100.1"},
      // Nothing usable: the proxy itself.
      {"10.0.0.2", "", "10.0.0.2"},
      {"10.0.0.2", "10.0.0.7", "10.0.0.2"},
      {"10.0.0.2", "unknown", "10.0.0.2"},
      {"10.0.0.2", "198.51.100.1, nonsense", "10.0.0.2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proxies.ClientAddress(c.peer, c.forwardedFor), c.client)
        << c.peer << " " << c.forwardedFor;
  }
  EXPECT_EQ(TrustedProxies().ClientAddress("10.0.0.2", "198.51.100.1"), "10.0.0.2");
}

}  // namespace
}  // namespace hushgate::account
