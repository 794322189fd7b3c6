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
    limiter = NewLimiter({.perAccount = 3, .perAddress = 5, .window = 60s});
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

TEST_F(SignInLimiterTest, AccountIsHeldAfterItsLimitUntilTheOldestFailureLeavesTheWindow) {
  Fail(2, "ann@example.com", "10.0.0.1");
  EXPECT_FALSE(RetryAfter("ann@example.com", "10.0.0.1"));
  now += 20s;
  Fail(1, "ANN@example.com", "10.0.0.2");  // letter case and address do not matter
  EXPECT_EQ(RetryAfter("ann@example.com", "10.0.0.3"), 40s);
  EXPECT_FALSE(RetryAfter("bob@example.com", "10.0.0.3"));
  now += 39s;
  EXPECT_EQ(RetryAfter("ann@example.com", "10.0.0.3"), 1s);
  now += 1s;
  EXPECT_FALSE(RetryAfter("ann@example.com", "10.0.0.3"));
}

TEST_F(SignInLimiterTest, AddressIsHeldWhateverAccountsItTries) {
  for (int i = 0; i < 5; ++i) Fail(1, "user" + std::to_string(i) + "@example.com", "10.0.0.1");
  EXPECT_EQ(RetryAfter("new@example.com", "10.0.0.1"), 60s);
  EXPECT_FALSE(RetryAfter("new@example.com", "10.0.0.2"));
}

TEST_F(SignInLimiterTest, SuccessClearsTheAccountButNotTheAddressesEarlierFailures) {
  Fail(2, "ann@example.com", "10.0.0.1");
  auto success = Reserve(*limiter, "Ann@Example.com", "10.0.0.1");
  ASSERT_TRUE(success);
  EXPECT_TRUE(limiter->Succeeded(*success));
  Fail(2, "ann@example.com", "10.0.0.1");
  EXPECT_FALSE(RetryAfter("ann@example.com", "10.0.0.2"));
  Fail(1, "bob@example.com", "10.0.0.1");
  EXPECT_TRUE(RetryAfter("carol@example.com", "10.0.0.1"));
}

TEST_F(SignInLimiterTest, AZeroLimitCountsNothing) {
  const auto perAddressOnly = NewLimiter({.perAccount = 0, .perAddress = 2, .window = 60s});
  EXPECT_TRUE(Reserve(*perAddressOnly, "", "10.0.0.1"));
  EXPECT_TRUE(Reserve(*perAddressOnly, "", "10.0.0.1"));
  const auto held = Reserve(*perAddressOnly, "", "10.0.0.1");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), 60s);
  EXPECT_TRUE(Reserve(*perAddressOnly, "", "10.0.0.2"));
}

}  // namespace
}  // namespace hushgate::account
