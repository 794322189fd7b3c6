#pragma once

// The tray icon: the way back to the hidden window and the only way to end the program.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace hushgate::systray {

inline constexpr std::string_view kTooltip = "Hushgate \u2014 blocking active in background";
inline constexpr std::string_view kShowTitle = "Show Hushgate";
inline constexpr std::string_view kShowTooltip = "Open the Hushgate window";
inline constexpr std::string_view kQuitTitle = "Quit";
inline constexpr std::string_view kQuitTooltip = "Stop Hushgate and exit";

// The notification-area facility. Run creates the icon and calls `ready` once it exists; the
// other operations are used from `ready` and from the handlers.
class Tray {
 public:
  using Action = std::function<void()>;
  using ItemId = int;

  virtual ~Tray() = default;
  virtual void Run(Action ready, Action exit) = 0;
  virtual void SetIcon(const std::string& imageBytes) = 0;
  virtual void SetTooltip(std::string_view text) = 0;
  virtual ItemId AddMenuItem(std::string_view title, std::string_view tooltip) = 0;
  virtual void OnItemClick(ItemId item, Action action) = 0;
  // Left button released over the icon.
  virtual void OnClick(Action action) = 0;
  // Right button released over the icon; the action decides whether the menu opens.
  virtual void OnRightClick(Action action) = 0;
  virtual void OpenMenu() = 0;
};

// The system tray of the window shell (QSystemTrayIcon).
std::unique_ptr<Tray> NewSystemTray();

// Stores the context and the icon (PNG bytes) on every call; starts the tray on the first.
void SetupSystray(shell::ContextPtr context, std::string iconBytes);

void onSystrayReady();
void showMainWindow();
void quitApplication();

// Replaces the tray the first SetupSystray starts, and forgets that it started; for tests.
void UseTrayForTesting(std::unique_ptr<Tray> tray);

}  // namespace hushgate::systray
