#pragma once

// The app's side of hushgated, the root service that enforces the block lists on Linux: one
// connection to the system bus, the lists handed over whole, the service's refusals as errors.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "api/common/error.hpp"
#include "api/software/environment.hpp"
#include "api/website/environment.hpp"

typedef struct sd_bus sd_bus;

namespace hushgate::service {

class BlockerClient {
 public:
  // Opens a connection to the system bus, the one $DBUS_SYSTEM_BUS_ADDRESS names when set. Calls
  // that change a list wait for the service as long as it takes to ask polkit; the question
  // whether the service is there waits at most probeTimeout.
  static common::Expected<std::unique_ptr<BlockerClient>> Connect(
      std::chrono::milliseconds probeTimeout = std::chrono::milliseconds(500));
  ~BlockerClient();
  BlockerClient(const BlockerClient&) = delete;
  BlockerClient& operator=(const BlockerClient&) = delete;

  // True when the service runs on the bus, or the bus starts it on the first call.
  bool Available();

  // Each replaces the calling user's list in the service. A refusal comes back with the
  // service's own sentence as the message.
  common::Status SetWebsites(const std::vector<website::BlockedWebsite>& websites);
  common::Status SetSoftware(const std::vector<software::BlockedSoftware>& programs);

  common::Expected<std::vector<website::BlockedWebsite>> GetWebsites();
  common::Expected<std::vector<software::BlockedSoftware>> GetSoftware();

 private:
  BlockerClient(sd_bus* bus, std::chrono::milliseconds probeTimeout);

  // sd-bus connections are not thread-safe; the page's calls and the start-up may overlap.
  std::mutex mutex_;
  sd_bus* bus_;
  std::chrono::milliseconds probeTimeout_;
};

// A client when the service is there to take the lists, nothing when it is not (no system bus,
// or no service on it): then the app enforces the lists itself.
std::unique_ptr<BlockerClient> ConnectWhenAvailable();

}  // namespace hushgate::service
