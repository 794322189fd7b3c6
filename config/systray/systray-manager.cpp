/*
 * Passes the tray's show and quit actions on to the stored context, and does nothing while none is
 * stored.
 */
#include "config/systray/state.hpp"
#include "config/systray/systray.hpp"

namespace hushgate::systray {
namespace {

// Returns a copy, so the context is called with the lock released.
shell::ContextPtr storedContext() {
  std::lock_guard lock(state().mu);
  return state().context;
}

}  // namespace

void showMainWindow() {
  if (shell::ContextPtr context = storedContext()) context->ShowWindow();
}

void quitApplication() {
  if (shell::ContextPtr context = storedContext()) context->Quit();
}

}  // namespace hushgate::systray
