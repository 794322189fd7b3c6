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
         c.Following(false);
         c.Following(true);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ListCache cache({});
    cache.Following(true);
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
  cache.ListChanged(BlockKind::Software, 7);
  cache.ListChanged(BlockKind::Website, 9);
  EXPECT_TRUE(Found(cache, 1)) << "forgot a list no change concerned";
  EXPECT_FALSE(Found(cache, 1, kEnd)) << "gave the list of an ended session";
  cache.Following(false);
  EXPECT_FALSE(Found(cache, 2));
  Fill(cache, 2, 8);
  cache.Following(true);
  EXPECT_FALSE(Found(cache, 2)) << "kept a list while changes went unheard";
}

TEST(ListCacheTest, StaysWithinItsLimits) {
  ListCache cache({.sessions = 2, .listBytes = 10});
  cache.Following(true);
  for (unsigned char token = 1; token <= 3; ++token) Fill(cache, token, token);
  EXPECT_TRUE(Found(cache, 3));
  EXPECT_FALSE(Found(cache, 1) && Found(cache, 2)) << "holds more sessions than its limit";

  const auto ticket = cache.Take();
  cache.Keep(ticket, BlockKind::Website, Token(4), kEnd, ListOf(4, std::string(11, ' ')));
  EXPECT_FALSE(Found(cache, 4)) << "kept a list larger than all it may hold";
}

}  // namespace
}  // namespace hushgate::account
