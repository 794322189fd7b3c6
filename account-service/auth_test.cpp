#include "account-service/auth.hpp"

#include <gtest/gtest.h>

#include <set>

namespace hushgate::account {
namespace {

using namespace std::chrono_literals;

TEST(Passwords, HashIsSaltedArgon2idAndVerifies) {
  ASSERT_TRUE(InitCrypto());
  const auto first = HashPassword("correct horse", PasswordCost::Minimal);
  const auto second = HashPassword("correct horse", PasswordCost::Minimal);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->starts_with("$argon2id$"));
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->find("correct horse"), std::string::npos);
  EXPECT_TRUE(VerifyPassword(*first, "correct horse"));
  EXPECT_FALSE(VerifyPassword(*first, "correct horse "));
  EXPECT_FALSE(VerifyPassword(*first, ""));
  EXPECT_FALSE(VerifyPassword("not a hash", "correct horse"));
}

TEST(Tokens, AreRandom256BitValuesKeptOnlyAsHashes) {
  ASSERT_TRUE(InitCrypto());
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const IssuedToken issued = NewToken();
    EXPECT_EQ(issued.token.size(), 43u);  // 32 bytes in unpadded base64
    EXPECT_EQ(issued.token.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(issued.hash, HashToken(issued.token));
    seen.insert(issued.token);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_NE(HashToken("a"), HashToken("b"));
}

class SignInLimiterTest : public ::testing::Test {
 protected:
  common::Moment now = common::SystemNow();
  SignInLimiter limiter{SignInLimits{.perAccount = 3, .perAddress = 5, .window = 60s},
                        [this] { return now; }};

  void Fail(int times, const std::string& account, const std::string& address) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(limiter.Reserve(account, address));
  }

  // How long an attempt would have to wait, without counting one.
  std::optional<std::chrono::seconds> RetryAfter(const std::string& account,
                                                 const std::string& address) {
    auto attempt = limiter.Reserve(account, address);
    if (!attempt) return attempt.error();
    limiter.Withdraw(*attempt);
    return std::nullopt;
  }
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
  auto success = limiter.Reserve("Ann@Example.com", "10.0.0.1");
  ASSERT_TRUE(success);
  limiter.Succeeded(*success);
  Fail(2, "ann@example.com", "10.0.0.1");
  EXPECT_FALSE(RetryAfter("ann@example.com", "10.0.0.2"));
  Fail(1, "bob@example.com", "10.0.0.1");
  EXPECT_TRUE(RetryAfter("carol@example.com", "10.0.0.1"));
}

TEST_F(SignInLimiterTest, AZeroLimitCountsNothing) {
  SignInLimiter perAddressOnly{SignInLimits{.perAccount = 0, .perAddress = 2, .window = 60s},
                               [this] { return now; }};
  EXPECT_TRUE(perAddressOnly.Reserve("", "10.0.0.1"));
  EXPECT_TRUE(perAddressOnly.Reserve("", "10.0.0.1"));
  const auto held = perAddressOnly.Reserve("", "10.0.0.1");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), 60s);
  EXPECT_TRUE(perAddressOnly.Reserve("", "10.0.0.2"));
}

}  // namespace
}  // namespace hushgate::account
