/*
 * Routes the website and software block lists to one service client when a connection to it is
 * available.
 */
#include <memory>

#include "enforcement-service.hpp"
#include "service/client/blocker-client.hpp"

namespace hushgate {

void UseEnforcementServiceWhenAvailable(website::Environment& websiteEnvironment,
                                        software::Environment& softwareEnvironment) {
  std::shared_ptr<service::BlockerClient> client = service::ConnectWhenAvailable();
  if (!client) return;
  // Both enforcers capture the shared pointer, so the client lives as long as either of them does.
  websiteEnvironment.enforcer = [client](const std::vector<website::BlockedWebsite>& list) {
    return client->SetWebsites(list);
  };
  softwareEnvironment.enforcer = [client](const std::vector<software::BlockedSoftware>& list) {
    return client->SetSoftware(list);
  };
}

}  // namespace hushgate
