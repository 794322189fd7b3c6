#pragma once

// One running Hushgate per user: the first launch holds a lock file and listens on a local socket
// beside it; a later launch asks that instance to show its window and ends, so that two
// instances never enforce, and write the same files, at once.

#include <QString>
#include <functional>
#include <memory>

#include "api/common/error.hpp"

class QLocalServer;
class QLockFile;

namespace hushgate::shell {

// Held by the running instance for its whole run: the lock and the socket a later launch asks on.
class InstanceGuard {
 public:
  InstanceGuard(std::unique_ptr<QLockFile> lock, std::unique_ptr<QLocalServer> server);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Called on the window thread each time a later launch asks for the window.
  void OnShowRequest(std::function<void()> show);

 private:
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> show_;
};

// Makes this process the one instance called `name`, its lock file and socket in `folder`. Gives
// the guard that holds it, or null when another instance runs and has shown its window. Needs the
// application object.
common::Expected<std::unique_ptr<InstanceGuard>> ClaimInstance(const QString& folder,
                                                               const QString& name);

}  // namespace hushgate::shell
