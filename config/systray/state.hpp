#pragma once

// The package state of the tray, shared by its source files.

#include <memory>
#include <mutex>
#include <string>

#include "config/systray/systray.hpp"

namespace hushgate::systray {

struct State {
  std::mutex mu;
  shell::ContextPtr context;  // unset until SetupSystray
  std::string icon;
  bool started = false;
  std::unique_ptr<Tray> tray;
};

State& state();

}  // namespace hushgate::systray
