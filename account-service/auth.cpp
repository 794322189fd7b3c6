#include "account-service/auth.hpp"

#include <sodium.h>

#include <algorithm>

#include "api/common/text.hpp"

namespace hushgate::account {

bool InitCrypto() { return sodium_init() >= 0; }

Expected<std::string> HashPassword(std::string_view password, PasswordCost cost) {
  const bool interactive = cost == PasswordCost::Interactive;
  const auto ops = interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN;
  const auto memory = interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), ops, memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return common::Fail("hash password: out of memory");
  }
  return std::string(hash);
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
  // libsodium wants a terminated string of at most crypto_pwhash_STRBYTES bytes.
  const std::string stored(hash);
  if (stored.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

IssuedToken NewToken() {
  unsigned char random[32];
  randombytes_buf(random, sizeof random);
  char text[sodium_base64_ENCODED_LEN(sizeof random, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, random, sizeof random,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(random, sizeof random);
  IssuedToken issued{.token = text, .hash = {}};
  issued.hash = HashToken(issued.token);
  return issued;
}

TokenHash HashToken(std::string_view token) {
  TokenHash hash;
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size());
  return hash;
}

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

std::expected<SignInLimiter::Attempt, std::chrono::seconds> SignInLimiter::Reserve(
    std::string_view account, std::string_view address) {
  Attempt attempt{
      .account = common::ToLowerAscii(account), .address = std::string(address), .at = clock_()};
  std::lock_guard lock(mutex_);
  const auto accountWait = Wait(byAccount_, attempt.account, limits_.perAccount, attempt.at);
  const auto addressWait = Wait(byAddress_, attempt.address, limits_.perAddress, attempt.at);
  if (accountWait || addressWait) {
    return std::unexpected(std::max(accountWait.value_or(std::chrono::seconds(0)),
                                    addressWait.value_or(std::chrono::seconds(0))));
  }
  if (limits_.perAccount > 0) byAccount_[attempt.account].push_back(attempt.at);
  if (limits_.perAddress > 0) {
    auto found = byAddress_.find(attempt.address);
    if (found == byAddress_.end()) found = byAddress_.emplace(attempt.address, Failures{}).first;
    found->second.push_back(attempt.at);
  }
  return attempt;
}

void SignInLimiter::Succeeded(const Attempt& attempt) {
  std::lock_guard lock(mutex_);
  byAccount_.erase(attempt.account);
  Forget(byAddress_, attempt.address, attempt.at);
}

void SignInLimiter::Withdraw(const Attempt& attempt) {
  std::lock_guard lock(mutex_);
  Forget(byAccount_, attempt.account, attempt.at);
  Forget(byAddress_, attempt.address, attempt.at);
}

}  // namespace hushgate::account
