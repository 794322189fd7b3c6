#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "account-service/store.hpp"

namespace hushgate::account {

class PgConnection;

// A PostgreSQL database, which any number of services may share: sessions, block lists and the
// counts of the limits all live in the database. Connections are opened as requests need them,
// up to the number given, and kept for the next request. Once watched, one more connection hears
// of the changes every service makes.
class PostgresStore : public Store {
 public:
  // Connects, so that a wrong URL or password fails here, and brings the tables up to date.
  static Expected<std::unique_ptr<Store>> Open(const std::string& url, std::size_t connections);
  ~PostgresStore() override;

  Expected<std::optional<User>> CreateUser(std::string_view name, std::string_view email,
                                           std::string_view passwordHash, UnixSeconds now) override;
  Expected<std::optional<User>> FindUser(std::int64_t userId) override;
  Expected<std::optional<std::pair<User, std::string>>> FindUserByEmail(
      std::string_view email) override;
  Expected<std::string> PasswordHash(std::int64_t userId) override;
  Status Rename(std::int64_t userId, std::string_view name, UnixSeconds now) override;
  Expected<bool> ChangeEmail(std::int64_t userId, std::string_view email, UnixSeconds now) override;
  Expected<std::optional<Session>> ReplacePassword(std::int64_t userId,
                                                   std::string_view passwordHash, UnixSeconds now,
                                                   std::optional<NewSession> next) override;
  Expected<Session> CreateSession(std::int64_t userId, const NewSession& session,
                                  UnixSeconds now) override;
  Expected<std::optional<SignedIn>> FindSession(const TokenHash& token, UnixSeconds now) override;
  Status DeleteSession(const TokenHash& token) override;
  Status DeleteExpiredSessions(UnixSeconds now) override;
  Expected<std::optional<SessionList>> ListBlocksOfSession(BlockKind kind, const TokenHash& token,
                                                           UnixSeconds now) override;
  Expected<std::optional<Block>> AddBlock(BlockKind kind, std::int64_t userId, const Block& block,
                                          UnixSeconds now, std::size_t maxBlocks) override;
  Expected<bool> DeleteBlock(BlockKind kind, std::int64_t userId, std::int64_t blockId) override;
  std::unique_ptr<AttemptLimiter> Limiter(std::string_view name, SignInLimits limits,
                                          common::Clock clock) override;

  class Lease;
  Expected<Lease> Borrow();

 protected:
  void StartWatching() override;

 private:
  PostgresStore(std::string url, std::size_t connections);
  void Return(std::unique_ptr<PgConnection> connection);
  void HearChanges(const std::stop_token& stop);
  void Hear(PgConnection& connection, int wake, const std::stop_token& stop);
  void Heard(std::string_view notice);

  std::string url_;
  std::size_t capacity_;
  std::mutex mutex_;  // guards open_ and idle_
  std::condition_variable returned_;
  std::size_t open_ = 0;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  std::jthread notices_;  // last: stops before the rest goes
};

}  // namespace hushgate::account
