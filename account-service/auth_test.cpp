/*
 * Checks password hashing and token creation against real libsodium, with the Minimal cost to stay
 * quick. Each test calls InitCrypto itself, so either can run alone or after the other.
 */
#include "account-service/auth.hpp"

#include <gtest/gtest.h>

#include <set>

namespace hushgate::account {
namespace {

TEST(Passwords, HashIsSaltedArgon2idAndVerifies) {
  ASSERT_TRUE(InitCrypto());
  const auto first = HashPassword("correct horse", PasswordCost::Minimal);
  const auto second = HashPassword("correct horse", PasswordCost::Minimal);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->starts_with("$argon2id$"));
  // Equal passwords must give different texts, because each hash draws its own random salt.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->find("correct horse"), std::string::npos);
  EXPECT_TRUE(VerifyPassword(*first, "correct horse"));
  // The trailing space counts: passwords are compared exactly, without trimming.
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
  // The set drops duplicates, so a single repeated token would leave fewer than 100 entries.
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_NE(HashToken("a"), HashToken("b"));
}

}  // namespace
}  // namespace hushgate::account
