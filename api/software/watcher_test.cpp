/*
 * Runs kill passes against a fake process facility that records listings and terminations. The
 * KillPassTest cases call killBlockedProcesses directly, so one call is one pass. The WatcherTest
 * cases go through the Blocker, whose loops move only when the test steps the timer, which makes
 * exact counts of passes possible.
 */
#include "watcher.hpp"

#include <gtest/gtest.h>

#include "test-fixture.hpp"

namespace hushgate::software {
namespace {

using testing::SoftwareTest;
using namespace std::chrono_literals;

using KillPassTest = SoftwareTest;

// At 10:00 only the window of game.exe is active among the canonical names. "Game.exe" and "game"
// both become game.exe and are ended. The process "tool" becomes tool.exe, which is not equal to
// the stored "tool".
TEST_F(KillPassTest, EndsOnlyProcessesBlockedNow) {
  ASSERT_TRUE(softwareStore(env_).Save({{"game.exe", "09:00", "11:00"},
                                        {"mail.exe", "18:00", "19:00"},
                                        {"tool", "09:00", "11:00"}}));
  system_->Run(1, "Game.exe");
  system_->Run(2, "mail.exe");
  system_->Run(3, "");  // unreadable: skipped, the pass goes on
  system_->Run(4, "game");
  system_->Run(5, "tool");  // stored without canonicalisation by hand: never matches
  killBlockedProcesses(env_);
  EXPECT_EQ(system_->terminated(), (std::vector<ProcessId>{1, 4}));
}

TEST_F(KillPassTest, NothingActiveMeansNoListing) {
  system_->Run(1, "mail.exe");
  killBlockedProcesses(env_);  // no store at all
  ASSERT_TRUE(softwareStore(env_).Save({{"mail.exe", "18:00", "19:00"}}));
  killBlockedProcesses(env_);
  WriteStore("{broken");
  killBlockedProcesses(env_);
  // The pass returns before it makes a facility in all three cases: no file, no window active at
  // 10:00, and a file that does not parse.
  EXPECT_EQ(system_->listings(), 0);
  EXPECT_TRUE(system_->terminated().empty());
}

TEST_F(KillPassTest, AFailedListingIsDroppedAndTriedAgainNextPass) {
  ASSERT_TRUE(softwareStore(env_).Save({{"game.exe", "09:00", "11:00"}}));
  system_->Run(1, "game.exe");
  system_->FailListing(true);
  killBlockedProcesses(env_);
  EXPECT_EQ(system_->listings(), 1);
  EXPECT_TRUE(system_->terminated().empty());
  system_->FailListing(false);
  killBlockedProcesses(env_);
  EXPECT_EQ(system_->terminated(), std::vector<ProcessId>{1});
}

TEST_F(KillPassTest, AProcessThatSurvivesIsTriedAgainEveryPass) {
  ASSERT_TRUE(softwareStore(env_).Save({{"game.exe", "09:00", "11:00"}}));
  system_->Run(1, "game.exe", /*survivesTermination=*/true);
  system_->Run(2, "game.exe");
  killBlockedProcesses(env_);
  killBlockedProcesses(env_);
  // The fake records each request, whether or not the process goes. The first pass asks for 1 and
  // 2; only 1 is still listed for the second.
  EXPECT_EQ(system_->terminated(), (std::vector<ProcessId>{1, 2, 1}));
  EXPECT_EQ(system_->running(), std::vector<ProcessId>{1});
}

using WatcherTest = SoftwareTest;

TEST_F(WatcherTest, OnePassAPeriodWhileAnyBlockIsStored) {
  ASSERT_TRUE(softwareStore(env_).Save({{"game.exe", "09:00", "11:00"}}));
  ASSERT_TRUE(software().Init());
  // A second Init must leave the running loop alone; a second loop would double the count of
  // listings below.
  ASSERT_TRUE(software().Init());
  EXPECT_TRUE(software().IsSchedulerRunning());

  // One loop only: exactly one listing per period.
  ASSERT_TRUE(timer_->Step(env_.watcherInterval, 10));
  // No process runs yet, but an active block alone is enough for each pass to list.
  EXPECT_EQ(system_->listings(), 10);
  system_->Run(9, "game.exe");
  ASSERT_TRUE(timer_->Step(env_.watcherInterval));
  EXPECT_TRUE(system_->running().empty());

  // An empty list stops the watcher and a stored one starts it again, so stopping is not final.
  ASSERT_TRUE(software().SyncBlocked({}));
  EXPECT_FALSE(software().IsSchedulerRunning());
  ASSERT_TRUE(software().SyncBlocked({{"game", "09:00", "11:00"}}));
  EXPECT_TRUE(software().IsSchedulerRunning());
}

TEST_F(WatcherTest, APassKillsAndStopsTheWatcherWhenTheStoreEmpties) {
  ASSERT_TRUE(softwareStore(env_).Save({{"game.exe", "09:00", "11:00"}}));
  ASSERT_TRUE(software().Init());
  system_->Run(1, "game.exe");
  // Runs a pass without moving the timer.
  ASSERT_TRUE(software().RunSchedulerTick());
  EXPECT_TRUE(system_->running().empty());

  // The store emptied behind its back: the next pass notices and stops the watcher.
  ASSERT_TRUE(softwareStore(env_).Save({}));
  timer_->Advance(env_.watcherInterval);
  ASSERT_TRUE(timer_->Settled(0));
  EXPECT_FALSE(software().IsSchedulerRunning());
}

}  // namespace
}  // namespace hushgate::software
