#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/clock.hpp"
#include "api/common/error.hpp"

namespace hushgate::account {

struct SignInLimits {
  // Failed attempts on one account from one client address: a person's own typos. Nobody else
  // can use these up, so nobody can lock a person out.
  int perAccountAndAddress = 5;
  // Failed attempts from one client address, whatever the account.
  int perAddress = 50;
  std::chrono::seconds window{15 * 60};
  // Failed attempts on one account from all addresses together: far above anyone's typos, it
  // holds guessing spread over many addresses.
  int perAccount = 100;
  std::chrono::seconds accountWindow{60 * 60};
};

// Counts attempts per (account, client address), per client address and per account over
// sliding windows, so that a password cannot be guessed at speed. An attempt is counted as failed
// before it is made, so that attempts made at the same moment cannot pass the limit together; a
// successful one then no longer counts and clears the count of its account from its address. A
// limit of 0 counts nothing.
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
  // Forgets the attempts that have left their windows; the service calls it on a timer, so that
  // the counts of addresses that never come back take no room.
  virtual common::Status Prune() = 0;
};

// The key of an account's count from one address.
std::string AccountAndAddress(const AttemptLimiter::Attempt& attempt);

// The counts of one process, kept in memory.
class SignInLimiter : public AttemptLimiter {
 public:
  SignInLimiter(SignInLimits limits, common::Clock clock);

  common::Expected<Reservation> Reserve(std::string_view account,
                                        std::string_view address) override;
  common::Status Succeeded(const Attempt& attempt) override;
  common::Status Withdraw(const Attempt& attempt) override;
  common::Status Prune() override;
  // The keys counted now, of all three kinds.
  std::size_t Keys();

 private:
  // A few moments at most (no more than the limit): a vector is the smallest container for them.
  using Failures = std::vector<common::Moment>;
  // One kind of count: the failures of each key within the window.
  struct Table {
    int limit;
    std::chrono::seconds window;
    std::map<std::string, Failures, std::less<>> keys;
  };
  std::optional<std::chrono::seconds> Wait(Table& table, std::string_view key, common::Moment now);
  static void Forget(Table& table, std::string_view key, common::Moment at);

  common::Clock clock_;
  std::mutex mutex_;
  Table byAccountAndAddress_;
  Table byAddress_;
  Table byAccount_;
};

}  // namespace hushgate::account
