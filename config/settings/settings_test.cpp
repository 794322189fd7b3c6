#include "config/settings/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "api/common/testing/temp-folder.hpp"

namespace hushgate::settings {
namespace {

using common::testing::TempFolder;

TEST(CheckServiceUrl, AcceptsLoopbackHttpAndAnyHttps) {
  const struct {
    const char* text;
    const char* url;
  } cases[] = {
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"http://127.0.0.1:8787/", "http://127.0.0.1:8787"},
      {"HTTP://LocalHost:9000", "http://localhost:9000"},
      {"http://127.1.2.3", "http://127.1.2.3"},
      {"https://accounts.example.org", "https://accounts.example.org"},
      {"https://example.org/hushgate/", "https://example.org/hushgate"},
  };
  for (const auto& c : cases) {
    auto url = CheckServiceUrl(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error().message();
    EXPECT_EQ(*url, c.url);
  }
}

TEST(CheckServiceUrl, RefusesWhatCouldLeakAPassword) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"http://192.168.1.20:8787", "must use https://"},
      {"http://accounts.example.org", "must use https://"},
      {"http://localhost.example.org", "must use https://"},
      {"http://[::1]:8787", "give a host name such as localhost"},
      {"ftp://127.0.0.1", "only http:// and https://"},
      {"file:///etc/passwd", "not a web address"},
      {"127.0.0.1:8787", "not a web address"},
      {"", "not a web address"},
      {"https://", "not a web address"},
      {"https://user:secret@example.org", "user name or password"},
      {"https://example.org/?next=1", "query or a fragment"},
      {"http://127.0.0.1:99999", "not a web address"},
  };
  for (const auto& c : cases) {
    auto url = CheckServiceUrl(c.text);
    ASSERT_FALSE(url) << c.text << " was accepted as " << *url;
    EXPECT_NE(url.error().message().find(c.says), std::string::npos) << url.error().message();
  }
}

class ServiceUrlSources : public ::testing::Test {
 protected:
  void WriteSettings(const std::string& content) { std::ofstream(file) << content; }
  TempFolder folder;
  std::filesystem::path file = folder / "settings.json";
};

TEST_F(ServiceUrlSources, OptionThenVariableThenFileThenDefault) {
  EXPECT_EQ(ServiceUrl({}, std::nullopt, file), kDefaultServiceUrl);

  WriteSettings(R"({"service-url": "https://file.example.org/", "other": 1})");
  EXPECT_EQ(ServiceUrl({}, std::nullopt, file), "https://file.example.org");
  EXPECT_EQ(ServiceUrl({}, "", file), "https://file.example.org");
  EXPECT_EQ(ServiceUrl({}, "https://env.example.org", file), "https://env.example.org");
  EXPECT_EQ(ServiceUrl({"--service-url", "http://127.0.0.1:9001"}, "https://env.example.org", file),
            "http://127.0.0.1:9001");
  EXPECT_EQ(ServiceUrl({"-x", "--service-url=http://localhost:9002"}, std::nullopt, file),
            "http://localhost:9002");

  WriteSettings(R"({"theme": "dark"})");
  EXPECT_EQ(ServiceUrl({}, std::nullopt, file), kDefaultServiceUrl);
}

TEST_F(ServiceUrlSources, ErrorsNameWhereTheValueCameFrom) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string_view> environment;
    std::string settings;
    std::string says;
  } cases[] = {
      {{"--service-url"}, std::nullopt, "", "--service-url needs an address"},
      {{"--service-url", "http://example.org"}, std::nullopt, "", "--service-url: \""},
      {{}, "http://example.org", "", "HUSHGATE_SERVICE_URL: \"http://example.org\": plain http://"},
      {{}, std::nullopt, R"({"service-url": "http://10.0.0.1"})", "\"service-url\": \""},
      {{}, std::nullopt, R"({"service-url": 8787})", "\"service-url\" is not a text"},
      {{}, std::nullopt, R"(["http://127.0.0.1"])", "not a JSON object"},
      {{}, std::nullopt, R"({"service-url": )", "settings file " + file.string() + ": "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file);
    if (!c.settings.empty()) WriteSettings(c.settings);
    auto url = ServiceUrl(c.args, c.environment, file);
    ASSERT_FALSE(url) << c.says;
    EXPECT_NE(url.error().message().find(c.says), std::string::npos) << url.error().message();
  }
}

// Listening sockets as /proc/net/tcp and tcp6 list them: 127.0.0.1:8787 (uid 1000), 0.0.0.0:22
// (root), a connection to 8787 from uid 1001 (not a listener), and ::1:9000 and [::]:9100
// (uid 1001).
constexpr std::string_view kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:2253 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "101 1 0000000000000000 100 0 0 10 0\n"
    "   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "102 1 0000000000000000 100 0 0 10 0\n"
    "   2: 0100007F:C350 0100007F:2253 01 00000000:00000000 00:00000000 00000000  1001        0 "
    "103 1 0000000000000000 100 0 0 10 0\n";
constexpr std::string_view kTcp6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:2328 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  1001        0 104 1 0000000000000000 100 0 0 10 0\n"
    "   1: 00000000000000000000000000000000:238C 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  1001        0 105 1 0000000000000000 100 0 0 10 0\n";

TEST(ServiceOwner, FindsTheListenersOfBothTables) {
  std::vector<Listener> listeners = ParseListeners(kTcp, false);
  ASSERT_EQ(listeners.size(), 2u);
  EXPECT_EQ(listeners[0].port, 8787);
  EXPECT_EQ(listeners[0].uid, 1000u);
  EXPECT_EQ(listeners[0].address[15], 1);
  EXPECT_EQ(listeners[0].address[12], 127);

  std::vector<Listener> ipv6 = ParseListeners(kTcp6, true);
  ASSERT_EQ(ipv6.size(), 2u);
  EXPECT_EQ(ipv6[0].port, 9000);
  EXPECT_EQ(ipv6[0].address[15], 1);
}

TEST(ServiceOwner, RefusesALoopbackServiceOfAnotherUser) {
  std::vector<Listener> listeners = ParseListeners(kTcp, false);
  std::vector<Listener> ipv6 = ParseListeners(kTcp6, true);
  listeners.insert(listeners.end(), ipv6.begin(), ipv6.end());
  const struct {
    const char* url;
    std::vector<std::uint32_t> trusted;  // the window's own uid first
    bool refused;
  } cases[] = {
      {"http://127.0.0.1:8787", {1000}, false},
      {"http://127.0.0.1:8787", {1001}, true},
      {"http://127.0.0.1:8787", {1001, 1000}, false},  // the installed service's user
      {"http://localhost:8787", {1001}, true},
      {"http://127.0.0.2:8787", {1001}, false},  // bound to 127.0.0.1 alone
      {"http://localhost:9000", {1000}, true},   // ::1 alone
      {"http://127.0.0.1:9000", {1000}, false},
      {"http://127.0.0.1:9100", {1000}, true},   // the IPv6 wildcard takes IPv4 too
      {"http://127.0.0.1:22", {1000}, false},    // root's, as a socket systemd holds
      {"http://127.0.0.1:4000", {1000}, false},  // nobody listens
      {"https://example.org:8787", {1001}, false},
  };
  for (const auto& c : cases) {
    common::Status judged = JudgeServiceOwner(c.url, listeners, c.trusted);
    EXPECT_EQ(!judged, c.refused) << c.url << " trusting uid " << c.trusted.front();
    if (!judged) {
      EXPECT_NE(judged.error().message().find("another user"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace hushgate::settings
