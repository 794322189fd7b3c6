#include "blocker-client.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "api/common/testing/temp-folder.hpp"
#include "private-bus.hpp"
#include "service/blocker-interface.hpp"

namespace hushgate::service {
namespace {

using common::testing::ScopedEnv;
using common::testing::TempFolder;
using testing::BusParts;
using testing::PrivateBus;

// Without the service the app enforces the lists itself, so each of these must say "not there"
// instead of handing the lists to nobody.
TEST(BlockerClientTest, NoServiceMeansNoClient) {
  TempFolder folder;
  PrivateBus bus(folder / "bus");
  ASSERT_TRUE(bus.ready()) << bus.log();

  struct Case {
    const char* name;
    std::string address;
  };
  // A socket that takes connections and never says a word: sd-bus alone waits a minute and
  // more for such a bus's greeting, with the window not yet shown.
  const auto silent = folder / "silent";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  silent.string().copy(where.sun_path, sizeof(where.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0);
  ASSERT_EQ(listen(listener, 8), 0);

  const Case cases[] = {
      {"no bus at the address", "unix:path=" + (folder / "nothing-here").string()},
      {"a bus without the service", bus.address()},
      {"a bus that never answers", "unix:path=" + silent.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", c.address);
    EXPECT_EQ(ConnectWhenAvailable(), nullptr);
  }
  close(listener);
}

TEST(BlockerClientTest, ActivatableServiceIsAvailable) {
  TempFolder folder;
  PrivateBus bus(folder / "bus", {.activatable = {kBusName}});
  ASSERT_TRUE(bus.ready()) << bus.log();
  ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
  EXPECT_NE(ConnectWhenAvailable(), nullptr);
}

// A call nobody answers ends with an error that says what was being done, not with a hang.
TEST(BlockerClientTest, CallWithoutServiceFails) {
  TempFolder folder;
  PrivateBus bus(folder / "bus");
  ASSERT_TRUE(bus.ready()) << bus.log();
  ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
  auto client = BlockerClient::Connect();
  ASSERT_TRUE(client) << client.error().message();

  auto set = (*client)->SetWebsites({{"example.com", "09:00", "17:00"}});
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().message().starts_with("blocking service SetWebsites: "))
      << set.error().message();
  EXPECT_FALSE(set.error().Is(common::ErrorKind::PermissionDenied));
}

// hushgated itself as root on a private bus laid out like the system bus, with its shipped bus
// policy, polkit answered by python3-dbusmock, and a hosts file and state folder of the test's.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(HUSHGATED).empty()) GTEST_SKIP() << "hushgated is not built";
    std::ofstream(folder / "hosts") << "127.0.0.1 localhost\n";
    bus.emplace(folder / "bus",
                BusParts{.service = {HUSHGATED, "--state-dir=" + (folder / "state").string(),
                                     "--hosts-file=" + (folder / "hosts").string()},
                         .allow = {kChangeOwnListsAction}});
    ASSERT_TRUE(bus->ready()) << bus->log();
    address.emplace("DBUS_SYSTEM_BUS_ADDRESS", bus->address());
  }

  void AllowChanges(bool allowed) {
    const std::string set =
        "dbus-send --system --print-reply --dest=org.freedesktop.PolicyKit1 "
        "/org/freedesktop/PolicyKit1/Authority org.freedesktop.DBus.Mock.SetAllowed array:string:" +
        std::string(allowed ? kChangeOwnListsAction : "") + " >/dev/null";
    ASSERT_EQ(std::system(set.c_str()), 0);
  }

  std::string Hosts() const {
    std::ifstream in(folder / "hosts");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder folder;
  std::optional<PrivateBus> bus;
  std::optional<ScopedEnv> address;
};

TEST_F(ServiceTest, ListsReachTheServiceWhole) {
  auto client = ConnectWhenAvailable();
  ASSERT_NE(client, nullptr);

  const std::vector<website::BlockedWebsite> websites = {{"example.org", "00:00", "23:59"},
                                                         {"news.example.net", "06:30", "07:15"}};
  const std::vector<software::BlockedSoftware> programs = {{"focus-thief.exe", "00:00", "23:59"}};
  ASSERT_TRUE(client->SetWebsites(websites));
  ASSERT_TRUE(client->SetSoftware(programs));

  auto storedWebsites = client->GetWebsites();
  ASSERT_TRUE(storedWebsites) << storedWebsites.error().message();
  ASSERT_EQ(storedWebsites->size(), 2u);
  EXPECT_EQ((*storedWebsites)[1].domain, "news.example.net");
  EXPECT_EQ((*storedWebsites)[1].startTime, "06:30");
  EXPECT_EQ((*storedWebsites)[1].endTime, "07:15");
  auto storedPrograms = client->GetSoftware();
  ASSERT_TRUE(storedPrograms) << storedPrograms.error().message();
  ASSERT_EQ(storedPrograms->size(), 1u);
  EXPECT_EQ((*storedPrograms)[0].processName, "focus-thief.exe");
  EXPECT_NE(Hosts().find("example.org"), std::string::npos);

  // An empty list is a list too: it ends the caller's blocks.
  ASSERT_TRUE(client->SetWebsites({}));
  EXPECT_EQ(Hosts().find("example.org"), std::string::npos);
}

// The page shows the service's own sentence, and a refusal is no cue to retry through the
// administrator prompt.
TEST_F(ServiceTest, RefusalsCarryTheServiceSentence) {
  auto client = ConnectWhenAvailable();
  ASSERT_NE(client, nullptr);

  AllowChanges(false);
  auto refused = client->SetWebsites({{"example.org", "00:00", "23:59"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not authorized to change the block lists");
  EXPECT_FALSE(refused.error().Is(common::ErrorKind::PermissionDenied));
  EXPECT_EQ(Hosts().find("example.org"), std::string::npos);

  AllowChanges(true);
  auto invalid = client->SetSoftware({{"systemd", "00:00", "23:59"}});
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().message().starts_with("systemd"));
  EXPECT_TRUE(invalid.error().message().ends_with(
      " cannot be blocked: Hushgate or the system needs it to keep running"))
      << invalid.error().message();
}

}  // namespace
}  // namespace hushgate::service
