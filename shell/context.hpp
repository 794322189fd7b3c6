#pragma once

// The window operations that the tray, the F11 key and the application object use. Free of Qt,
// so the pieces that only call them build and test without a display.

#include <memory>
#include <stop_token>

namespace hushgate::shell {

// Handed to the start-up callback and passed to every later window operation. Every operation
// may be called from any thread.
class Context {
 public:
  virtual ~Context() = default;

  // Shows the main window again when it is hidden, and brings it to the front.
  virtual void ShowWindow() = 0;
  // Ends the application: the shut-down callback runs, then Run returns.
  virtual void Quit() = 0;
  virtual bool IsFullscreen() = 0;
  virtual void Fullscreen() = 0;
  virtual void Unfullscreen() = 0;
  // Requested when the application ends, never before.
  virtual std::stop_token Done() const = 0;
};

using ContextPtr = std::shared_ptr<Context>;

}  // namespace hushgate::shell
