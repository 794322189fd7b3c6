#include "account-service/limits.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "account-service/store.hpp"
#include "account-service/test-database.hpp"

namespace hushgate::account {
namespace {

using namespace std::chrono_literals;

// The limiter of the store under test: in memory for a SQLite file, in the database for
// PostgreSQL.
class SignInLimiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("hushgate-limits-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
    auto store = Store::Open(testing::FreshDatabase(folder_));
    ASSERT_TRUE(store) << store.error().message();
    store_ = std::move(*store);
    limiter = NewLimiter({.perAccountAndAddress = 3,
                          .perAddress = 5,
                          .window = 60s,
                          .perAccount = 8,
                          .accountWindow = 600s});
  }
  void TearDown() override {
    limiter.reset();
    store_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::unique_ptr<AttemptLimiter> NewLimiter(SignInLimits limits) {
    return store_->Limiter("sign-in-" + std::to_string(++limiters_), limits,
                           [this] { return now; });
  }

  AttemptLimiter::Reservation Reserve(AttemptLimiter& counts, const std::string& account,
                                      const std::string& address) {
    auto reserved = counts.Reserve(account, address);
    EXPECT_TRUE(reserved) << reserved.error().message();
    return reserved ? *reserved : std::unexpected(std::chrono::seconds(-1));
  }

  void Fail(int times, const std::string& account, const std::string& address) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(Reserve(*limiter, account, address));
  }

  // How long an attempt would have to wait, without counting one.
  std::optional<std::chrono::seconds> RetryAfter(const std::string& account,
                                                 const std::string& address) {
    auto attempt = Reserve(*limiter, account, address);
    if (!attempt) return attempt.error();
    EXPECT_TRUE(limiter->Withdraw(*attempt));
    return std::nullopt;
  }

  common::Moment now = common::SystemNow();
  std::unique_ptr<AttemptLimiter> limiter;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<Store> store_;
  int limiters_ = 0;
};

TEST_F(SignInLimiterTest, AccountIsHeldAtOneAddressUntilTheOldestFailureLeavesTheWindow) {
  Fail(2, "ann@example.com", "10.0.0.1");
  EXPECT_FALSE(RetryAfter("ann@example.com", "10.0.0.1"));
  now += 20s;
  Fail(1, "ANN@example.com", "10.0.0.1");  // letter case does not matter
  EXPECT_EQ(RetryAfter("ann@example.com", "10.0.0.1"), 40s);
  // Someone else's failures hold nobody else: the owner elsewhere, nor others here.
  EXPECT_FALSE(RetryAfter("ann@example.com", "10.0.0.2"));
  EXPECT_FALSE(RetryAfter("bob@example.com", "10.0.0.1"));
  now += 39s;
  EXPECT_EQ(RetryAfter("ann@example.com", "10.0.0.1"), 1s);
  now += 1s;
  EXPECT_FALSE(RetryAfter("ann@example.com", "10.0.0.1"));
}

TEST_F(SignInLimiterTest, AddressIsHeldWhateverAccountsItTries) {
  for (int i = 0; i < 5; ++i) Fail(1, "user" + std::to_string(i) + "@example.com", "10.0.0.1");
  EXPECT_EQ(RetryAfter("new@example.com", "10.0.0.1"), 60s);
  EXPECT_FALSE(RetryAfter("new@example.com", "10.0.0.2"));
}

// Guessing spread over many addresses meets the account's own ceiling, counted over its longer
// window.
TEST_F(SignInLimiterTest, AccountIsHeldEverywhereAtItsCeiling) {
  for (int i = 0; i < 4; ++i) Fail(2, "ann@example.com", "10.0.1." + std::to_string(i));
  EXPECT_EQ(RetryAfter("ann@example.com", "10.0.2.1"), 600s);
  EXPECT_FALSE(RetryAfter("bob@example.com", "10.0.2.1"));
  now += 61s;  // the addresses' own counts are gone, the account's is not
  EXPECT_EQ(RetryAfter("ann@example.com", "10.0.1.0"), 539s);
}

TEST_F(SignInLimiterTest, SuccessClearsTheAccountAtItsAddressOnly) {
  Fail(2, "ann@example.com", "10.0.0.1");
  auto success = Reserve(*limiter, "Ann@Example.com", "10.0.0.1");
  ASSERT_TRUE(success);
  EXPECT_TRUE(limiter->Succeeded(*success));
  Fail(2, "ann@example.com", "10.0.0.1");
  EXPECT_FALSE(RetryAfter("ann@example.com", "10.0.0.1"));
  Fail(1, "bob@example.com", "10.0.0.1");  // the address's count went on
  EXPECT_TRUE(RetryAfter("carol@example.com", "10.0.0.1"));
}

TEST_F(SignInLimiterTest, AZeroLimitCountsNothing) {
  const auto perAddressOnly =
      NewLimiter({.perAccountAndAddress = 0, .perAddress = 2, .window = 60s, .perAccount = 0});
  EXPECT_TRUE(Reserve(*perAddressOnly, "", "10.0.0.1"));
  EXPECT_TRUE(Reserve(*perAddressOnly, "", "10.0.0.1"));
  const auto held = Reserve(*perAddressOnly, "", "10.0.0.1");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), 60s);
  EXPECT_TRUE(Reserve(*perAddressOnly, "", "10.0.0.2"));
}

// Addresses sprayed at the limits take room only until their attempts leave the window: the
// counts are pruned on a timer, not only when the same address comes again.
TEST(SignInLimiterPruneTest, SprayedAddressesAreForgotten) {
  common::Moment now = common::SystemNow();
  SignInLimiter limiter(
      {.perAccountAndAddress = 5, .perAddress = 50, .window = 60s, .perAccount = 0},
      [&now] { return now; });
  constexpr int kAddresses = 100'000;
  for (int i = 0; i < kAddresses; ++i) {
    const std::string address = "10." + std::to_string(i >> 16) + "." +
                                std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255);
    ASSERT_TRUE(limiter.Reserve("", address));
  }
  EXPECT_EQ(limiter.Keys(), 2u * kAddresses);
  now += 30s;
  ASSERT_TRUE(limiter.Prune());
  EXPECT_EQ(limiter.Keys(), 2u * kAddresses);
  now += 30s;
  ASSERT_TRUE(limiter.Prune());
  EXPECT_EQ(limiter.Keys(), 0u);
}

}  // namespace
}  // namespace hushgate::account
