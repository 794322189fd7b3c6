#pragma once

// The polling task behind F11 where the system offers no key events to the window: it looks at
// the key and the front window every period and toggles on the moment the key goes down.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

#include "config/windowkeys/windowkeys.hpp"

namespace hushgate::windowkeys {

struct F11Sources {
  std::function<bool()> windowInFront;
  std::function<bool()> keyDown;
};

// Runs until `done` is requested; the key is only read while the window is in front.
inline void RunF11Poller(const F11Sources& sources, const std::function<void()>& toggle,
                         std::stop_token done, std::chrono::milliseconds period) {
  std::mutex mu;
  std::condition_variable_any wake;
  PressEdge edge;
  std::unique_lock lock(mu);
  while (!wake.wait_for(lock, done, period, [] { return false; })) {
    if (done.stop_requested()) return;
    const bool inFront = sources.windowInFront();
    if (edge.Poll(inFront, inFront && sources.keyDown())) toggle();
  }
}

}  // namespace hushgate::windowkeys
