#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account-service/store.hpp"
#include "api/common/clock.hpp"

namespace hushgate::account {

// How much work an Argon2id password hash costs. Interactive is the product's; Minimal exists so
// that tests which create many accounts do not spend their time hashing.
enum class PasswordCost { Interactive, Minimal };

// Prepares libsodium; false when the platform offers it no random source.
bool InitCrypto();

// An Argon2id hash in the self-describing text form, salt and parameters included.
Expected<std::string> HashPassword(std::string_view password, PasswordCost cost);
bool VerifyPassword(std::string_view hash, std::string_view password);

// A fresh 256-bit bearer token (URL-safe base64, 43 characters) and the hash that is stored.
struct IssuedToken {
  std::string token;
  TokenHash hash;
};
IssuedToken NewToken();
TokenHash HashToken(std::string_view token);

struct SignInLimits {
  int perAccount = 5;   // failed attempts on one e-mail address
  int perAddress = 50;  // failed attempts from one client address, whatever the account
  std::chrono::seconds window{15 * 60};
};

// Counts attempts per account and per client address over a sliding window, so that a password
// cannot be guessed at speed. An attempt is counted as failed before it is made, so that
// attempts made at the same moment cannot pass the limit together; a successful one then no
// longer counts and clears its account's count. A limit of 0 counts nothing.
class SignInLimiter {
 public:
  SignInLimiter(SignInLimits limits, common::Clock clock);

  struct Attempt {
    std::string account;
    std::string address;
    common::Moment at;
  };

  // The attempt, counted; or how long the caller has to wait when a limit is reached.
  std::expected<Attempt, std::chrono::seconds> Reserve(std::string_view account,
                                                       std::string_view address);
  void Succeeded(const Attempt& attempt);
  // The attempt was not made after all.
  void Withdraw(const Attempt& attempt);

 private:
  using Failures = std::deque<common::Moment>;
  using Table = std::map<std::string, Failures, std::less<>>;
  std::optional<std::chrono::seconds> Wait(Table& table, std::string_view key, int limit,
                                           common::Moment now);
  static void Forget(Table& table, std::string_view key, common::Moment at);

  SignInLimits limits_;
  common::Clock clock_;
  std::mutex mutex_;
  Table byAccount_;
  Table byAddress_;
};

}  // namespace hushgate::account
