#include "account-service/store.hpp"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "account-service/postgres-store.hpp"
#include "account-service/sqlite-store.hpp"
#include "api/common/text.hpp"

namespace hushgate::account {

std::shared_ptr<void> Store::Watch(ChangeListener& listener) {
  bool first = false;
  {
    std::lock_guard lock(listenersMutex_);
    listeners_.push_back(&listener);
    listener.Following(following_);
    first = !std::exchange(watching_, true);
  }
  if (first) StartWatching();
  return std::shared_ptr<void>(&listener, [this](void* gone) {
    std::lock_guard lock(listenersMutex_);
    std::erase(listeners_, static_cast<ChangeListener*>(gone));
  });
}

template <class Call>
void Store::TellAll(Call call) {
  std::lock_guard lock(listenersMutex_);
  for (ChangeListener* listener : listeners_) call(*listener);
}

void Store::TellListChanged(BlockKind kind, std::int64_t userId) {
  TellAll([&](ChangeListener& listener) { listener.ListChanged(kind, userId); });
}

void Store::TellSessionChanged(const TokenHash& token) {
  TellAll([&](ChangeListener& listener) { listener.SessionChanged(token); });
}

void Store::TellSessionsOfUserEnded(std::int64_t userId) {
  TellAll([&](ChangeListener& listener) { listener.SessionsOfUserEnded(userId); });
}

void Store::TellFollowing(bool following) {
  std::lock_guard lock(listenersMutex_);
  following_ = following;
  for (ChangeListener* listener : listeners_) listener->Following(following);
}

bool IsPostgresUrl(std::string_view location) {
  const std::string lower = common::ToLowerAscii(location.substr(0, 13));
  return lower.starts_with("postgresql://") || lower.starts_with("postgres://");
}

namespace {

std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      decoded += static_cast<char>(value);
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Where the passwords of a PostgreSQL URL are: the one after the user name, and the value of
// each query parameter whose name, decoded, ends in "password" (also "sslpassword"). The user
// information ends at the last '@', so that a password holding '@', '/', '?' or '#' is covered
// whole; a '@' in the query then hides a little more than the password, never less.
std::vector<std::pair<std::size_t, std::size_t>> PasswordSpans(std::string_view url) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (!IsPostgresUrl(url)) return spans;
  const std::size_t authority = url.find("://") + 3;
  const std::size_t at = url.rfind('@');
  std::size_t query = authority;
  if (at != std::string_view::npos && at >= authority) {
    const std::size_t colon = url.find(':', authority);
    if (colon < at) spans.emplace_back(colon + 1, at);
    query = at;
  }
  for (std::size_t start = url.find('?', query); start != std::string_view::npos;
       start = url.find('&', start + 1)) {
    const std::size_t equals = url.find('=', start + 1);
    const std::size_t end = std::min(url.find('&', start + 1), url.size());
    if (equals >= end) continue;
    const std::string name =
        common::ToLowerAscii(PercentDecoded(url.substr(start + 1, equals - start - 1)));
    if (name.ends_with("password")) spans.emplace_back(equals + 1, end);
  }
  return spans;
}

}  // namespace

std::string WithoutPassword(std::string_view location) {
  std::string masked(location);
  const auto spans = PasswordSpans(location);
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    masked.replace(span->first, span->second - span->first, "***");
  }
  return masked;
}

std::string WithoutPasswordOf(std::string_view text, std::string_view location) {
  std::string masked = WithoutPassword(text);
  for (const auto& [begin, end] : PasswordSpans(location)) {
    const std::string_view written = location.substr(begin, end - begin);
    for (const std::string& form : {std::string(written), PercentDecoded(written)}) {
      if (form.empty()) continue;
      for (std::size_t at = masked.find(form); at != std::string::npos;
           at = masked.find(form, at + 3)) {
        masked.replace(at, form.size(), "***");
      }
    }
  }
  return masked;
}

Expected<std::unique_ptr<Store>> Store::Open(const std::string& location, std::size_t connections) {
  if (IsPostgresUrl(location)) return PostgresStore::Open(location, connections);
  return SqliteStore::Open(location);
}

}  // namespace hushgate::account
