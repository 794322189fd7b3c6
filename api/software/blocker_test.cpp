#include "blocker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "process-name.hpp"
#include "test-fixture.hpp"
#include "watcher.hpp"

namespace hushgate::software {
namespace {

using testing::Eventually;
using testing::SoftwareTest;
using namespace std::chrono_literals;

class OperationsTest : public SoftwareTest {};

TEST_F(OperationsTest, BlockInsideTheWindowClosesTheProgramAtOnce) {
  system_->Run(1, "notepad.exe");
  system_->Run(2, "NOTEPAD.EXE");
  system_->Run(3, "notepad");  // no extension: compared as notepad.exe
  system_->Run(4, "calc.exe");
  system_->Run(5, "");  // name unreadable

  auto result = software().Block("Notepad", "09:00", "17:00");
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->processName, "notepad.exe");
  EXPECT_EQ(result->message, "Blocked notepad.exe. It will be closed automatically when detected.");
  EXPECT_EQ(system_->running(), (std::vector<ProcessId>{4, 5}));
  EXPECT_TRUE(software().IsSchedulerRunning());
}

TEST_F(OperationsTest, BlockOutsideTheWindowClosesNothing) {
  system_->Run(1, "notepad.exe");
  auto result = software().Block("notepad", "18:00", "19:00");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->message, "Daily block for notepad.exe starts at 18:00.");
  EXPECT_EQ(system_->listings(), 0);

  auto padded = software().Block("other", " 9:05", "17:00");
  ASSERT_TRUE(padded.has_value());
  auto listed = software().ListBlocked();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[1].processName, "other.exe");
  EXPECT_EQ((*listed)[1].startTime, "09:05");
}

TEST_F(OperationsTest, InvalidWindowsChangeNothing) {
  const struct {
    const char* start;
    const char* end;
    const char* message;
  } cases[] = {
      {"", "10:00", "invalid start time"},
      {"24:00", "10:00", "invalid start time"},
      {"09:00", "9:60", "invalid end time"},
      {"09:00", "9:00", "end time must be different from start time"},
  };
  for (const auto& c : cases) {
    auto result = software().Block("notepad", c.start, c.end);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(StorePath()));
  EXPECT_FALSE(software().IsSchedulerRunning());
}

TEST_F(OperationsTest, BlockTwiceFailsUntilUnblocked) {
  ASSERT_TRUE(software().Block("notepad", "18:00", "19:00"));
  const std::string stored = StoreContent();
  auto again = software().Block("NOTEPAD.EXE", "07:00", "08:00");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "notepad.exe is already blocked");
  EXPECT_EQ(StoreContent(), stored);

  auto unblocked = software().Unblock("Notepad");
  ASSERT_TRUE(unblocked.has_value());
  EXPECT_EQ(unblocked->processName, "notepad.exe");
  EXPECT_EQ(unblocked->message, "Unblocked notepad.exe.");
  EXPECT_EQ(StoreContent(), "{}");
  EXPECT_FALSE(software().IsSchedulerRunning());
  EXPECT_TRUE(software().Block("notepad", "07:00", "08:00"));

  auto missing = software().Unblock("Calc");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "calc.exe is not blocked by Hushgate");
}

TEST_F(OperationsTest, SyncReplacesTheWholeListAndDrivesTheWatcher) {
  ASSERT_TRUE(software().Block("old", "18:00", "19:00"));
  ASSERT_TRUE(software().SyncBlocked({{"Slack", "9:00", "10:00"},
                                      {"C:\\Apps\\Code.exe", "22:00", "06:00"},
                                      {"slack.exe", "13:00", "14:00"}}));
  auto listed = software().ListBlocked();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].processName, "code.exe");
  EXPECT_EQ((*listed)[1].processName, "slack.exe");
  EXPECT_EQ((*listed)[2].processName, "slack.exe");
  EXPECT_TRUE(software().IsSchedulerRunning());

  // Both windows of a program go with one unblock.
  ASSERT_TRUE(software().Unblock("slack"));
  EXPECT_EQ(software().ListBlocked()->size(), 1u);

  ASSERT_TRUE(software().SyncBlocked({}));
  EXPECT_EQ(StoreContent(), "{}");
  EXPECT_FALSE(software().IsSchedulerRunning());
}

TEST_F(OperationsTest, SyncWithOneInvalidItemWritesNothing) {
  ASSERT_TRUE(software().SyncBlocked({{"keep", "09:00", "10:00"}}));
  const std::string stored = StoreContent();
  auto synced = software().SyncBlocked(
      {{"a", "09:00", "10:00"}, {"b", "11:00", "12:00"}, {"c", "11:00", "25:00"}});
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error().message(), "invalid end time");
  EXPECT_EQ(StoreContent(), stored);
}

TEST_F(OperationsTest, ListShowsLegacyNamesWithAWindowFromNow) {
  SetTime(8, 5);
  WriteStore(R"({"processes": ["Chrome"]})");
  auto listed = software().ListBlocked();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].processName, "chrome.exe");
  EXPECT_EQ((*listed)[0].startTime, "08:05");
  EXPECT_EQ((*listed)[0].endTime, "09:05");

  ASSERT_TRUE(software().ClearAllForTesting());
  auto empty = software().ListBlocked();
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// Programs Hushgate runs on, or the system and the session need, are refused in every spelling
// and by every way in; nothing is stored and the list before stays whole.
TEST_F(OperationsTest, ProgramsHushgateOrTheSessionNeedCannotBeBlocked) {
  ASSERT_TRUE(software().Block("game", "18:00", "19:00"));
  const std::string before = StoreContent();
  const struct {
    const char* input;
    const char* canonical;
  } cases[] = {
      {"QtWebEngineProcess", "qtwebengineprocess.exe"},
      {"/usr/libexec/hushgate-account-service", "hushgate-account-service.exe"},
      {"hushgate-hosts-writer", "hushgate-hosts-writer.exe"},
      {"PKEXEC", "pkexec.exe"},
      {"cp", "cp.exe"},
      {"/bin/bash", "bash.exe"},
      {"sshd", "sshd.exe"},
      {"/usr/lib/xorg/Xorg", "xorg.exe"},
      {"dbus-daemon", "dbus-daemon.exe"},
      {"systemd", "systemd.exe"},
      {"C:\\Windows\\explorer.EXE", "explorer.exe"},
  };
  for (const auto& c : cases) {
    const std::string refusal =
        std::string(c.canonical) +
        " cannot be blocked: Hushgate or the system needs it to keep running";
    auto blocked = software().Block(c.input, "09:00", "11:00");
    ASSERT_FALSE(blocked) << c.input;
    EXPECT_EQ(blocked.error().message(), refusal);
    auto synced = software().SyncBlocked({{"game", "18:00", "19:00"}, {c.input, "09:00", "11:00"}});
    ASSERT_FALSE(synced) << c.input;
    EXPECT_EQ(synced.error().message(), refusal);
  }
  EXPECT_EQ(StoreContent(), before);
  EXPECT_EQ(system_->listings(), 0);
  // Names that only resemble one are blocked as usual.
  EXPECT_TRUE(software().Block("bash-game", "09:00", "11:00"));
  EXPECT_TRUE(software().Block("sshd.bin", "09:00", "11:00"));
}

TEST_F(OperationsTest, AProtectedNameAlreadyInTheStoreIsNeverEnded) {
  WriteStore(R"({"entries": [{"processName": "bash.exe", "startTime": "09:00", "endTime": "11:00"},
                 {"processName": "game.exe", "startTime": "09:00", "endTime": "11:00"}]})");
  system_->Run(1, "bash");
  system_->Run(2, "game");
  killBlockedProcesses(env_);
  EXPECT_EQ(system_->terminated(), std::vector<ProcessId>{2});
}

TEST_F(OperationsTest, InitStartsBackgroundWorkOnlyWhenBlocksAreStored) {
  ASSERT_TRUE(software().Init());
  EXPECT_FALSE(software().IsSchedulerRunning());

  WriteStore(
      R"({"entries": [{"processName": "a.exe", "startTime": "18:00", "endTime": "19:00"}]})");
  ASSERT_TRUE(software().Init());
  EXPECT_TRUE(software().IsSchedulerRunning());

  EXPECT_TRUE(software().Shutdown(std::chrono::steady_clock::now() + 5s));
  EXPECT_FALSE(software().IsSchedulerRunning());
}

// With an enforcer (the privileged service) the package keeps the list and hands every stored
// list over; ending programs is the enforcer's business.
TEST_F(OperationsTest, AnEnforcerReceivesEveryStoredListInsteadOfTheWatcher) {
  std::vector<std::vector<BlockedSoftware>> handed;
  std::string refusal;
  env_.enforcer = [&](const std::vector<BlockedSoftware>& programs) -> common::Status {
    handed.push_back(programs);
    if (!refusal.empty()) return common::Fail(refusal);
    return {};
  };
  system_->Run(1, "game.exe");
  WriteStore(R"({"processes": ["Old"]})");
  ASSERT_TRUE(software().Init());
  auto now = software().Block("Game", "09:00", "17:00");
  ASSERT_TRUE(now);
  EXPECT_EQ(now->message, "Blocked game.exe. It will be closed automatically when detected.");
  ASSERT_TRUE(software().Unblock("old"));
  ASSERT_TRUE(software().SyncBlocked({{"b", "18:00", "19:00"}, {"game", "9:00", "17:00"}}));
  ASSERT_TRUE(software().ClearAllForTesting());
  const std::vector<std::vector<BlockedSoftware>> expected = {
      {{"old.exe", "10:00", "11:00"}},
      {{"game.exe", "09:00", "17:00"}, {"old.exe", "10:00", "11:00"}},
      {{"game.exe", "09:00", "17:00"}},
      {{"b.exe", "18:00", "19:00"}, {"game.exe", "09:00", "17:00"}},
      {},
  };
  EXPECT_EQ(handed, expected);
  EXPECT_EQ(system_->listings(), 0);
  EXPECT_EQ(system_->running(), std::vector<ProcessId>{1});
  EXPECT_FALSE(software().IsSchedulerRunning());

  // A refusal is the operation's error; the list stays stored and goes over again next time.
  refusal = "not authorized";
  auto refused = software().Block("c", "09:00", "17:00");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not authorized");
  EXPECT_EQ(software().ListBlocked()->size(), 1u);
  EXPECT_FALSE(software().IsSchedulerRunning());
}

TEST_F(OperationsTest, ShutdownWaitsForPassesUnderWayOnlyUntilTheDeadline) {
  system_->Run(1, "game.exe");
  system_->HoldListings(true);
  ASSERT_TRUE(software().SyncBlocked({{"game", "09:00", "11:00"}}));
  // The watcher's pass is inside a listing that does not end.
  timer_->Advance(env_.watcherInterval);
  ASSERT_TRUE(Eventually([&] { return system_->listings() >= 1; }));
  EXPECT_FALSE(software().Shutdown(std::chrono::steady_clock::now() + 50ms));
  EXPECT_FALSE(software().IsSchedulerRunning());

  system_->HoldListings(false);
  EXPECT_TRUE(software().Shutdown(std::chrono::steady_clock::now() + 5s));
  const int listings = system_->listings();
  timer_->Advance(env_.watcherInterval);
  ASSERT_TRUE(timer_->Settled(0));
  EXPECT_EQ(system_->listings(), listings);
}

TEST_F(OperationsTest, ACorruptStoreFailsEveryOperationAndIsKept) {
  WriteStore("{not json");
  const std::string prefix = "parse software storage: ";
  EXPECT_TRUE(software().Block("a", "09:00", "10:00").error().message().starts_with(prefix));
  EXPECT_TRUE(software().Unblock("a").error().message().starts_with(prefix));
  EXPECT_TRUE(software().ListBlocked().error().message().starts_with(prefix));
  EXPECT_TRUE(software().Init().error().message().starts_with(prefix));
  EXPECT_EQ(StoreContent(), "{not json");

  // A sync replaces the list whole, so it is also the way out.
  ASSERT_TRUE(software().SyncBlocked({{"a", "09:00", "10:00"}}));
  EXPECT_EQ(software().ListBlocked()->size(), 1u);
}

TEST_F(OperationsTest, WatcherClosesAProgramThatASyncMadeActive) {
  system_->Run(7, "game.exe");
  ASSERT_TRUE(software().SyncBlocked({{"game", "09:00", "11:00"}}));
  // The watcher's pass comes one period after the sync.
  ASSERT_TRUE(timer_->Step(env_.watcherInterval));
  EXPECT_TRUE(system_->running().empty());

  // Outside its window the watcher keeps running but lists nothing.
  SetTime(12, 0);
  const int listings = system_->listings();
  system_->Run(8, "game.exe");
  ASSERT_TRUE(timer_->Step(env_.watcherInterval, 5));
  EXPECT_TRUE(software().IsSchedulerRunning());
  EXPECT_EQ(system_->listings(), listings);
  EXPECT_EQ(system_->running(), std::vector<ProcessId>{8});
}

// Many callers at once, with the watcher passing all the while: no deadlock,
// no race (the sanitizer builds check), and the store is whole afterwards.
TEST_F(OperationsTest, ConcurrentOperationsKeepTheStoreWhole) {
  RunInRealTime();
  software();  // made before the threads share it
  for (ProcessId id = 1; id <= 20; ++id) system_->Run(id, "p" + std::to_string(id % 4) + ".exe");
  std::atomic<bool> failed{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([this, t, &failed] {
      const std::string own = "p" + std::to_string(t) + ".exe";
      for (int i = 0; i < 25; ++i) {
        if (!software().Block(own, "09:00", "11:00")) failed = true;
        // Another caller's sync may have replaced the list in between; nothing else may fail.
        auto unblocked = software().Unblock(own);
        if (!unblocked && unblocked.error().message() != own + " is not blocked by Hushgate") {
          failed = true;
        }
        if (!software().ListBlocked()) failed = true;
        if (i % 5 == 0 && !software().SyncBlocked({{"shared", "09:00", "11:00"}})) failed = true;
        if (i % 7 == 0 && !software().Init()) failed = true;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_FALSE(failed);
  auto listed = software().ListBlocked();
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_EQ(system_->running().size(), 0u);
}

}  // namespace
}  // namespace hushgate::software
