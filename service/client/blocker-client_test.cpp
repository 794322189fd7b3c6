#include "blocker-client.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "api/common/testing/temp-folder.hpp"
#include "private-bus.hpp"

namespace hushgate::service {
namespace {

using common::testing::ScopedEnv;
using common::testing::TempFolder;
using testing::PrivateBus;

constexpr const char* kBusName = "app.hushgate.Blocker1";

// Without the service the app enforces the lists itself, so each of these must say "not there"
// instead of handing the lists to nobody.
TEST(BlockerClientTest, NoServiceMeansNoClient) {
  TempFolder folder;
  PrivateBus bus(folder / "bus");
  ASSERT_TRUE(bus.running());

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
  PrivateBus bus(folder / "bus", {kBusName});
  ASSERT_TRUE(bus.running());
  ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
  EXPECT_NE(ConnectWhenAvailable(), nullptr);
}

// A call nobody answers ends with an error that says what was being done, not with a hang.
TEST(BlockerClientTest, CallWithoutServiceFails) {
  TempFolder folder;
  PrivateBus bus(folder / "bus");
  ASSERT_TRUE(bus.running());
  ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
  auto client = BlockerClient::Connect();
  ASSERT_TRUE(client) << client.error().message();

  auto set = (*client)->SetWebsites({{"example.com", "09:00", "17:00"}});
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().message().starts_with("blocking service SetWebsites: "))
      << set.error().message();
  EXPECT_FALSE(set.error().Is(common::ErrorKind::PermissionDenied));
}

}  // namespace
}  // namespace hushgate::service
