/*
 * Keeps accounts, sessions and block lists in one SQLite file. Opening the store makes the file
 * private, brings the schema up to date and puts the first connection in a pool. Each query or
 * change then borrows a connection through a lease, takes a cached prepared statement from it,
 * binds, steps and copies the result out. On return the statement resets itself before the lease
 * gives the connection back. The pool is shared under one mutex, and a second mutex, held for the
 * whole life of a write lease, lets one writer through at a time.
 */
#include "account-service/sqlite-store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "account-service/limits.hpp"
#include "account-service/migrations.hpp"

namespace hushgate::account {

using common::Error;
using common::Fail;
using common::FailWrapped;

namespace {

// Reads the message of the connection's latest failure, so it must be called before anything else
// runs on the same connection and replaces that message.
Error SqlError(sqlite3* db, std::string_view context) {
  return Error::Wrap(context, Error(sqlite3_errmsg(db)));
}

}  // namespace

// A prepared statement borrowed from its connection's cache. Parameters are bound, never spliced
// into the SQL text. The destructor readies it for the next use.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  // Prepare hands the statement out by value inside an Expected, so it has to be movable. The
  // source is left with a null pointer, which keeps its destructor from resetting a statement that
  // the new owner is using.
  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), next_(other.next_) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  // The reset ends the statement's read snapshot or, outside an explicit transaction, lets its own
  // implicit one finish. It must therefore happen before the connection goes back to the pool. The
  // store's methods get this by declaring the statement after the lease, since locals are
  // destroyed in reverse order.
  ~Statement() {
    if (stmt_ == nullptr) return;
    sqlite3_reset(stmt_);
    // A reset alone keeps the old parameters, so without this line a cached statement would carry
    // a password hash or a token into its next use.
    sqlite3_clear_bindings(stmt_);
  }

  // Values go to parameters 1, 2, 3 and so on in argument order, because the fold over the comma
  // operator runs left to right. The order of the arguments must match the placeholders in the
  // SQL. The counter is not set back here, so a second call on the same object continues after the
  // first.
  template <class... Values>
  Statement& Bind(const Values&... values) {
    (BindOne(values), ...);
    return *this;
  }

  // True while there is a row to read.
  Expected<bool> Step() {
    // The code is kept even on failure: callers compare it with SQLITE_CONSTRAINT_UNIQUE after
    // Step or Run has returned an error.
    code_ = sqlite3_step(stmt_);
    if (code_ == SQLITE_ROW) return true;
    if (code_ == SQLITE_DONE) return false;
    return std::unexpected(SqlError(db_, "run statement"));
  }

  // For statements whose rows don't matter. It steps once, which completes an UPDATE or DELETE
  // without RETURNING, and it reports success whether or not a row matched.
  Status Run() {
    auto row = Step();
    if (!row) return std::unexpected(row.error());
    return {};
  }

  // The extended result code of the last step, to tell a constraint violation from a failure.
  int code() const { return code_; }

  // SQLite reads a NULL column as 0 here, so a caller that must tell NULL from 0 has to test the
  // column another way, as the block listing does.
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    // The pointer belongs to SQLite and stops being valid at the next step or reset, so the text
    // is copied out at once. The length is asked for after the text, because fetching the text may
    // convert the value and change its size.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text == nullptr ? std::string() : std::string(text, sqlite3_column_bytes(stmt_, column));
  }
  std::optional<std::string> OptionalText(int column) const {
    // The type is checked before the text is read, since a conversion would make the reported type
    // meaningless. NULL becomes nullopt, while an empty string stays a present, empty value.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return Text(column);
  }

 private:
  // SQLite numbers parameters from 1, so the counter starts at 0 and is raised before use.
  void BindOne(std::int64_t value) { sqlite3_bind_int64(stmt_, ++next_, value); }
  void BindOne(std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the caller's buffer need
    // not live until the statement is stepped.
    sqlite3_bind_text(stmt_, ++next_, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  }
  // Hashes are bound as blobs both when stored and when looked up. SQLite never treats a blob and
  // a text as equal, so binding one side as text would make every lookup miss.
  void BindOne(const TokenHash& value) {
    sqlite3_bind_blob(stmt_, ++next_, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int next_ = 0;
  int code_ = SQLITE_OK;
};

// Owns one SQLite handle and the statements prepared on it. It has no locking of its own, so one
// thread at a time may use it; the pool ensures that by moving a connection out to its borrower.
class Connection {
 public:
  static Expected<std::unique_ptr<Connection>> Open(const std::filesystem::path& file) {
    // SQLite keeps memory statistics behind one lock for the whole process, which every
    // connection's allocations then queue for; nothing here reads them.
    static const bool configured = [] {
      // This setting is accepted only before the library is initialised, so it has to come before
      // the first open. The static initialiser runs it once, even when several threads open
      // connections together.
      sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
      return true;
    }();
    (void)configured;
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's per-connection lock, which is sound only while no two threads share a
    // connection.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    // The handle is wrapped before the result is checked, because SQLite usually supplies one even
    // when opening fails. It carries the error message and still has to be closed.
    auto connection = std::unique_ptr<Connection>(new Connection(db));
    if (code != SQLITE_OK) return std::unexpected(SqlError(db, "open database"));
    // Without extended codes a step would report only the general constraint error, and a
    // duplicate could not be told from other broken constraints.
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 5000 milliseconds for a lock held elsewhere. The store's write queue covers only
    // its own borrowers, so another process can still hold the database.
    sqlite3_busy_timeout(db, 5000);
    // journal_mode answers with a row, so it goes through a statement; the check also turns a
    // file that is not a database into an error here rather than at the first request.
    auto journal = connection->Prepare("PRAGMA journal_mode = WAL");
    if (!journal) return FailWrapped("open database", journal.error());
    auto row = journal->Step();
    if (!row) return FailWrapped("open database", row.error());
    // SQLite answers with the mode now in force, not with an error, when it can't switch. An
    // in-memory database, for example, answers "memory" and is refused here.
    if (!*row || journal->Text(0) != "wal") return Fail("open database: cannot use WAL mode");
    // Both settings belong to the connection, so each new one needs them, and foreign keys are
    // normally off by default. With WAL, NORMAL keeps the database consistent after a power loss,
    // though the latest commits may be lost.
    if (auto done = connection->Exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL");
        !done) {
      return std::unexpected(done.error());
    }
    return connection;
  }

  ~Connection() {
    // Statements are finalised first, because a connection closed with statements still open would
    // linger until the last of them is gone.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // For the fixed texts of this file only; statements are kept for the connection's life.
  Expected<Statement> Prepare(const char* sql) {
    // The key is the pointer, not the text behind it. The SQL must stay at one address with
    // unchanged contents as long as the connection lives, as literals and function-local static
    // strings do; a temporary string's address could later name another query. Two live Statements
    // for the same pointer would share one cursor, so a text must not be prepared again while its
    // earlier use is unfinished.
    auto& stmt = statements_[sql];
    if (stmt == nullptr &&
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      // The lookup above has already added an empty entry, which is taken out again on failure.
      statements_.erase(sql);
      return std::unexpected(SqlError(db_, "prepare statement"));
    }
    return Statement(db_, stmt);
  }

  Status Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return std::unexpected(SqlError(db_, "run statement"));
    }
    return {};
  }

  // Runs `work` inside a write transaction; a failure rolls everything back.
  template <class Work>
  auto Transaction(Work work) -> decltype(work()) {
    // IMMEDIATE takes the write lock at the start. A transaction that began by reading could find
    // on its first write that another writer had got in between, and fail.
    return RunTransaction(*this, "BEGIN IMMEDIATE", std::move(work));
  }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// A connection borrowed from the store's pool, returned when the lease ends.
class SqliteStore::Lease {
 public:
  Lease(SqliteStore* store, std::unique_ptr<Connection> connection,
        std::unique_lock<std::mutex> write)
      : store_(store), connection_(std::move(connection)), write_(std::move(write)) {}
  // Moving empties the source's connection pointer, so only the final holder returns the
  // connection.
  Lease(Lease&&) = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    // The destructor body runs before the members are destroyed, so the connection is back in the
    // pool before the write lock is released. The next writer can then reuse it instead of opening
    // another.
    if (connection_) store_->Return(std::move(connection_));
  }
  Connection* operator->() { return connection_.get(); }
  Connection& operator*() { return *connection_; }

 private:
  SqliteStore* store_;
  std::unique_ptr<Connection> connection_;
  std::unique_lock<std::mutex> write_;
};

namespace {

// Applies the missing migrations in list order, each in its own transaction. The list must be
// sorted by ascending version, since the last entry counts as the newest. With versions 1 to 3 and
// a database at 2, the first two passes change nothing and the third runs its script and stores 3.
Status Migrate(Connection& db) {
  const auto& migrations = SqliteMigrations();
  const int latest = migrations.empty() ? 0 : migrations.back().version;
  for (const Migration& migration : migrations) {
    auto applied = db.Transaction([&]() -> Status {
      // The version is read inside the transaction, under the write lock. If two processes start
      // together, the second sees the number the first one stored and skips that migration.
      auto version = db.Prepare("PRAGMA user_version");
      if (!version) return std::unexpected(version.error());
      if (auto row = version->Step(); !row || !*row) {
        return Fail("read database version");
      }
      const std::int64_t current = version->Int(0);
      if (current > latest) {
        return Fail("database version " + std::to_string(current) +
                    " is newer than this program (" + std::to_string(latest) + ")");
      }
      if (current >= migration.version) return {};
      if (auto done = db.Exec(std::string(migration.sql)); !done) return done;
      return db.Exec("PRAGMA user_version = " + std::to_string(migration.version));
    });
    if (!applied) return FailWrapped("apply " + std::string(migration.name), applied.error());
  }
  return {};
}

// Works on a connection the caller already holds, so it can run alone or as part of a larger
// transaction. Failures are passed on without context for the caller to add its own.
Expected<Session> InsertSession(Connection& db, std::int64_t userId, const NewSession& session,
                                UnixSeconds now) {
  auto insert = db.Prepare(
      "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?) "
      "RETURNING id");
  if (!insert) return std::unexpected(insert.error());
  auto row = insert->Bind(session.token, userId, now, session.expiresAt).Step();
  if (!row) return std::unexpected(row.error());
  return Session{
      .id = insert->Int(0), .userId = userId, .createdAt = now, .expiresAt = session.expiresAt};
}

// Reads six columns in the order of kUserColumns, starting at `first`. With `first` at 3, the id
// comes from column 3 and the update time from column 8. A change to that list must be matched
// here and in the session query, which spells the columns out.
User ReadUser(const Statement& row, int first) {
  return User{.id = row.Int(first),
              .name = row.Text(first + 1),
              .email = row.Text(first + 2),
              .image = row.OptionalText(first + 3),
              .createdAt = row.Int(first + 4),
              .updatedAt = row.Int(first + 5)};
}

constexpr const char* kUserColumns = "id, name, email, image, created_at, updated_at";

// The insert counts the user's blocks and adds the new one in the same statement, giving no row at
// the limit: with a limit of 3, a user with 2 blocks gets a third, but with 3 the test 3 < 3
// fails. The delete also matches the owner, so another user's block id finds nothing.
struct BlockSql {
  const char* listOfSession;
  const char* insert;
  const char* remove;
};

// The table of each kind is fixed here; nothing from a request picks it.
const BlockSql& SqlFor(BlockKind kind) {
  // The left joins keep the session's row even when it has no blocks or no stored version, which
  // then reads as 0. Inner joins would make such a session look missing.
  static const BlockSql websites{
      "SELECT s.user_id, COALESCE(v.version, 0), s.expires_at, b.id, b.website_url, b.start_time, "
      "b.end_time "
      "FROM sessions s LEFT JOIN block_list_versions v ON v.user_id = s.user_id AND v.list = "
      "'website' "
      "LEFT JOIN website_blocks b ON b.user_id = s.user_id "
      "WHERE s.token_hash = ? AND s.expires_at > ? ORDER BY b.id",
      "INSERT INTO website_blocks (user_id, website_url, start_time, end_time, created_at) "
      "SELECT ?1, ?2, ?3, ?4, ?5 "
      "WHERE (SELECT count(*) FROM website_blocks WHERE user_id = ?1) < ?6 RETURNING id",
      "DELETE FROM website_blocks WHERE id = ? AND user_id = ? RETURNING id"};
  static const BlockSql software{
      "SELECT s.user_id, COALESCE(v.version, 0), s.expires_at, b.id, b.software_process_name, "
      "b.start_time, "
      "b.end_time "
      "FROM sessions s LEFT JOIN block_list_versions v ON v.user_id = s.user_id AND v.list = "
      "'software' "
      "LEFT JOIN software_blocks b ON b.user_id = s.user_id "
      "WHERE s.token_hash = ? AND s.expires_at > ? ORDER BY b.id",
      "INSERT INTO software_blocks (user_id, software_process_name, start_time, end_time, "
      "created_at) SELECT ?1, ?2, ?3, ?4, ?5 "
      "WHERE (SELECT count(*) FROM software_blocks WHERE user_id = ?1) < ?6 RETURNING id",
      "DELETE FROM software_blocks WHERE id = ? AND user_id = ? RETURNING id"};
  return kind == BlockKind::Website ? websites : software;
}

}  // namespace

SqliteStore::SqliteStore(std::filesystem::path file) : file_(std::move(file)) {}
// Defined here because the pool owns Connection objects, and destroying them needs the full class.
// Leases hold a plain pointer to the store, so all of them must have ended by now.
SqliteStore::~SqliteStore() = default;

namespace {

// The database holds e-mail addresses and password hashes: the file and the write-ahead log
// and shared-memory files beside it are the owner's only, whatever mode they were left with.
// SQLite gives the files it creates later the mode of the database file.
Status MakePrivate(const std::filesystem::path& file) {
  std::error_code missing;
  if (!std::filesystem::exists(file, missing)) {
    // Creating the file with its final mode leaves no moment in which others could open it. EEXIST
    // is accepted because another process may have created it since the check; the loop below sets
    // its mode either way.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
      return std::unexpected(common::ErrorFromErrno("create " + file.string(), errno));
    if (fd >= 0) ::close(fd);
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path path = file.string() + suffix;
    // The empty suffix stands for the database itself. The companion files often don't exist yet,
    // so ENOENT is not an error.
    if (::chmod(path.c_str(), 0600) != 0 && errno != ENOENT) {
      return std::unexpected(common::ErrorFromErrno("make " + path.string() + " private", errno));
    }
  }
  return {};
}

}  // namespace

Expected<std::unique_ptr<Store>> SqliteStore::Open(const std::filesystem::path& file) {
  std::error_code error;
  // A bare file name has no parent and skips this step. A folder that already exists keeps its
  // mode; one created here is narrowed to its owner.
  if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), error)) {
    const auto folder = file.parent_path();
    std::filesystem::create_directories(folder, error);
    if (!error) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
    }
    if (error) return FailWrapped("create folder " + folder.string(), Error(error.message()));
  }
  // Must come before the first connection, which would otherwise create the file with SQLite's
  // default mode.
  if (auto made = MakePrivate(file); !made) return std::unexpected(made.error());
  auto first = Connection::Open(file);
  if (!first) return std::unexpected(first.error());
  if (auto migrated = Migrate(**first); !migrated) return std::unexpected(migrated.error());
  auto store = std::unique_ptr<SqliteStore>(new SqliteStore(file));
  store->idle_.push_back(std::move(*first));
  return store;
}

Expected<SqliteStore::Lease> SqliteStore::Borrow(Access access) {
  // SQLite lets one writer in at a time and makes the others poll for their turn; queueing the
  // writers of this process here instead keeps busy lists fast. Readers never wait.
  std::unique_lock<std::mutex> write(writeMutex_, std::defer_lock);
  // The write lock is taken before the pool lock and never while holding it, so a waiting writer
  // doesn't block readers or the return of connections. It isn't recursive: a method holding a
  // write lease must not ask for another, or it would wait for itself.
  if (access == Access::Write) write.lock();
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(connection), std::move(write));
    }
  }
  // Opening happens outside the pool lock, as it touches the disk. The pool has no upper limit and
  // grows to the largest number of leases held at once. If opening fails, the write lock is
  // released on return.
  auto connection = Connection::Open(file_);
  if (!connection) return std::unexpected(connection.error());
  return Lease(this, std::move(*connection), std::move(write));
}

void SqliteStore::Return(std::unique_ptr<Connection> connection) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(connection));
}

Expected<std::optional<User>> SqliteStore::CreateUser(std::string_view name, std::string_view email,
                                                      std::string_view passwordHash,
                                                      UnixSeconds now) {
  auto db = Borrow(Access::Write);
  if (!db) return std::unexpected(db.error());
  // Static, so that its address stays fixed for the statement cache.
  static const std::string sql = std::string("INSERT INTO users (name, email, password_hash, ") +
                                 "created_at, updated_at) VALUES (?, ?, ?, ?, ?) RETURNING " +
                                 kUserColumns;
  auto insert = (*db)->Prepare(sql.c_str());
  if (!insert) return std::unexpected(insert.error());
  auto row = insert->Bind(name, email, passwordHash, now, now).Step();
  if (!row) {
    // A duplicate is an expected answer, not a failure: the caller gets an empty result. Other
    // constraint errors are reported as errors.
    if (insert->code() == SQLITE_CONSTRAINT_UNIQUE) return std::nullopt;
    return FailWrapped("create account", row.error());
  }
  return ReadUser(*insert, 0);
}

Expected<std::optional<User>> SqliteStore::FindUser(std::int64_t userId) {
  auto db = Borrow(Access::Read);
  if (!db) return std::unexpected(db.error());
  static const std::string sql = std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?";
  auto select = (*db)->Prepare(sql.c_str());
  if (!select) return std::unexpected(select.error());
  auto row = select->Bind(userId).Step();
  if (!row) return FailWrapped("read account", row.error());
  if (!*row) return std::nullopt;
  return ReadUser(*select, 0);
}

Expected<std::optional<std::pair<User, std::string>>> SqliteStore::FindUserByEmail(
    std::string_view email) {
  auto db = Borrow(Access::Read);
  if (!db) return std::unexpected(db.error());
  static const std::string sql =
      std::string("SELECT ") + kUserColumns + ", password_hash FROM users WHERE email = ?";
  auto select = (*db)->Prepare(sql.c_str());
  if (!select) return std::unexpected(select.error());
  auto row = select->Bind(email).Step();
  if (!row) return FailWrapped("read account", row.error());
  if (!*row) return std::nullopt;
  // The six user columns fill 0 to 5, which puts the password hash at 6.
  return std::pair{ReadUser(*select, 0), select->Text(6)};
}

Expected<std::string> SqliteStore::PasswordHash(std::int64_t userId) {
  auto db = Borrow(Access::Read);
  if (!db) return std::unexpected(db.error());
  auto select = (*db)->Prepare("SELECT password_hash FROM users WHERE id = ?");
  if (!select) return std::unexpected(select.error());
  auto row = select->Bind(userId).Step();
  if (!row) return FailWrapped("read account", row.error());
  // Unlike FindUser, this treats an unknown id as an error, since the result has no way to say
  // "none".
  if (!*row) return Fail("read account: no such account");
  return select->Text(0);
}

// An id that matches no account changes nothing and still counts as success.
Status SqliteStore::Rename(std::int64_t userId, std::string_view name, UnixSeconds now) {
  auto db = Borrow(Access::Write);
  if (!db) return std::unexpected(db.error());
  auto update = (*db)->Prepare("UPDATE users SET name = ?, updated_at = ? WHERE id = ?");
  if (!update) return std::unexpected(update.error());
  if (auto done = update->Bind(name, now, userId).Run(); !done) {
    return FailWrapped("rename account", done.error());
  }
  return {};
}

// False means a unique constraint refused the new address, and the row keeps its old one.
Expected<bool> SqliteStore::ChangeEmail(std::int64_t userId, std::string_view email,
                                        UnixSeconds now) {
  auto db = Borrow(Access::Write);
  if (!db) return std::unexpected(db.error());
  auto update = (*db)->Prepare("UPDATE users SET email = ?, updated_at = ? WHERE id = ?");
  if (!update) return std::unexpected(update.error());
  if (auto done = update->Bind(email, now, userId).Run(); !done) {
    if (update->code() == SQLITE_CONSTRAINT_UNIQUE) return false;
    return FailWrapped("change e-mail address", done.error());
  }
  return true;
}

Expected<std::optional<Session>> SqliteStore::ReplacePassword(std::int64_t userId,
                                                              std::string_view passwordHash,
                                                              UnixSeconds now,
                                                              std::optional<NewSession> next) {
  auto db = Borrow(Access::Write);
  if (!db) return std::unexpected(db.error());
  // The new hash, the end of all the user's sessions and the optional new session take effect
  // together or not at all. A failure partway can't leave the old sessions alive beside a new
  // password.
  auto done = (*db)->Transaction([&]() -> Expected<std::optional<Session>> {
    auto update = (*db)->Prepare("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?");
    if (!update) return std::unexpected(update.error());
    if (auto set = update->Bind(passwordHash, now, userId).Run(); !set) {
      return std::unexpected(set.error());
    }
    auto revoke = (*db)->Prepare("DELETE FROM sessions WHERE user_id = ?");
    if (!revoke) return std::unexpected(revoke.error());
    if (auto revoked = revoke->Bind(userId).Run(); !revoked) {
      return std::unexpected(revoked.error());
    }
    // The new session is inserted after the delete, which would otherwise remove it too. An empty
    // result here is a success without a session, so the transaction is still committed.
    if (!next) return std::nullopt;
    // Uses the connection already held; CreateSession would borrow a second write lease and block
    // forever.
    return InsertSession(**db, userId, *next, now);
  });
  if (!done) return FailWrapped("change password", done.error());
  return done;
}

Expected<Session> SqliteStore::CreateSession(std::int64_t userId, const NewSession& session,
                                             UnixSeconds now) {
  auto db = Borrow(Access::Write);
  if (!db) return std::unexpected(db.error());
  auto created = InsertSession(**db, userId, session, now);
  if (!created) return FailWrapped("create session", created.error());
  return created;
}

Expected<std::optional<SignedIn>> SqliteStore::FindSession(const TokenHash& token,
                                                           UnixSeconds now) {
  auto db = Borrow(Access::Read);
  if (!db) return std::unexpected(db.error());
  static const std::string sql =
      "SELECT s.id, s.created_at, s.expires_at, u.id, u.name, u.email, u.image, u.created_at, "
      "u.updated_at FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = ? AND s.expires_at > ?";
  auto select = (*db)->Prepare(sql.c_str());
  if (!select) return std::unexpected(select.error());
  auto row = select->Bind(token, now).Step();
  if (!row) return FailWrapped("read session", row.error());
  if (!*row) return std::nullopt;
  // Column 3 is the user's id and serves both the session and the start of the user's columns.
  SignedIn found{.session = {.id = select->Int(0),
                             .userId = select->Int(3),
                             .createdAt = select->Int(1),
                             .expiresAt = select->Int(2)},
                 .user = ReadUser(*select, 3)};
  return found;
}

Status SqliteStore::DeleteSession(const TokenHash& token) {
  auto db = Borrow(Access::Write);
  if (!db) return std::unexpected(db.error());
  auto remove = (*db)->Prepare("DELETE FROM sessions WHERE token_hash = ?");
  if (!remove) return std::unexpected(remove.error());
  if (auto done = remove->Bind(token).Run(); !done) {
    return FailWrapped("end session", done.error());
  }
  return {};
}

// The exact opposite of the test used when sessions are looked up. One that expires at 1000 is
// still found at 999; at 1000 it is no longer found and may be deleted.
Status SqliteStore::DeleteExpiredSessions(UnixSeconds now) {
  auto db = Borrow(Access::Write);
  if (!db) return std::unexpected(db.error());
  auto remove = (*db)->Prepare("DELETE FROM sessions WHERE expires_at <= ?");
  if (!remove) return std::unexpected(remove.error());
  if (auto done = remove->Bind(now).Run(); !done) {
    return FailWrapped("remove expired sessions", done.error());
  }
  return {};
}

Expected<std::optional<SessionList>> SqliteStore::ListBlocksOfSession(BlockKind kind,
                                                                      const TokenHash& token,
                                                                      UnixSeconds now) {
  auto db = Borrow(Access::Read);
  if (!db) return std::unexpected(db.error());
  auto select = (*db)->Prepare(SqlFor(kind).listOfSession);
  if (!select) return std::unexpected(select.error());
  select->Bind(token, now);
  // No row: no such session. A row without a block's id: a session without blocks.
  std::optional<SessionList> list;
  while (true) {
    auto row = select->Step();
    if (!row) return FailWrapped("read block list", row.error());
    if (!*row) return list;
    // The session's columns repeat on every row, so they are taken from the first one only. Two
    // blocks give two rows: the first creates the list, both add a block, and the third step ends
    // the loop.
    if (!list) {
      list = SessionList{.userId = select->Int(0),
                         .version = select->Int(1),
                         .expiresAt = select->Int(2),
                         .blocks = {}};
    }
    // Tested through OptionalText because Int would turn the NULL id into 0 and produce an empty
    // block.
    if (!select->OptionalText(3)) continue;
    list->blocks.push_back(Block{.id = select->Int(3),
                                 .key = select->Text(4),
                                 .startTime = select->Text(5),
                                 .endTime = select->Text(6)});
  }
}

Expected<std::optional<Block>> SqliteStore::AddBlock(BlockKind kind, std::int64_t userId,
                                                     const Block& block, UnixSeconds now,
                                                     std::size_t maxBlocks) {
  auto db = Borrow(Access::Write);
  if (!db) return std::unexpected(db.error());
  auto insert = (*db)->Prepare(SqlFor(kind).insert);
  if (!insert) return std::unexpected(insert.error());
  // One statement under the store's one writer: two adds cannot both take the last place.
  auto row = insert
                 ->Bind(userId, std::string_view(block.key), std::string_view(block.startTime),
                        std::string_view(block.endTime), now, static_cast<std::int64_t>(maxBlocks))
                 .Step();
  if (!row) return FailWrapped("add block", row.error());
  if (!*row) return std::nullopt;
  // The caller's id is ignored; the copy returned carries the one the database assigned.
  Block added = block;
  added.id = insert->Int(0);
  return added;
}

Expected<bool> SqliteStore::DeleteBlock(BlockKind kind, std::int64_t userId, std::int64_t blockId) {
  auto db = Borrow(Access::Write);
  if (!db) return std::unexpected(db.error());
  auto remove = (*db)->Prepare(SqlFor(kind).remove);
  if (!remove) return std::unexpected(remove.error());
  auto removed = remove->Bind(blockId, userId).Step();
  if (!removed) return FailWrapped("remove block", removed.error());
  // RETURNING gives a row only if something was deleted, so false covers both an unknown id and a
  // block of another user.
  return *removed;
}

std::unique_ptr<AttemptLimiter> SqliteStore::Limiter(std::string_view, SignInLimits limits,
                                                     common::Clock clock) {
  // Each call builds a separate limiter that gets no access to the database, so a caller that
  // wants attempts counted together must keep using the same one.
  return std::make_unique<SignInLimiter>(limits, std::move(clock));
}

}  // namespace hushgate::account
