#include "account-service/limits.hpp"

#include <algorithm>

#include "api/common/text.hpp"

namespace hushgate::account {

SignInLimiter::SignInLimiter(SignInLimits limits, common::Clock clock)
    : limits_(limits), clock_(std::move(clock)) {}

std::optional<std::chrono::seconds> SignInLimiter::Wait(Table& table, std::string_view key,
                                                        int limit, common::Moment now) {
  if (limit <= 0) return std::nullopt;
  auto found = table.find(key);
  if (found == table.end()) return std::nullopt;
  Failures& failures = found->second;
  while (!failures.empty() && failures.front() + limits_.window <= now) failures.pop_front();
  if (failures.empty()) {
    table.erase(found);
    return std::nullopt;
  }
  if (static_cast<int>(failures.size()) < limit) return std::nullopt;
  // Free again when the oldest counted failure leaves the window; rounded up to whole seconds.
  const auto left = failures.front() + limits_.window - now;
  return std::chrono::ceil<std::chrono::seconds>(left);
}

void SignInLimiter::Forget(Table& table, std::string_view key, common::Moment at) {
  auto found = table.find(key);
  if (found == table.end()) return;
  if (auto moment = std::ranges::find(found->second, at); moment != found->second.end()) {
    found->second.erase(moment);
  }
  if (found->second.empty()) table.erase(found);
}

common::Expected<AttemptLimiter::Reservation> SignInLimiter::Reserve(std::string_view account,
                                                                     std::string_view address) {
  Attempt attempt{
      .account = common::ToLowerAscii(account), .address = std::string(address), .at = clock_()};
  std::lock_guard lock(mutex_);
  const auto accountWait = Wait(byAccount_, attempt.account, limits_.perAccount, attempt.at);
  const auto addressWait = Wait(byAddress_, attempt.address, limits_.perAddress, attempt.at);
  if (accountWait || addressWait) {
    return Reservation(std::unexpected(std::max(accountWait.value_or(std::chrono::seconds(0)),
                                                addressWait.value_or(std::chrono::seconds(0)))));
  }
  if (limits_.perAccount > 0) byAccount_[attempt.account].push_back(attempt.at);
  if (limits_.perAddress > 0) {
    auto found = byAddress_.find(attempt.address);
    if (found == byAddress_.end()) found = byAddress_.emplace(attempt.address, Failures{}).first;
    found->second.push_back(attempt.at);
  }
  return Reservation(std::move(attempt));
}

common::Status SignInLimiter::Succeeded(const Attempt& attempt) {
  std::lock_guard lock(mutex_);
  byAccount_.erase(attempt.account);
  Forget(byAddress_, attempt.address, attempt.at);
  return {};
}

common::Status SignInLimiter::Withdraw(const Attempt& attempt) {
  std::lock_guard lock(mutex_);
  Forget(byAccount_, attempt.account, attempt.at);
  Forget(byAddress_, attempt.address, attempt.at);
  return {};
}

}  // namespace hushgate::account
