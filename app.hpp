#pragma once

// The application object: starts and stops the background machinery when the shell says so,
// and its public methods are the whole interface between the front end and the backend.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"
#include "api/software/blocker.hpp"
#include "api/website/blocker.hpp"
#include "shell/shell.hpp"

namespace hushgate {

class App {
 public:
  // The two blocking packages, each made with its environment.
  App(website::Environment websiteEnvironment, software::Environment softwareEnvironment);

  std::string Greet(std::string_view name) const;

  common::Expected<website::Result> BlockWebsite(std::string_view input, std::string_view startTime,
                                                 std::string_view endTime) const;
  common::Expected<website::Result> UnblockWebsite(std::string_view input) const;
  common::Expected<std::vector<website::BlockedWebsite>> ListBlockedWebsites() const;
  common::Status SyncBlockedWebsites(const std::vector<website::BlockedWebsite>& websites) const;
  common::Expected<website::Result> ClearWebsiteBlocksForTesting() const;

  common::Expected<software::Result> BlockSoftware(std::string_view input,
                                                   std::string_view startTime,
                                                   std::string_view endTime) const;
  common::Expected<software::Result> UnblockSoftware(std::string_view input) const;
  common::Expected<std::vector<software::BlockedSoftware>> ListBlockedSoftware() const;
  common::Status SyncBlockedSoftware(const std::vector<software::BlockedSoftware>& programs) const;
  common::Expected<software::Result> ClearSoftwareBlocksForTesting() const;
  common::Expected<std::vector<software::InstalledSoftware>> ListInstalledSoftware() const;

  // Hands the shell the start-up and shut-down callbacks and this object to bind as "App".
  void AttachTo(shell::Options& options);
  // False when a background task was still running when shut-down stopped waiting for it.
  bool BackgroundTasksEnded() const;

 private:
  void startup(shell::ContextPtr context);
  void shutdown(shell::ContextPtr context);

  shell::ContextPtr ctx;
  bool backgroundEnded = true;
  const std::unique_ptr<website::Blocker> websiteBlocker;
  const std::unique_ptr<software::Blocker> softwareBlocker;
};

// The application on the desktop user's own world: the user's configuration folder, the
// system's hosts file, clock and processes; on Linux, hushgated enforces the lists when it
// answers on the system bus.
std::unique_ptr<App> NewApp();

// The bound methods as the page calls them: JSON arguments in, a JSON result or the error's
// message out.
shell::BoundObject Bind(const App& app);

}  // namespace hushgate
