#include "watcher.hpp"

#include <gtest/gtest.h>

#include "software-scheduler.hpp"
#include "test-fixture.hpp"

namespace hushgate::software {
namespace {

using testing::Eventually;
using testing::SoftwareTest;
using namespace std::chrono_literals;

using KillPassTest = SoftwareTest;

TEST_F(KillPassTest, EndsOnlyProcessesBlockedNow) {
  ASSERT_TRUE(saveSoftwareStorageEntries({{"game.exe", "09:00", "11:00", "", ""},
                                          {"mail.exe", "18:00", "19:00", "", ""},
                                          {"tool", "09:00", "11:00", "", ""}}));
  system_->Run(1, "Game.exe");
  system_->Run(2, "mail.exe");
  system_->Run(3, "");  // unreadable: skipped, the pass goes on
  system_->Run(4, "game");
  system_->Run(5, "tool");  // stored without canonicalisation by hand: never matches
  killBlockedProcesses();
  EXPECT_EQ(system_->terminated(), (std::vector<ProcessId>{1, 4}));
}

TEST_F(KillPassTest, NothingActiveMeansNoListing) {
  system_->Run(1, "mail.exe");
  killBlockedProcesses();  // no store at all
  ASSERT_TRUE(saveSoftwareStorageEntries({{"mail.exe", "18:00", "19:00", "", ""}}));
  killBlockedProcesses();
  WriteStore("{broken");
  killBlockedProcesses();
  EXPECT_EQ(system_->listings(), 0);
  EXPECT_TRUE(system_->terminated().empty());
}

TEST_F(KillPassTest, AFailedListingIsDroppedAndTriedAgainNextPass) {
  ASSERT_TRUE(saveSoftwareStorageEntries({{"game.exe", "09:00", "11:00", "", ""}}));
  system_->Run(1, "game.exe");
  system_->FailListing(true);
  killBlockedProcesses();
  EXPECT_EQ(system_->listings(), 1);
  EXPECT_TRUE(system_->terminated().empty());
  system_->FailListing(false);
  killBlockedProcesses();
  EXPECT_EQ(system_->terminated(), std::vector<ProcessId>{1});
}

TEST_F(KillPassTest, AProcessThatSurvivesIsTriedAgainEveryPass) {
  ASSERT_TRUE(saveSoftwareStorageEntries({{"game.exe", "09:00", "11:00", "", ""}}));
  system_->Run(1, "game.exe", /*survivesTermination=*/true);
  system_->Run(2, "game.exe");
  killBlockedProcesses();
  killBlockedProcesses();
  EXPECT_EQ(system_->terminated(), (std::vector<ProcessId>{1, 2, 1}));
  EXPECT_EQ(system_->running(), std::vector<ProcessId>{1});
}

using WatcherTest = SoftwareTest;

TEST_F(WatcherTest, StartAndStopAreIdempotent) {
  ASSERT_TRUE(saveSoftwareStorageEntries({{"game.exe", "09:00", "11:00", "", ""}}));
  stopWatcher();
  EXPECT_FALSE(testing::IsWatcherRunning());
  startWatcher();
  startWatcher();
  EXPECT_TRUE(testing::IsWatcherRunning());

  // One task only: passes of one watcher never overlap, so at most one listing per period.
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(400ms);
  stopWatcher();
  const auto periods = (std::chrono::steady_clock::now() - started) / 40ms;
  EXPECT_GE(system_->listings(), 1);
  EXPECT_LE(system_->listings(), periods + 1);

  // Stop straight after start leaves it stopped; start straight after stop leaves it running.
  startWatcher();
  stopWatcher();
  EXPECT_FALSE(testing::IsWatcherRunning());
  stopWatcher();
  startWatcher();
  EXPECT_TRUE(testing::IsWatcherRunning());
  system_->Run(9, "game.exe");
  EXPECT_TRUE(Eventually([&] { return system_->running().empty(); }));
  stopWatcher();
}

TEST_F(WatcherTest, SchedulerTickKillsAndStopsItselfWhenTheStoreEmpties) {
  ASSERT_TRUE(saveSoftwareStorageEntries({{"game.exe", "09:00", "11:00", "", ""}}));
  ASSERT_TRUE(syncSoftwareSchedulerWithStorage());
  ASSERT_TRUE(testing::IsSchedulerRunning());
  system_->Run(1, "game.exe");
  EXPECT_TRUE(Eventually([&] { return system_->running().empty(); }));

  // The store emptied behind its back: the next tick notices and stops the scheduler.
  ASSERT_TRUE(saveSoftwareStorageEntries({}));
  EXPECT_TRUE(Eventually([] { return !testing::IsSchedulerRunning(); }));
}

}  // namespace
}  // namespace hushgate::software
