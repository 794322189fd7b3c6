/*
 * Holds the one shared tray state and starts the tray from it. SetupSystray stores the context and
 * icon and runs the tray; once the tray is ready, onSystrayReady reads that state back and sets up
 * the icon, tooltip, menu and handlers.
 */
#include <mutex>

#include "config/systray/state.hpp"
#include "config/systray/systray.hpp"

namespace hushgate::systray {

State& state() {
  static State instance;
  return instance;
}

void SetupSystray(shell::ContextPtr context, std::string iconBytes) {
  State& s = state();
  Tray* tray = nullptr;
  {
    std::lock_guard lock(s.mu);
    s.context = std::move(context);
    s.icon = std::move(iconBytes);
    if (s.started) return;
    s.started = true;
    // A tray placed by UseTrayForTesting is kept.
    if (!s.tray) s.tray = NewSystemTray();
    tray = s.tray.get();
  }
  // Run is called after the lock is released: a tray may call ready before Run returns, and
  // onSystrayReady locks the same non-recursive mutex.
  tray->Run(&onSystrayReady, [] {});
}

void onSystrayReady() {
  Tray* tray;
  std::string icon;
  {
    std::lock_guard lock(state().mu);
    tray = state().tray.get();
    icon = state().icon;
  }
  if (!icon.empty()) tray->SetIcon(icon);
  tray->SetTooltip(kTooltip);
  const Tray::ItemId show = tray->AddMenuItem(kShowTitle, kShowTooltip);
  const Tray::ItemId quit = tray->AddMenuItem(kQuitTitle, kQuitTooltip);
  tray->OnClick(&showMainWindow);
  tray->OnRightClick([tray] { tray->OpenMenu(); });
  tray->OnItemClick(show, &showMainWindow);
  tray->OnItemClick(quit, &quitApplication);
}

void UseTrayForTesting(std::unique_ptr<Tray> tray) {
  std::lock_guard lock(state().mu);
  state().tray = std::move(tray);
  state().started = false;
  state().context.reset();
  state().icon.clear();
}

}  // namespace hushgate::systray
