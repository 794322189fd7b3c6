#pragma once

#include <chrono>
#include <deque>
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

// Counts failed sign-ins per account and per client address over a sliding window, so that a
// password cannot be guessed at speed. A successful sign-in clears its account's count.
class SignInLimiter {
 public:
  SignInLimiter(SignInLimits limits, common::Clock clock);

  // How long the caller has to wait, or nothing when an attempt may go ahead.
  std::optional<std::chrono::seconds> RetryAfter(std::string_view account,
                                                 std::string_view address);
  void RecordFailure(std::string_view account, std::string_view address);
  void RecordSuccess(std::string_view account);

 private:
  using Failures = std::deque<common::Moment>;
  std::optional<std::chrono::seconds> Wait(std::map<std::string, Failures, std::less<>>& table,
                                           std::string_view key, int limit, common::Moment now);

  SignInLimits limits_;
  common::Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Failures, std::less<>> byAccount_;
  std::map<std::string, Failures, std::less<>> byAddress_;
};

}  // namespace hushgate::account
