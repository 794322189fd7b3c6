#pragma once

// A window shell context that records what was asked of it.

#include <atomic>

#include "shell/context.hpp"

namespace hushgate::shell::testing {

class FakeContext : public Context {
 public:
  void ShowWindow() override { ++shows; }
  void Quit() override { ++quits; }
  bool IsFullscreen() override { return fullscreen; }
  void Fullscreen() override { fullscreen = true; }
  void Unfullscreen() override { fullscreen = false; }
  std::stop_token Done() const override { return done.get_token(); }

  std::atomic<int> shows = 0;
  std::atomic<int> quits = 0;
  std::atomic<bool> fullscreen = false;
  std::stop_source done;
};

}  // namespace hushgate::shell::testing
