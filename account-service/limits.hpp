#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/common/clock.hpp"
#include "api/common/error.hpp"

namespace hushgate::account {

struct SignInLimits {
  int perAccount = 5;   // failed attempts on one e-mail address
  int perAddress = 50;  // failed attempts from one client address, whatever the account
  std::chrono::seconds window{15 * 60};
};

// Counts attempts per account and per client address over a sliding window, so that a password
// cannot be guessed at speed. An attempt is counted as failed before it is made, so that
// attempts made at the same moment cannot pass the limit together; a successful one then no
// longer counts and clears its account's count. A limit of 0 counts nothing.
class AttemptLimiter {
 public:
  struct Attempt {
    std::string account;  // in lower case
    std::string address;
    common::Moment at;
  };
  // The attempt, counted; or how long the caller has to wait when a limit is reached.
  using Reservation = std::expected<Attempt, std::chrono::seconds>;

  virtual ~AttemptLimiter() = default;
  virtual common::Expected<Reservation> Reserve(std::string_view account,
                                                std::string_view address) = 0;
  virtual common::Status Succeeded(const Attempt& attempt) = 0;
  // The attempt was not made after all.
  virtual common::Status Withdraw(const Attempt& attempt) = 0;
};

// The counts of one process, kept in memory.
class SignInLimiter : public AttemptLimiter {
 public:
  SignInLimiter(SignInLimits limits, common::Clock clock);

  common::Expected<Reservation> Reserve(std::string_view account,
                                        std::string_view address) override;
  common::Status Succeeded(const Attempt& attempt) override;
  common::Status Withdraw(const Attempt& attempt) override;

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
