#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"

namespace hushgate::account {

using common::Expected;
using common::Status;

// Seconds since the Unix epoch: how every moment is kept in the database.
using UnixSeconds = std::int64_t;

// The SHA-256 of a bearer token.
using TokenHash = std::array<unsigned char, 32>;

struct User {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  std::optional<std::string> image;
  UnixSeconds createdAt = 0;
  UnixSeconds updatedAt = 0;
};

struct Session {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  UnixSeconds createdAt = 0;
  UnixSeconds expiresAt = 0;
};

// What a new session needs: the hash of its token and when it ends.
struct NewSession {
  TokenHash token;
  UnixSeconds expiresAt = 0;
};

struct SignedIn {
  Session session;
  User user;
};

enum class BlockKind { Website, Software };

// One row of a block list. `target` is the website's host name or the program's process name.
struct Block {
  std::int64_t id = 0;
  std::string target;
  std::string startTime;
  std::string endTime;
};

class Connection;

// The SQLite database of the service. Safe to use from many threads at once: every call borrows
// a connection of its own, and SQLite's write-ahead log lets reads run beside a write.
class Store {
 public:
  // Opens or creates the file (and its folder) and brings its tables up to date.
  static Expected<std::unique_ptr<Store>> Open(const std::filesystem::path& file);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Gives nothing when the e-mail address already belongs to an account.
  Expected<std::optional<User>> CreateUser(std::string_view name, std::string_view email,
                                           std::string_view passwordHash, UnixSeconds now);
  Expected<std::optional<User>> FindUser(std::int64_t userId);
  // The account with this e-mail address (any letter case) and its password hash.
  Expected<std::optional<std::pair<User, std::string>>> FindUserByEmail(std::string_view email);
  Expected<std::string> PasswordHash(std::int64_t userId);
  Status Rename(std::int64_t userId, std::string_view name, UnixSeconds now);
  // False when another account has the address.
  Expected<bool> ChangeEmail(std::int64_t userId, std::string_view email, UnixSeconds now);
  // Sets the hash and ends every session of the account, then opens `next` when given: all in
  // one transaction, so no old session outlives the change.
  Expected<std::optional<Session>> ReplacePassword(std::int64_t userId,
                                                   std::string_view passwordHash, UnixSeconds now,
                                                   std::optional<NewSession> next);

  Expected<Session> CreateSession(std::int64_t userId, const NewSession& session, UnixSeconds now);
  // The unexpired session of this token with its user.
  Expected<std::optional<SignedIn>> FindSession(const TokenHash& token, UnixSeconds now);
  Status DeleteSession(const TokenHash& token);
  Status DeleteExpiredSessions(UnixSeconds now);

  // The user's blocks of one kind in the order they were added.
  Expected<std::vector<Block>> ListBlocks(BlockKind kind, std::int64_t userId);
  Expected<Block> AddBlock(BlockKind kind, std::int64_t userId, const Block& block,
                           UnixSeconds now);
  // False when the user has no such block; another user's rows are never touched.
  Expected<bool> DeleteBlock(BlockKind kind, std::int64_t userId, std::int64_t blockId);

 private:
  class Lease;
  enum class Access { Read, Write };
  explicit Store(std::filesystem::path file);
  Expected<Lease> Borrow(Access access);
  void Return(std::unique_ptr<Connection> connection);

  std::filesystem::path file_;
  std::mutex mutex_;  // guards idle_
  std::mutex writeMutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace hushgate::account
