#include "config/windowkeys/f11-poller.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace hushgate::windowkeys {
namespace {

struct Look {
  bool inFront;
  bool keyDown;
};

TEST(F11Poller, TogglesOnEachPressSeenWithTheWindowInFront) {
  const std::vector<Look> script = {
      {true, false},  {true, true},   // pressed: toggle
      {true, true},   {true, true},   // held: nothing
      {true, false},  {true, true},   // released and pressed again: toggle
      {false, true},                  // another window in front: forgotten, key not read
      {true, true},                   // back in front with the key still down: toggle
      {false, false}, {false, true},  // never while another window is in front
  };
  std::stop_source stop;
  std::size_t poll = 0;
  int keyReadsWhileBehind = 0;
  int toggles = 0;
  F11Sources sources{
      [&] {
        if (poll == script.size()) {
          stop.request_stop();
          return false;
        }
        return script[poll++].inFront;
      },
      [&] {
        const Look& look = script[poll - 1];
        if (!look.inFront) ++keyReadsWhileBehind;
        return look.keyDown;
      },
  };
  std::thread poller([&] {
    RunF11Poller(
        sources, [&] { ++toggles; }, stop.get_token(), std::chrono::milliseconds(1));
  });
  poller.join();
  EXPECT_EQ(toggles, 3);
  EXPECT_EQ(keyReadsWhileBehind, 0);
}

TEST(F11Poller, EndsWhenTheProgramEnds) {
  std::stop_source stop;
  int polls = 0;
  F11Sources sources{[&] {
                       ++polls;
                       return false;
                     },
                     [] { return false; }};
  std::thread poller([&] {
    RunF11Poller(
        sources, [] {}, stop.get_token(), std::chrono::milliseconds(50));
  });
  stop.request_stop();
  poller.join();  // returns at once instead of waiting for the period
  EXPECT_LE(polls, 1);
}

}  // namespace
}  // namespace hushgate::windowkeys
