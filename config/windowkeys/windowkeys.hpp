#pragma once

// F11 switches the main window between fullscreen and its normal state while it is in front.

#include <string_view>

#include "shell/context.hpp"

namespace hushgate::windowkeys {

// The main window's title, by which the key finds the window.
inline constexpr std::string_view kWindowTitle = "Hushgate";

// Toggle once per press, not while the key is held; a press seen while the window is not in
// front is forgotten, so the window toggles when it comes back with the key still down.
class PressEdge {
 public:
  // One look at the key; true when the window has to toggle now.
  bool Poll(bool windowInFront, bool keyDown) {
    if (!windowInFront) {
      wasDown_ = false;
      return false;
    }
    const bool toggle = keyDown && !wasDown_;
    wasDown_ = keyDown;
    return toggle;
  }

 private:
  bool wasDown_ = false;
};

// Stores the context and starts watching the key.
void Setup(shell::ContextPtr context);
// Platform part: starts watching the key for the program's lifetime.
void setupF11Hotkey(shell::ContextPtr context);
void toggleFullscreen();

}  // namespace hushgate::windowkeys
