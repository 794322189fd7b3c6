/*
 * Drives the website Blocker through its public calls and checks the three things they must keep
 * in step: the stored list, the hosts file and whether the scheduler runs. Each test has a world
 * of its own, with the clock, the hosts write, the prompt for rights and the timer replaceable
 * through env_. The Blocker keeps its own copy of the environment from when it is made, so a test
 * changes env_ before its first call to websites(). The last tests cover an enforcer, a slow
 * shutdown and concurrent use.
 */
#include "api/website/blocker.hpp"

#include <algorithm>
#include <random>
#include <thread>

#include "api/common/json-store.hpp"
#include "api/website/domain.hpp"
#include "api/website/hosts.hpp"
#include "api/website/test-fixture.hpp"

namespace hushgate::website {
namespace {

class Operations : public WebsiteTest {
 protected:
  bool HostsHave(std::string_view name) const {
    return hosts().find("\n127.0.0.1 " + std::string(name) + "\n") != std::string::npos;
  }
};

TEST_F(Operations, BlockAnswersByWhetherTheWindowIsActiveNow) {
  SetTime(10, 0);
  auto now = websites().Block("www.example.com", "9:00", "17:00");
  ASSERT_TRUE(now) << now.error().message();
  EXPECT_EQ(now->domain, "example.com");
  EXPECT_EQ(now->message, "Blocked example.com via the hosts file.");
  EXPECT_TRUE(HostsHave("www.example.com"));
  // The user's own lines stay in front, unchanged; the managed ones follow them.
  EXPECT_TRUE(hosts().starts_with(kUserHosts));
  EXPECT_TRUE(websites().IsSchedulerRunning());

  auto later = websites().Block("later.com", "18:00", "19:00");
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_EQ(later->message, "Daily block for later.com starts at 18:00.");
  EXPECT_FALSE(HostsHave("later.com"));

  // 18:00 is the start of one window and past the end of the other, so a single tick has to add
  // later.com and take out example.com.
  SetTime(18, 0);
  ASSERT_TRUE(websites().RunSchedulerTick());
  EXPECT_TRUE(HostsHave("later.com"));
  EXPECT_FALSE(HostsHave("example.com"));

  // The list holds what is stored, not what is active: example.com is still there although its
  // lines have left the hosts file.
  auto listed = websites().ListBlocked();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].domain, "example.com");
  EXPECT_EQ((*listed)[0].startTime, "09:00");
  EXPECT_EQ((*listed)[1].domain, "later.com");
}

TEST_F(Operations, RefusedBlocksChangeNothing) {
  ASSERT_TRUE(websites().Block("example.com", "09:00", "17:00"));
  // The raw text of both files is compared, so even a rewrite with a different layout would count
  // as a change.
  const std::string storeBefore = store(), hostsBefore = hosts();
  struct Case {
    std::string domain, start, end, message;
  };
  const Case cases[] = {
      {"a.com", "09:00", "09:00", "end time must be different from start time"},
      {"a.com", "09:00", "25:00", "invalid end time"},
      {"www.example.com", "10:00", "11:00", "example.com is already blocked"},
      {"evil.com\n0.0.0.0 bank.com", "09:00", "17:00",
       "invalid domain \"evil.com\\n0.0.0.0 bank.com\": not a plain host name"},
      {"a#b", "09:00", "17:00", "invalid domain \"a#b\": not a plain host name"},
      {"www.", "09:00", "17:00", "invalid domain \"\": not a plain host name"},
  };
  for (const auto& c : cases) {
    auto blocked = websites().Block(c.domain, c.start, c.end);
    ASSERT_FALSE(blocked) << c.domain;
    EXPECT_EQ(blocked.error().message(), c.message);
    EXPECT_EQ(store(), storeBefore);
    EXPECT_EQ(hosts(), hostsBefore);
  }
}

TEST_F(Operations, UnblockRemovesTheLinesAndStopsTheScheduler) {
  auto missing = websites().Unblock("example.com");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "example.com is not blocked by Hushgate");
  EXPECT_EQ(hosts(), kUserHosts);
  // A refused unblock must not leave an empty store file behind.
  EXPECT_FALSE(std::filesystem::exists(storePath()));

  // The scheduler has to run for a block that is not active yet, as nothing else would bring it
  // into the hosts file at 18:00.
  ASSERT_TRUE(websites().Block("example.com", "18:00", "19:00"));  // not active now
  EXPECT_TRUE(websites().IsSchedulerRunning());
  ASSERT_TRUE(websites().Block("other.com", "09:00", "17:00"));
  auto unblocked = websites().Unblock("www.other.com");
  ASSERT_TRUE(unblocked);
  EXPECT_EQ(unblocked->message, "Unblocked other.com.");
  // example.com is still stored but not active, so no managed line remains and the file is back to
  // the user's exact text, markers gone too.
  EXPECT_EQ(hosts(), kUserHosts);
  EXPECT_TRUE(websites().IsSchedulerRunning());
  ASSERT_TRUE(websites().Unblock("example.com"));
  EXPECT_FALSE(websites().IsSchedulerRunning());
  // The last unblock leaves an empty store, not a deleted file.
  EXPECT_EQ(store(), "{}");
}

TEST_F(Operations, SyncBlockedReplacesTheStoreOrChangesNothing) {
  ASSERT_TRUE(
      websites().SyncBlocked({{"www.a.com", "09:00", "17:00"}, {"b.com", "18:00", "19:00"}}));
  EXPECT_TRUE(HostsHave("a.com"));
  EXPECT_FALSE(HostsHave("b.com"));
  EXPECT_TRUE(websites().IsSchedulerRunning());
  const std::string storeBefore = store(), hostsBefore = hosts();

  // The first list has a valid, active c.com before the bad entry, so storing entries one by one
  // would leave c.com behind. In the other two the name tries to carry a second hosts entry or a
  // forged end marker.
  const std::vector<std::vector<BlockedWebsite>> refused = {
      {{"c.com", "09:00", "17:00"}, {"d.com", "09:00", "2500"}},
      {{"c.com 127.0.0.1", "09:00", "17:00"}},
      {{"c.com\r\n# hushgate-end", "09:00", "17:00"}},
  };
  for (const auto& list : refused) {
    EXPECT_FALSE(websites().SyncBlocked(list)) << list.front().domain;
    EXPECT_EQ(store(), storeBefore);
    EXPECT_EQ(hosts(), hostsBefore);
    // A refused list must not stop the enforcement of the one already stored.
    EXPECT_TRUE(websites().IsSchedulerRunning());
  }
  EXPECT_EQ(websites().SyncBlocked({{"d.com", "09:00", "2500"}}).error().message(),
            "invalid end time");

  const int flushes = flushes_;
  ASSERT_TRUE(websites().SyncBlocked({{"a.com", "09:00", "17:00"}, {"b.com", "18:00", "19:00"}}));
  EXPECT_EQ(flushes_, flushes);  // same list: the hosts file is not written again

  ASSERT_TRUE(websites().SyncBlocked({}));
  EXPECT_EQ(store(), "{}");
  EXPECT_EQ(hosts(), kUserHosts);
  EXPECT_FALSE(websites().IsSchedulerRunning());
}

// Block, Unblock, ListBlocked and Init need the old entries and fail when they cannot be read.
// SyncBlocked puts a whole new list in their place, which makes it the way out of a damaged file.
TEST_F(Operations, DamagedStoreFailsUntilSyncReplacesIt) {
  SetStore("{\"entries\": [");
  const std::string prefix = "parse websites storage: ";
  EXPECT_TRUE(websites().Block("a.com", "09:00", "17:00").error().message().starts_with(prefix));
  EXPECT_TRUE(websites().Unblock("a.com").error().message().starts_with(prefix));
  EXPECT_TRUE(websites().ListBlocked().error().message().starts_with(prefix));
  EXPECT_TRUE(websites().Init().error().message().starts_with(prefix));
  // Not knowing the list is no reason to touch the hosts file.
  EXPECT_EQ(hosts(), kUserHosts);

  ASSERT_TRUE(websites().SyncBlocked({{"a.com", "09:00", "17:00"}}));
  EXPECT_EQ(websites().ListBlocked()->size(), 1u);
}

TEST_F(Operations, HostsFailureKeepsTheBlockAndTheTickTriesAgain) {
  bool refused = true;
  // Captures refused by reference, so the Blocker made below sees the later change to it although
  // its environment is a copy.
  env_.directHostsWrite = [&](const std::filesystem::path& path, std::string_view content) {
    if (!refused) return writeHostsFileDirect(path, content);
    return common::Status(std::unexpected(common::ErrorFromErrno(path.string(), EACCES)));
  };
  int prompts = 0;
  // The refused direct write leads on to this runner, whose answer of 126 ends as the error about
  // administrator approval.
  env_.elevationRunner = [&](const std::vector<std::string>&,
                             std::string_view) -> common::Expected<int> {
    ++prompts;
    return 126;
  };
  auto blocked = websites().Block("a.com", "09:00", "17:00");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(
      blocked.error().message().starts_with("hosts update requires administrator approval"));
  // The block was stored before the hosts file was tried, and a failed write does not take it
  // back.
  EXPECT_EQ(websites().ListBlocked()->size(), 1u);
  EXPECT_EQ(hosts(), kUserHosts);

  // The remembered list is still empty, so a tick sees a difference and prompts again.
  ASSERT_TRUE(
      websites().SyncBlocked({{"a.com", "09:00", "17:00"}}).error().message().starts_with("hosts"));
  EXPECT_FALSE(websites().RunSchedulerTick());
  // One prompt each for Block, SyncBlocked and the tick. A failed attempt must not be remembered
  // as done, or the later two would find nothing to do.
  EXPECT_EQ(prompts, 3);

  refused = false;
  ASSERT_TRUE(websites().RunSchedulerTick());
  EXPECT_TRUE(HostsHave("a.com"));
}

TEST_F(Operations, TickWithoutChangeWritesNothing) {
  ASSERT_TRUE(websites().Block("a.com", "09:00", "17:00"));
  // Throws away the lines that Block wrote, so that what is read below comes from the tick alone.
  TakeLog();
  const int flushes = flushes_;
  ASSERT_TRUE(websites().RunSchedulerTick());
  EXPECT_EQ(flushes_, flushes);
  // The log tells what the tick did, whatever its wording: it judged the stored entry, then
  // left the hosts file alone.
  const auto lines = TakeLog();
  const auto mentions = [](std::string_view word) {
    return [word](const std::string& line) { return line.find(word) != std::string::npos; };
  };
  const auto judged = std::ranges::find_if(lines, mentions("a.com"));
  ASSERT_NE(judged, lines.end());
  // The search goes on from the line that judged a.com, which also proves the order: first judged,
  // then skipped.
  EXPECT_NE(std::find_if(judged, lines.end(), mentions("skip")), lines.end());
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("[hushgate:website] ")) << line;
}

TEST_F(Operations, InitAndClear) {
  SetStore(R"({"entries": [{"domain": "a.com", "startTime": "09:00", "endTime": "17:00"}]})");
  // Init enforces the stored list at once; no tick is run here before the lines are expected.
  ASSERT_TRUE(websites().Init());
  EXPECT_TRUE(HostsHave("a.com"));
  EXPECT_TRUE(websites().IsSchedulerRunning());

  auto cleared = websites().ClearAllForTesting();
  ASSERT_TRUE(cleared);
  // The domain is empty because the clear acts on the whole list and not on one name.
  EXPECT_EQ(cleared->domain, "");
  EXPECT_EQ(cleared->message, "Cleared all website blocks and Hushgate hosts entries.");
  EXPECT_EQ(store(), "{}");
  EXPECT_EQ(hosts(), kUserHosts);
  EXPECT_FALSE(websites().IsSchedulerRunning());
}

// With an enforcer (the privileged service) the package keeps the list and hands every stored
// list over; the hosts file and the scheduler are the enforcer's business.
TEST_F(Operations, AnEnforcerReceivesEveryStoredListInsteadOfTheHostsFile) {
  std::vector<std::vector<BlockedWebsite>> handed;
  std::string refusal;
  // Records the list before it may refuse, so a refused hand-over would be seen as well.
  env_.enforcer = [&](const std::vector<BlockedWebsite>& websites) -> common::Status {
    handed.push_back(websites);
    if (!refusal.empty()) return common::Fail(refusal);
    return {};
  };
  // A legacy list of bare names. With the clock at 10:00, old.com gets the hour from 10:00 to
  // 11:00.
  SetStore(R"({"domains": ["old.com"]})");
  ASSERT_TRUE(websites().Init());
  auto now = websites().Block("www.a.com", "09:00", "17:00");
  ASSERT_TRUE(now);
  EXPECT_EQ(now->message, "Blocked a.com via the hosts file.");
  ASSERT_TRUE(websites().Unblock("old.com"));
  ASSERT_TRUE(websites().SyncBlocked({{"b.com", "18:00", "19:00"}, {"a.com", "9:00", "17:00"}}));
  ASSERT_TRUE(websites().ClearAllForTesting());
  // One list for each of the five calls above, in order: Init, Block, Unblock, SyncBlocked and the
  // clear. Each is the full list and not the change, sorted by domain, so a.com precedes old.com
  // although it was added later, and "9:00" arrives as "09:00". The clear hands over an empty
  // list, since the enforcer would otherwise go on with the last one.
  const std::vector<std::vector<BlockedWebsite>> expected = {
      {{"old.com", "10:00", "11:00"}},
      {{"a.com", "09:00", "17:00"}, {"old.com", "10:00", "11:00"}},
      {{"a.com", "09:00", "17:00"}},
      {{"a.com", "09:00", "17:00"}, {"b.com", "18:00", "19:00"}},
      {},
  };
  EXPECT_EQ(handed, expected);
  EXPECT_EQ(hosts(), kUserHosts);
  EXPECT_EQ(flushes_, 0);
  EXPECT_FALSE(websites().IsSchedulerRunning());

  // A refusal is the operation's error; the list stays stored and goes over again next time.
  refusal = "not authorized";
  auto refused = websites().Block("c.com", "09:00", "17:00");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not authorized");
  // The clear had emptied the store, so the single entry is c.com, stored in spite of the refusal.
  EXPECT_EQ(websites().ListBlocked()->size(), 1u);
  EXPECT_FALSE(websites().IsSchedulerRunning());
}

// At exit a tick may be inside a slow hosts write (or at the administrator prompt): the wait
// for it is bounded, and once it ends it does not start the scheduler again.
TEST_F(Operations, ShutdownWaitsForASlowTickOnlyUntilTheDeadline) {
  using namespace std::chrono_literals;
  // Atomic because the test's thread and the scheduler's tick both use them.
  std::atomic<bool> slow{false};
  std::atomic<int> writes{0};
  std::atomic<bool> release{false};
  // Writes normally while slow is false, so that the Block below can finish; after that a write is
  // held here until release is set.
  env_.directHostsWrite = [&](const std::filesystem::path& path, std::string_view content) {
    if (slow) {
      ++writes;
      while (!release) std::this_thread::sleep_for(1ms);
    }
    return common::ReplaceFileContent(path, content, 0644);
  };
  ASSERT_TRUE(websites().Block("a.com", "09:00", "17:00"));
  slow = true;
  SetTime(18, 0);  // the block ends: the next tick rewrites the hosts file
  timer_->Advance(env_.schedulerInterval);
  // Waits, for about two seconds at least, until the tick is inside the write. Calling Shutdown
  // earlier might find no tick under way and prove nothing.
  for (int i = 0; i < 2000 && writes == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(writes, 1);

  // The write cannot end before release is set, so this wait has to run out and report false.
  EXPECT_FALSE(websites().Shutdown(std::chrono::steady_clock::now() + 50ms));
  // The scheduler already counts as stopped while its last tick is still in the write.
  EXPECT_FALSE(websites().IsSchedulerRunning());
  release = true;
  // Shutdown may be called again after it ran out of time, and now waits the same tick out.
  EXPECT_TRUE(websites().Shutdown(std::chrono::steady_clock::now() + 5s));
  // The held write was completed, not abandoned: at 18:00 the window of a.com is over and its
  // lines are gone.
  EXPECT_EQ(hosts(), kUserHosts);
  // Leaves time for a wrong restart to show before the last check.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(websites().IsSchedulerRunning());
}

// Bound calls from several threads while the scheduler ticks every few milliseconds: nothing
// deadlocks, the store always parses and the hosts file is always whole.
TEST_F(Operations, ConcurrentCallsWhileTheSchedulerTicks) {
  env_.schedulerInterval = std::chrono::milliseconds(2);
  env_.schedulerTimer = nullptr;  // real time: ticks run between the calls
  websites();                     // made before the threads share it
  const std::vector<std::string> domains = {"a.com", "b.com", "c.com", "d.com", "e.com"};
  // Chosen for a clock that the workers move between 10:00 and 10:11: the first window is active
  // throughout, the second and fourth only for part of that time, and the third, across midnight,
  // not at all. Ticks thus keep finding changes to write.
  const std::vector<std::pair<std::string, std::string>> windows = {
      {"09:00", "17:00"}, {"10:05", "10:10"}, {"22:00", "06:00"}, {"10:00", "10:01"}};
  std::atomic<int> unexpected{0};
  std::atomic<bool> done{false};
  // Two refusals are normal here, as another thread may have added or removed the same domain just
  // before. Anything else, such as a parse error or a failed hosts write, is a failure.
  auto expected = [&](const common::Error& error) {
    const std::string& message = error.message();
    if (message.ends_with(" is already blocked") ||
        message.ends_with(" is not blocked by Hushgate")) {
      return;
    }
    ADD_FAILURE() << message;
    ++unexpected;
  };
  auto worker = [&](unsigned seed) {
    // A fixed seed repeats each worker's choices from run to run; how the threads interleave still
    // varies.
    std::mt19937 random(seed);
    auto pick = [&](const auto& list) { return list[random() % list.size()]; };
    for (int i = 0; i < 120; ++i) {
      // The clock is shared, so one worker moves it while the others and the scheduler are in the
      // middle of their calls.
      now_ = common::testing::UtcMoment(10, static_cast<int>(random() % 12)).time_since_epoch();
      switch (random() % 4) {
        case 0: {
          const auto [start, end] = pick(windows);
          if (auto r = websites().Block(pick(domains), start, end); !r) expected(r.error());
          break;
        }
        case 1:
          if (auto r = websites().Unblock(pick(domains)); !r) expected(r.error());
          break;
        case 2: {
          std::vector<BlockedWebsite> list;
          for (const auto& domain : domains) {
            // Start and end are picked separately and may come from two windows, such as 22:00 and
            // 10:10.
            if (random() % 2) list.push_back({domain, pick(windows).first, pick(windows).second});
          }
          // An equal start and end would be refused with an error that expected() does not accept.
          std::erase_if(list, [](const auto& w) { return w.startTime == w.endTime; });
          if (auto r = websites().SyncBlocked(list); !r) expected(r.error());
          break;
        }
        default:
          if (auto r = websites().ListBlocked(); !r) expected(r.error());
      }
    }
  };
  std::thread reader([&] {
#ifdef _WIN32
    // On Windows a reader that holds the hosts file open makes its replacement fail (a refusal
    // that leads to the administrator prompt), so only the operations themselves run there.
    return;
#endif
    while (!done) {
      // Windows may refuse to open a file while it is being replaced; what is read must be whole.
      auto read = common::ReadStoreFile(hostsPath());
      // A file that cannot be opened or is not there says nothing about wholeness, so the reader
      // tries again.
      if (!read || !read->has_value()) continue;
      const std::string& content = **read;
      // Whole means the user's text alone, or that text followed by a section closed with its end
      // marker. A file caught halfway through a write would lack one or the other.
      if (!content.starts_with(kUserHosts) ||
          (content != kUserHosts && !content.ends_with("# hushgate-end\n"))) {
        ADD_FAILURE() << "hosts file not whole: " << content;
        ++unexpected;
      }
    }
  });
  std::vector<std::thread> workers;
  for (unsigned seed = 1; seed <= 4; ++seed) workers.emplace_back(worker, seed);
  // The order matters: the reader loops until done is set, so joining it first would wait forever,
  // and setting done before the workers end would leave their last writes unwatched.
  for (auto& w : workers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(unexpected, 0);
  // After all the interleaved changes the store still has to parse, and the clear still has to
  // work on it.
  EXPECT_TRUE(websites().ListBlocked());
  EXPECT_TRUE(websites().ClearAllForTesting());
}

}  // namespace
}  // namespace hushgate::website
