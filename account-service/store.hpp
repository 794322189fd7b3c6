#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/clock.hpp"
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

// One row of a block list. `key` is the website's host name or the program's process name.
struct Block {
  std::int64_t id = 0;
  std::string key;
  std::string startTime;
  std::string endTime;
};

// A signed-in user's list of one kind. `version` is 0 for a list never changed and is raised by
// every change, so it names one state of the list. `expiresAt` is the end of the session.
struct SessionList {
  std::int64_t userId = 0;
  std::int64_t version = 0;
  UnixSeconds expiresAt = 0;
  std::vector<Block> blocks;
};

// Told of the changes to block lists and sessions: those made through its store once they are
// committed, and those of every other service on the database a moment later. Calls come from
// any thread.
class ChangeListener {
 public:
  virtual ~ChangeListener() = default;
  virtual void ListChanged(BlockKind kind, std::int64_t userId) = 0;
  // The session of the token ended, or its end moved.
  virtual void SessionChanged(const TokenHash& token) = 0;
  // Every session of the user ended.
  virtual void SessionsOfUserEnded(std::int64_t userId) = 0;
  // Whether every change is told from now on. False while a change made elsewhere could go
  // untold (the connection that hears of them is down, or not up yet); the first call says
  // which it is at the start.
  virtual void Following(bool following) = 0;
};

class AttemptLimiter;
struct SignInLimits;

// Where the service keeps its data. Safe to use from many threads at once: every call borrows a
// database connection of its own.
class Store {
 public:
  // A postgresql:// (or postgres://) URL opens that PostgreSQL database with up to `connections`
  // connections; anything else is the path of a SQLite file, created with its folder when
  // missing. Either is brought up to date with its numbered migrations first.
  static Expected<std::unique_ptr<Store>> Open(const std::string& location,
                                               std::size_t connections = 128);
  virtual ~Store() = default;

  // Gives nothing when the e-mail address already belongs to an account.
  virtual Expected<std::optional<User>> CreateUser(std::string_view name, std::string_view email,
                                                   std::string_view passwordHash,
                                                   UnixSeconds now) = 0;
  virtual Expected<std::optional<User>> FindUser(std::int64_t userId) = 0;
  // The account with this e-mail address (any letter case) and its password hash.
  virtual Expected<std::optional<std::pair<User, std::string>>> FindUserByEmail(
      std::string_view email) = 0;
  virtual Expected<std::string> PasswordHash(std::int64_t userId) = 0;
  virtual Status Rename(std::int64_t userId, std::string_view name, UnixSeconds now) = 0;
  // False when another account has the address.
  virtual Expected<bool> ChangeEmail(std::int64_t userId, std::string_view email,
                                     UnixSeconds now) = 0;
  // Sets the hash and ends every session of the account, then opens `next` when given: all in
  // one transaction, so no old session outlives the change.
  virtual Expected<std::optional<Session>> ReplacePassword(std::int64_t userId,
                                                           std::string_view passwordHash,
                                                           UnixSeconds now,
                                                           std::optional<NewSession> next) = 0;

  virtual Expected<Session> CreateSession(std::int64_t userId, const NewSession& session,
                                          UnixSeconds now) = 0;
  // The unexpired session of this token with its user.
  virtual Expected<std::optional<SignedIn>> FindSession(const TokenHash& token,
                                                        UnixSeconds now) = 0;
  virtual Status DeleteSession(const TokenHash& token) = 0;
  virtual Status DeleteExpiredSessions(UnixSeconds now) = 0;

  // One kind's list of the user whose unexpired session has this token, with the list's version;
  // nothing without such a session. One statement, so that a list costs one trip to the database
  // and the version given with a list is that list's own.
  virtual Expected<std::optional<SessionList>> ListBlocksOfSession(BlockKind kind,
                                                                   const TokenHash& token,
                                                                   UnixSeconds now) = 0;
  // Gives nothing, and adds nothing, when the user's list of that kind already holds `maxBlocks`.
  virtual Expected<std::optional<Block>> AddBlock(BlockKind kind, std::int64_t userId,
                                                  const Block& block, UnixSeconds now,
                                                  std::size_t maxBlocks) = 0;
  // False when the user has no such block; another user's rows are never touched.
  virtual Expected<bool> DeleteBlock(BlockKind kind, std::int64_t userId, std::int64_t blockId) = 0;

  // The counts of the limit called `name` ("sign-in"): in this process for a SQLite file, in the
  // database for PostgreSQL, where every service on the same database shares them.
  virtual std::unique_ptr<AttemptLimiter> Limiter(std::string_view name, SignInLimits limits,
                                                  common::Clock clock) = 0;

  // Tells `listener` of every change from now on, until the handle given is dropped; no call
  // reaches the listener after that.
  [[nodiscard]] std::shared_ptr<void> Watch(ChangeListener& listener);

 protected:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Called when the first listener comes: a store that can hear of every change starts here,
  // and says so with TellFollowing.
  virtual void StartWatching() = 0;

  // For the stores, once a change is committed (or heard of).
  void TellListChanged(BlockKind kind, std::int64_t userId);
  void TellSessionChanged(const TokenHash& token);
  void TellSessionsOfUserEnded(std::int64_t userId);
  void TellFollowing(bool following);

 private:
  template <class Call>
  void TellAll(Call call);

  std::mutex listenersMutex_;  // guards listeners_ and following_, held while they are told
  std::vector<ChangeListener*> listeners_;
  bool following_ = false;
  bool watching_ = false;
};

// True for a location that names a PostgreSQL database rather than a SQLite file.
bool IsPostgresUrl(std::string_view location);

// For the stores: runs `work` between `begin` and COMMIT on a connection that runs plain statements
// with Exec(sql); a failure, of the work or of the commit, rolls everything back.
template <class Connection, class Work>
auto RunTransaction(Connection& connection, const char* begin, Work work) -> decltype(work()) {
  if (auto begun = connection.Exec(begin); !begun) return std::unexpected(begun.error());
  auto result = work();
  if (!result) {
    (void)connection.Exec("ROLLBACK");
    return result;
  }
  if (auto committed = connection.Exec("COMMIT"); !committed) {
    (void)connection.Exec("ROLLBACK");
    return std::unexpected(committed.error());
  }
  return result;
}

// The location with any password in it replaced by "***", for messages and logs.
std::string WithoutPassword(std::string_view location);
// A message with every password of `location` in it replaced by "***": as written in the
// location and percent-decoded, and within any copy of the location itself.
std::string WithoutPasswordOf(std::string_view text, std::string_view location);

}  // namespace hushgate::account
