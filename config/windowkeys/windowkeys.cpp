/*
 * Keeps the window's context and flips it between fullscreen and normal on request.
 */
#include "config/windowkeys/windowkeys.hpp"

#include <mutex>

namespace hushgate::windowkeys {
namespace {

std::mutex mu;
shell::ContextPtr storedContext;

}  // namespace

void Setup(shell::ContextPtr context) {
  {
    std::lock_guard lock(mu);
    storedContext = context;
  }
  // The context is stored before the watcher starts, so even the first press finds it.
  setupF11Hotkey(std::move(context));
}

void toggleFullscreen() {
  shell::ContextPtr context;
  {
    std::lock_guard lock(mu);
    context = storedContext;
  }
  if (!context) return;
  if (context->IsFullscreen()) {
    context->Unfullscreen();
  } else {
    context->Fullscreen();
  }
}

}  // namespace hushgate::windowkeys
