#pragma once

// The desktop window shell: one window with a web view, the embedded front end served at
// hushgate://app/, a script bridge to bound objects, and the window operations of Context.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"
#include "shell/context.hpp"

namespace hushgate::shell {

// What a bound method gives the page: a JSON text (empty for "no value") or an error message.
using Answer = std::expected<std::string, std::string>;

struct Method {
  std::string name;
  // Takes the call's arguments as a JSON array text; runs on a worker thread.
  std::function<Answer(std::string_view argsJson)> call;
};

// Shown to the page as window[name], one Promise-returning function per method.
struct BoundObject {
  std::string name;
  std::vector<Method> methods;
};

struct Colour {
  std::uint8_t red = 255;
  std::uint8_t green = 255;
  std::uint8_t blue = 255;
};

struct Options {
  std::string title;
  int width = 1024;
  int height = 768;
  bool hideWindowOnClose = false;
  // The window starts hidden; the tray or a later launch shows it.
  bool startHidden = false;
  // When set, one instance of this name runs per user: a later launch shows the running
  // instance's window, and Run returns at once without a window or start-up of its own.
  std::string instanceName;
  Colour background;
  // A Qt resource folder holding index.html and the files it loads, e.g. ":/frontend".
  std::string assets;
  // Called once on a thread of its own as the event loop starts; bound calls wait for it.
  std::function<void(ContextPtr)> onStartup;
  // Called once after the event loop ends, before Run returns.
  std::function<void(ContextPtr)> onShutdown;
  std::vector<BoundObject> bound;
  // PNG bytes; empty keeps the platform's default icon.
  std::string windowIcon;
  // The account service's base URL: handed to the page before its scripts run, and the only
  // address the page may connect to.
  std::string serviceUrl;
  // Asked as the window starts and before each request of the page to serviceUrl: an answer
  // that is not empty says why the service must not be used. The request is then not sent, and
  // the window shows the answer in place of the front end from then on (from the first page on,
  // when the answer comes at start).
  std::function<std::string()> checkService;
};

// The origin the page is served from.
inline constexpr std::string_view kOrigin = "hushgate://app";
// The two scripts that make the bridge usable, in the order the page loads them.
inline constexpr std::string_view kBridgeScriptPath = "/hushgate-bridge/qwebchannel.js";
inline constexpr std::string_view kRuntimeScriptPath = "/hushgate-bridge/runtime.js";

// Registers the page's URL scheme. Run does it; a program that creates its own QApplication
// calls it first.
void RegisterScheme();

// Shows the window and runs the event loop until Quit. Fails only when the shell cannot run.
common::Status Run(const Options& options, int argc, char** argv);

}  // namespace hushgate::shell
