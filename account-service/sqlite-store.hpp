#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "account-service/store.hpp"

namespace hushgate::account {

class Connection;

// The SQLite file of the service on one computer. SQLite's write-ahead log lets reads run beside
// a write; writers take turns within the process.
class SqliteStore : public Store {
 public:
  // Opens or creates the file (and its folder) and brings its tables up to date.
  static Expected<std::unique_ptr<Store>> Open(const std::filesystem::path& file);
  ~SqliteStore() override;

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
  // One process serves a SQLite file, so its counts stay in memory.
  std::unique_ptr<AttemptLimiter> Limiter(std::string_view name, SignInLimits limits,
                                          common::Clock clock) override;

 protected:
  // Never follows: another process may change the file (--reset-password ends every session of
  // the account) and this one would not hear of it, so nothing is kept in memory. A list costs
  // one read of the file here, no trip over a network.
  void StartWatching() override {}

 private:
  class Lease;
  enum class Access { Read, Write };
  explicit SqliteStore(std::filesystem::path file);
  Expected<Lease> Borrow(Access access);
  void Return(std::unique_ptr<Connection> connection);

  std::filesystem::path file_;
  std::mutex mutex_;  // guards idle_
  std::mutex writeMutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace hushgate::account
