/*
 * Tests which looks at the key count as a press and what a toggle does to the window. One test
 * feeds scripted looks to PressEdge, the other calls toggleFullscreen on a fake context.
 */
#include "config/windowkeys/windowkeys.hpp"

#include <gtest/gtest.h>

#include "shell/testing/fake-context.hpp"

namespace hushgate::windowkeys {
namespace {

// One look at the key: is the window in front, is F11 down, and should the window toggle.
struct Look {
  bool inFront;
  bool down;
  bool toggles;
};

TEST(PressEdgeTest, TogglesOncePerPressWhileTheWindowIsInFront) {
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  // In the focus case the first look toggles, the second clears the remembered press, the third
  // therefore counts as a new press, and the fourth finds the key still held.
  const std::vector<Case> cases = {
      {"held for many looks toggles once",
       {{true, true, true}, {true, true, false}, {true, true, false}, {true, false, false}}},
      {"two presses toggle twice",
       {{true, true, true}, {true, false, false}, {true, true, true}, {true, false, false}}},
      {"a press behind another window does nothing and is forgotten",
       {{false, true, false}, {false, true, false}, {false, false, false}, {true, false, false}}},
      {"focus lost and regained while held toggles again",
       {{true, true, true}, {false, true, false}, {true, true, true}, {true, true, false}}},
      {"a key held down before the window comes to the front toggles when it does",
       {{false, true, false}, {true, true, true}}},
  };
  for (const Case& c : cases) {
    // Each case gets its own edge, so a key left down in one case cannot affect the next.
    PressEdge edge;
    for (size_t i = 0; i < c.looks.size(); ++i) {
      const Look& look = c.looks[i];
      EXPECT_EQ(edge.Poll(look.inFront, look.down), look.toggles) << c.name << ", look " << i;
    }
  }
}

TEST(ToggleFullscreenTest, FlipsTheWindowThroughTheStoredContext) {
  // This has to come before Setup, which stores the context in a global that nothing here clears.
  toggleFullscreen();  // no context yet: nothing to do, nothing to crash

  auto context = std::make_shared<shell::testing::FakeContext>();
  windowkeys::Setup(context);
  toggleFullscreen();
  EXPECT_TRUE(context->fullscreen);
  toggleFullscreen();
  EXPECT_FALSE(context->fullscreen);
}

}  // namespace
}  // namespace hushgate::windowkeys
