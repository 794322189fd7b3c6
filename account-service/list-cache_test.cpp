/*
 * Checks the cache without a database, through the same Take, read, Keep sequence a request would
 * use. One test puts each kind of change before and after Keep and then checks what must survive
 * or vanish; the other pushes sessions and list bytes past small limits. Time is passed in as a
 * number, so no test has to wait.
 */
#include "account-service/list-cache.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace hushgate::account {
namespace {

constexpr UnixSeconds kNow = 1'000'000;
constexpr UnixSeconds kEnd = kNow + 3600;

TokenHash Token(unsigned char seed) {
  TokenHash token{};
  token.fill(seed);
  return token;
}

ListCache::List ListOf(std::int64_t userId, std::string json = "[]") {
  return {.userId = userId, .version = 1, .json = std::make_shared<const std::string>(json)};
}

// Fills the cache as a request does: a ticket, then what it read.
void Fill(
    ListCache& cache, unsigned char token, std::int64_t userId,
    const std::function<void()>& meanwhile = [] {}) {
  const auto ticket = cache.Take();
  meanwhile();
  cache.Keep(ticket, BlockKind::Website, Token(token), kEnd, ListOf(userId));
}

bool Found(ListCache& cache, unsigned char token, UnixSeconds now = kNow) {
  return cache.Find(BlockKind::Website, Token(token), now).has_value();
}

// What was read before a change may no longer hold and is not kept; what a change concerns is
// forgotten; nothing is kept or found while changes could go unheard.
TEST(ListCacheTest, NeverGivesWhatAChangeMayHaveOvertaken) {
  struct Case {
    const char* name;
    std::function<void(ListCache&)> change;
  };
  const std::vector<Case> cases{
      {"its list changed", [](ListCache& c) { c.ListChanged(BlockKind::Website, 7); }},
      {"its session ended", [](ListCache& c) { c.SessionChanged(Token(1)); }},
      {"every session of its user ended", [](ListCache& c) { c.SessionsOfUserEnded(7); }},
      {"changes went unheard for a while",
       [](ListCache& c) {
         // Following is on again when Keep runs, so only the raised generation can refuse the
         // older ticket.
         c.Following(false);
         c.Following(true);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ListCache cache({});
    cache.Following(true);
    // The change lands between the ticket and Keep; the second Fill below has no such gap and must
    // succeed.
    Fill(cache, 1, 7, [&] { test.change(cache); });
    EXPECT_FALSE(Found(cache, 1)) << "kept what was read before the change";
    Fill(cache, 1, 7);
    ASSERT_TRUE(Found(cache, 1));
    test.change(cache);
    EXPECT_FALSE(Found(cache, 1)) << "still gives it after the change";
  }

  ListCache cache({});
  cache.Following(true);
  Fill(cache, 1, 7);
  Fill(cache, 2, 8);
  // User 7's website list has key 14 (7 * 2). These two changes concern keys 15 and 18, so it must
  // stay.
  cache.ListChanged(BlockKind::Software, 7);
  cache.ListChanged(BlockKind::Website, 9);
  EXPECT_TRUE(Found(cache, 1)) << "forgot a list no change concerned";
  // A session ends at its end time, not a second later: expiresAt <= now holds when both are kEnd.
  EXPECT_FALSE(Found(cache, 1, kEnd)) << "gave the list of an ended session";
  cache.Following(false);
  EXPECT_FALSE(Found(cache, 2));
  // Both the ticket and Keep fall while following is off, so Keep returns without storing
  // anything.
  Fill(cache, 2, 8);
  cache.Following(true);
  EXPECT_FALSE(Found(cache, 2)) << "kept a list while changes went unheard";
}

TEST(ListCacheTest, StaysWithinItsLimits) {
  auto allFound = [](ListCache& cache, int count) {
    bool all = true;
    for (int token = 1; token <= count; ++token) {
      all = all && Found(cache, static_cast<unsigned char>(token));
    }
    return all;
  };
  ListCache sessions({.sessions = 2, .listBytes = 1 << 20});
  sessions.Following(true);
  // The third Keep finds two sessions, the limit, and clears them before adding its own, so only
  // token 3 is left. The byte limit is too large to matter here.
  for (unsigned char token = 1; token <= 3; ++token) Fill(sessions, token, token);
  EXPECT_TRUE(Found(sessions, 3));
  EXPECT_FALSE(allFound(sessions, 3)) << "holds more sessions than its limit";

  // Room for three empty lists ("[]"), each with what its entry takes besides its text.
  ListCache lists({.sessions = 100, .listBytes = 3 * (2 + 128)});
  lists.Following(true);
  // Each list costs 130 bytes, so three fill the 390 exactly. The fourth would make 520, so the
  // map is emptied and holds that one alone.
  for (unsigned char token = 1; token <= 4; ++token) Fill(lists, token, token);
  EXPECT_TRUE(Found(lists, 4));
  EXPECT_FALSE(allFound(lists, 4)) << "holds more lists than its limit";
  const auto ticket = lists.Take();
  // The text alone is 390 bytes and costs 518 with the overhead. The session of token 5 is stored,
  // but its list is not.
  lists.Keep(ticket, BlockKind::Website, Token(5), kEnd, ListOf(5, std::string(3 * 130, ' ')));
  EXPECT_FALSE(Found(lists, 5)) << "kept a list larger than all it may hold";
}

}  // namespace
}  // namespace hushgate::account
