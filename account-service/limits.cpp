/*
 * Limits sign-in attempts with three in-memory tables of timestamps, keyed by account and address
 * together, by address, and by account. Reserve checks all the tables and then records the attempt
 * in each one that has a limit. The caller hands the returned Attempt back to Succeeded or
 * Withdraw, which use its moment to find the entries to remove; if it does neither, the attempt
 * stays counted as a failure until its window passes. One mutex guards the tables.
 */
#include "account-service/limits.hpp"

#include <algorithm>

#include "api/common/text.hpp"

namespace hushgate::account {

std::string AccountAndAddress(const AttemptLimiter::Attempt& attempt) {
  // Addresses hold no tab, so the last one splits the key again.
  return attempt.account + "\t" + attempt.address;
}

SignInLimiter::SignInLimiter(SignInLimits limits, common::Clock clock)
    : clock_(std::move(clock)),
      byAccountAndAddress_{
          .limit = limits.perAccountAndAddress, .window = limits.window, .keys = {}},
      byAddress_{.limit = limits.perAddress, .window = limits.window, .keys = {}},
      byAccount_{.limit = limits.perAccount, .window = limits.accountWindow, .keys = {}} {}

// Returns nothing when the key has room. Expired moments are dropped on the way, so the caller
// must hold mutex_ even though this looks like a query.
std::optional<std::chrono::seconds> SignInLimiter::Wait(Table& table, std::string_view key,
                                                        common::Moment now) {
  if (table.limit <= 0) return std::nullopt;
  auto found = table.keys.find(key);
  if (found == table.keys.end()) return std::nullopt;
  Failures& failures = found->second;
  // A moment stops counting exactly when the window ends: with 900 seconds, one at 100 is gone at
  // 1000.
  std::erase_if(failures, [&](common::Moment at) { return at + table.window <= now; });
  if (failures.empty()) {
    table.keys.erase(found);
    return std::nullopt;
  }
  if (static_cast<int>(failures.size()) < table.limit) return std::nullopt;
  // Free again when the oldest counted failure leaves the window; rounded up to whole seconds.
  const auto left = failures.front() + table.window - now;
  // What is left is above zero, as expired moments are already erased, so the wait is at least one
  // second; 0.2 seconds becomes 1.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

// Removes one entry equal to the moment; attempts sharing a moment are interchangeable. A key that
// is already gone is no error, and an emptied key is dropped.
void SignInLimiter::Forget(Table& table, std::string_view key, common::Moment at) {
  auto found = table.keys.find(key);
  if (found == table.keys.end()) return;
  if (auto moment = std::ranges::find(found->second, at); moment != found->second.end()) {
    found->second.erase(moment);
  }
  if (found->second.empty()) table.keys.erase(found);
}

common::Expected<AttemptLimiter::Reservation> SignInLimiter::Reserve(std::string_view account,
                                                                     std::string_view address) {
  Attempt attempt{
      .account = common::ToLowerAscii(account), .address = std::string(address), .at = clock_()};
  const std::string pair = AccountAndAddress(attempt);
  // The keys are views into pair and attempt, so attempt may be moved from only after the last use
  // of counts.
  const std::pair<Table*, std::string_view> counts[] = {{&byAccountAndAddress_, pair},
                                                        {&byAddress_, attempt.address},
                                                        {&byAccount_, attempt.account}};
  // Held across both loops, so no other attempt can take the last place between check and count.
  std::lock_guard lock(mutex_);
  std::optional<std::chrono::seconds> wait;
  for (const auto& [table, key] : counts) {
    if (const auto left = Wait(*table, key, attempt.at))
      wait = std::max(wait.value_or(*left), *left);
  }
  // A refused attempt is recorded nowhere, so retrying too early does not lengthen the wait. The
  // wait is the longest of the three, and it travels as a successful outer result.
  if (wait) return Reservation(std::unexpected(*wait));
  for (const auto& [table, key] : counts) {
    if (table->limit <= 0) continue;
    auto found = table->keys.find(key);
    if (found == table->keys.end()) found = table->keys.emplace(key, Failures{}).first;
    found->second.push_back(attempt.at);
  }
  return Reservation(std::move(attempt));
}

common::Status SignInLimiter::Succeeded(const Attempt& attempt) {
  std::lock_guard lock(mutex_);
  // Clears the pair's whole count, but the two wider tables lose just this attempt, so failures on
  // other accounts or from other addresses still count.
  byAccountAndAddress_.keys.erase(AccountAndAddress(attempt));
  Forget(byAddress_, attempt.address, attempt.at);
  Forget(byAccount_, attempt.account, attempt.at);
  return {};
}

// Takes back this one attempt from each table and leaves earlier failures in place, unlike
// Succeeded.
common::Status SignInLimiter::Withdraw(const Attempt& attempt) {
  std::lock_guard lock(mutex_);
  Forget(byAccountAndAddress_, AccountAndAddress(attempt), attempt.at);
  Forget(byAddress_, attempt.address, attempt.at);
  Forget(byAccount_, attempt.account, attempt.at);
  return {};
}

common::Status SignInLimiter::Prune() {
  const common::Moment now = clock_();
  std::lock_guard lock(mutex_);
  for (Table* table : {&byAccountAndAddress_, &byAddress_, &byAccount_}) {
    std::erase_if(table->keys, [&](const auto& entry) {
      // Judges a key by the moment added last; older expired moments under a key that stays are
      // left for Wait to drop.
      return entry.second.empty() || entry.second.back() + table->window <= now;
    });
  }
  return {};
}

std::size_t SignInLimiter::Keys() {
  std::lock_guard lock(mutex_);
  return byAccountAndAddress_.keys.size() + byAddress_.keys.size() + byAccount_.keys.size();
}

}  // namespace hushgate::account
