#include "account-service/postgres-store.hpp"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <unordered_map>
#include <utility>

#include "account-service/limits.hpp"
#include "account-service/migrations.hpp"
#include "api/common/text.hpp"
#include "api/common/unique-fd.hpp"

namespace hushgate::account {

using common::Error;
using common::Fail;
using common::FailWrapped;

namespace {

// PostgreSQL's code for a unique constraint that a change would break.
constexpr std::string_view kUniqueViolation = "23505";

// The rows of one statement's answer, owned.
class PgResult {
 public:
  explicit PgResult(PGresult* result) : result_(result) {}
  PgResult(PgResult&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  PgResult& operator=(PgResult&&) = delete;
  ~PgResult() { PQclear(result_); }

  int rows() const { return PQntuples(result_); }
  bool IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  std::string Text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<std::size_t>(PQgetlength(result_, row, column)));
  }
  std::optional<std::string> OptionalText(int row, int column) const {
    if (IsNull(row, column)) return std::nullopt;
    return Text(row, column);
  }
  std::int64_t Int(int row, int column) const {
    const char* text = PQgetvalue(result_, row, column);
    std::int64_t value = 0;
    std::from_chars(text, text + PQgetlength(result_, row, column), value);
    return value;
  }

 private:
  PGresult* result_;
};

// A bound parameter: texts and hashes go as their bytes, numbers as decimal text.
struct Param {
  std::string value;
  int format;  // 0 text, 1 binary
};
Param ToParam(std::int64_t value) { return {std::to_string(value), 0}; }
Param ToParam(std::string_view value) { return {std::string(value), 1}; }
Param ToParam(const TokenHash& value) {
  return {std::string(reinterpret_cast<const char*>(value.data()), value.size()), 1};
}

// The server's own words for a failure: its primary message only, which names no values.
Error ResultError(const PGresult* result, PGconn* conn) {
  const char* primary =
      result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  std::string message = primary != nullptr ? primary : PQerrorMessage(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return Error(message.empty() ? "the database gave no answer" : message);
}

}  // namespace

class PgConnection {
 public:
  static Expected<std::unique_ptr<PgConnection>> Open(const std::string& url) {
    auto connection = std::unique_ptr<PgConnection>(new PgConnection(PQconnectdb(url.c_str())));
    if (connection->conn_ == nullptr) return Fail("connect to the database: out of memory");
    if (PQstatus(connection->conn_) != CONNECTION_OK ||
        PQsetClientEncoding(connection->conn_, "UTF8") != 0) {
      // The library's words may quote a piece of the URL, such as a password it could not read.
      const Error cause = ResultError(nullptr, connection->conn_);
      return FailWrapped("connect to the database", Error(WithoutPasswordOf(cause.message(), url)));
    }
    return connection;
  }

  ~PgConnection() { PQfinish(conn_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  bool Broken() const { return PQstatus(conn_) != CONNECTION_OK; }
  // For the connection that waits for notices, which talks to the library itself.
  PGconn* raw() { return conn_; }
  // The SQLSTATE of the last failed statement.
  const std::string& failedState() const { return failedState_; }

  // Runs one of the fixed texts of this file with its parameters bound, never spliced into the
  // text. Each text is prepared once per connection.
  template <class... Values>
  Expected<PgResult> Run(const char* sql, const Values&... values) {
    const std::array<Param, sizeof...(Values)> params{ToParam(values)...};
    std::array<const char*, sizeof...(Values)> texts{};
    std::array<int, sizeof...(Values)> lengths{};
    std::array<int, sizeof...(Values)> formats{};
    for (std::size_t i = 0; i < params.size(); ++i) {
      texts[i] = params[i].value.c_str();
      lengths[i] = static_cast<int>(params[i].value.size());
      formats[i] = params[i].format;
    }
    auto name = Prepared(sql, static_cast<int>(params.size()));
    if (!name) return std::unexpected(name.error());
    return Check(PQexecPrepared(conn_, name->c_str(), static_cast<int>(params.size()), texts.data(),
                                lengths.data(), formats.data(), 0));
  }

  // Statements without parameters, such as a migration's file.
  Status Exec(const std::string& sql) {
    auto done = Check(PQexec(conn_, sql.c_str()));
    if (!done) return std::unexpected(done.error());
    return {};
  }

  // Runs `work` inside a transaction; a failure rolls everything back.
  template <class Work>
  auto Transaction(Work work) -> decltype(work()) {
    return RunTransaction(*this, "BEGIN", std::move(work));
  }

 private:
  explicit PgConnection(PGconn* conn) : conn_(conn) {}

  Expected<std::string> Prepared(const char* sql, int count) {
    const auto found = prepared_.find(sql);
    if (found != prepared_.end()) return found->second;
    std::string name = "s" + std::to_string(prepared_.size() + 1);
    auto prepared = Check(PQprepare(conn_, name.c_str(), sql, count, nullptr));
    if (!prepared) return FailWrapped("prepare statement", prepared.error());
    prepared_.emplace(sql, name);
    return name;
  }

  Expected<PgResult> Check(PGresult* raw) {
    PgResult result(raw);
    const auto status = PQresultStatus(raw);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      failedState_.clear();
      return result;
    }
    const char* state = raw == nullptr ? nullptr : PQresultErrorField(raw, PG_DIAG_SQLSTATE);
    failedState_ = state != nullptr ? state : "";
    return std::unexpected(ResultError(raw, conn_));
  }

  PGconn* conn_;
  std::unordered_map<const char*, std::string> prepared_;
  std::string failedState_;
};

// A connection borrowed from the store's pool, returned when the lease ends.
class PostgresStore::Lease {
 public:
  Lease(PostgresStore* store, std::unique_ptr<PgConnection> connection)
      : store_(store), connection_(std::move(connection)) {}
  Lease(Lease&&) = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (connection_) store_->Return(std::move(connection_));
  }
  PgConnection* operator->() { return connection_.get(); }
  PgConnection& operator*() { return *connection_; }

 private:
  PostgresStore* store_;
  std::unique_ptr<PgConnection> connection_;
};

namespace {

// Services that start together on one database take turns at this lock; the first brings the
// tables up to date, the others find them so.
constexpr const char* kMigrationLock = "SELECT pg_advisory_lock(4851637832461713985)";
constexpr const char* kMigrationUnlock = "SELECT pg_advisory_unlock(4851637832461713985)";

Status ApplyMigrations(PgConnection& db) {
  const auto& migrations = PostgresMigrations();
  const int latest = migrations.empty() ? 0 : migrations.back().version;
  if (auto made = db.Exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
                          "version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                          "applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");
      !made) {
    return FailWrapped("create schema_migrations", made.error());
  }
  auto version = db.Run("SELECT coalesce(max(version), 0) FROM schema_migrations");
  if (!version) return FailWrapped("read database version", version.error());
  const std::int64_t current = version->Int(0, 0);
  if (current > latest) {
    return Fail("database version " + std::to_string(current) + " is newer than this program (" +
                std::to_string(latest) + ")");
  }
  for (const Migration& migration : migrations) {
    if (migration.version <= current) continue;
    auto applied = db.Transaction([&]() -> Status {
      if (auto done = db.Exec(std::string(migration.sql)); !done) return done;
      auto recorded = db.Run("INSERT INTO schema_migrations (version, name) VALUES ($1, $2)",
                             std::int64_t{migration.version}, migration.name);
      if (!recorded) return std::unexpected(recorded.error());
      return {};
    });
    if (!applied) return FailWrapped("apply " + std::string(migration.name), applied.error());
  }
  return {};
}

Status Migrate(PgConnection& db) {
  if (auto locked = db.Exec(kMigrationLock); !locked) return locked;
  auto migrated = ApplyMigrations(db);
  (void)db.Exec(kMigrationUnlock);
  return migrated;
}

User ReadUser(const PgResult& row, int first) {
  return User{.id = row.Int(0, first),
              .name = row.Text(0, first + 1),
              .email = row.Text(0, first + 2),
              .image = row.OptionalText(0, first + 3),
              .createdAt = row.Int(0, first + 4),
              .updatedAt = row.Int(0, first + 5)};
}

Expected<Session> InsertSession(PgConnection& db, std::int64_t userId, const NewSession& session,
                                UnixSeconds now) {
  auto inserted = db.Run(
      "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) "
      "VALUES ($1, $2, $3, $4) RETURNING id",
      session.token, userId, now, session.expiresAt);
  if (!inserted) return std::unexpected(inserted.error());
  return Session{.id = inserted->Int(0, 0),
                 .userId = userId,
                 .createdAt = now,
                 .expiresAt = session.expiresAt};
}

struct BlockSql {
  const char* listOfSession;
  const char* insert;
  const char* remove;
};

// The table of each kind is fixed here; nothing from a request picks it.
const BlockSql& SqlFor(BlockKind kind) {
  static const BlockSql websites{
      "SELECT s.user_id, COALESCE(v.version, 0), s.expires_at, b.id, b.website_url, b.start_time, "
      "b.end_time "
      "FROM sessions s LEFT JOIN block_list_versions v ON v.user_id = s.user_id AND v.list = "
      "'website' "
      "LEFT JOIN website_blocks b ON b.user_id = s.user_id "
      "WHERE s.token_hash = $1 AND s.expires_at > $2 ORDER BY b.id",
      "INSERT INTO website_blocks (user_id, website_url, start_time, end_time, created_at) "
      "SELECT $1::bigint, $2::text, $3::text, $4::text, $5::bigint "
      "WHERE (SELECT count(*) FROM website_blocks WHERE user_id = $1) < $6::bigint RETURNING id",
      "DELETE FROM website_blocks WHERE id = $1 AND user_id = $2 RETURNING id"};
  static const BlockSql software{
      "SELECT s.user_id, COALESCE(v.version, 0), s.expires_at, b.id, b.software_process_name, "
      "b.start_time, "
      "b.end_time "
      "FROM sessions s LEFT JOIN block_list_versions v ON v.user_id = s.user_id AND v.list = "
      "'software' "
      "LEFT JOIN software_blocks b ON b.user_id = s.user_id "
      "WHERE s.token_hash = $1 AND s.expires_at > $2 ORDER BY b.id",
      "INSERT INTO software_blocks (user_id, software_process_name, start_time, end_time, "
      "created_at) SELECT $1::bigint, $2::text, $3::text, $4::text, $5::bigint "
      "WHERE (SELECT count(*) FROM software_blocks WHERE user_id = $1) < $6::bigint RETURNING id",
      "DELETE FROM software_blocks WHERE id = $1 AND user_id = $2 RETURNING id"};
  return kind == BlockKind::Website ? websites : software;
}

std::int64_t Microseconds(common::Moment moment) {
  return std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count();
}

std::int64_t Microseconds(std::chrono::seconds span) {
  return std::chrono::duration_cast<std::chrono::microseconds>(span).count();
}

// The counts of one limit in the table limit_attempts. Each attempt holds a lock on each of its
// keys for the moment it takes to count them, so that attempts made at once on several services
// cannot pass the limit together.
class PostgresLimiter : public AttemptLimiter {
 public:
  PostgresLimiter(PostgresStore& store, std::string_view name, SignInLimits limits,
                  common::Clock clock)
      : store_(store),
        kinds_{
            {{std::string(name) + "/account-address", limits.perAccountAndAddress, limits.window},
             {std::string(name) + "/address", limits.perAddress, limits.window},
             {std::string(name) + "/account", limits.perAccount, limits.accountWindow}}},
        clock_(std::move(clock)) {}

  Expected<Reservation> Reserve(std::string_view account, std::string_view address) override {
    Attempt attempt{
        .account = common::ToLowerAscii(account), .address = std::string(address), .at = clock_()};
    const std::int64_t now = Microseconds(attempt.at);
    const auto keys = KeysOf(attempt);
    auto db = store_.Borrow();
    if (!db) return std::unexpected(db.error());
    auto reserved = (*db)->Transaction([&]() -> Expected<Reservation> {
      std::chrono::seconds wait{0};
      // Always in the same order of kinds: two attempts never wait for each other's locks.
      for (std::size_t i = 0; i < kinds_.size(); ++i) {
        const Kind& kind = kinds_[i];
        if (kind.limit <= 0) continue;
        auto locked = (*db)->Run("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))",
                                 std::string_view(kind.scope + "\n" + keys[i]));
        if (!locked) return std::unexpected(locked.error());
        const std::int64_t windowStart = now - Microseconds(kind.window);
        auto counted = (*db)->Run(
            "SELECT count(*), coalesce(min(at), 0) FROM limit_attempts "
            "WHERE scope = $1 AND key = $2 AND at > $3",
            std::string_view(kind.scope), std::string_view(keys[i]), windowStart);
        if (!counted) return std::unexpected(counted.error());
        if (counted->Int(0, 0) < kind.limit) continue;
        // Free again when the oldest counted attempt leaves the window.
        const auto left = std::chrono::microseconds(counted->Int(0, 1) - windowStart);
        wait = std::max(wait, std::chrono::ceil<std::chrono::seconds>(left));
      }
      if (wait.count() > 0) return Reservation(std::unexpected(wait));
      for (std::size_t i = 0; i < kinds_.size(); ++i) {
        if (kinds_[i].limit <= 0) continue;
        auto inserted =
            (*db)->Run("INSERT INTO limit_attempts (scope, key, at) VALUES ($1, $2, $3)",
                       std::string_view(kinds_[i].scope), std::string_view(keys[i]), now);
        if (!inserted) return std::unexpected(inserted.error());
      }
      return Reservation(attempt);
    });
    if (!reserved) return FailWrapped("count attempt", reserved.error());
    if (auto swept = Sweep(**db, now); !swept) return std::unexpected(swept.error());
    return reserved;
  }

  Status Succeeded(const Attempt& attempt) override {
    const auto keys = KeysOf(attempt);
    auto db = store_.Borrow();
    if (!db) return std::unexpected(db.error());
    auto cleared = (*db)->Run("DELETE FROM limit_attempts WHERE scope = $1 AND key = $2",
                              std::string_view(kinds_[0].scope), std::string_view(keys[0]));
    if (!cleared) return FailWrapped("clear attempts", cleared.error());
    for (std::size_t i = 1; i < kinds_.size(); ++i) {
      if (auto done = Forget(**db, kinds_[i].scope, keys[i], attempt.at); !done) return done;
    }
    return {};
  }

  Status Withdraw(const Attempt& attempt) override {
    const auto keys = KeysOf(attempt);
    auto db = store_.Borrow();
    if (!db) return std::unexpected(db.error());
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
      if (auto done = Forget(**db, kinds_[i].scope, keys[i], attempt.at); !done) return done;
    }
    return {};
  }

  Status Prune() override {
    auto db = store_.Borrow();
    if (!db) return std::unexpected(db.error());
    return Sweep(**db, Microseconds(clock_()));
  }

 private:
  struct Kind {
    std::string scope;
    int limit;
    std::chrono::seconds window;
  };

  // The attempt's key of each kind, in the order of kinds_.
  static std::array<std::string, 3> KeysOf(const Attempt& attempt) {
    return {AccountAndAddress(attempt), attempt.address, attempt.account};
  }

  // Attempts that left their window are of no further use. Rows another attempt holds are left
  // for later, so that this never waits.
  Status Sweep(PgConnection& db, std::int64_t now) const {
    auto swept = db.Run(
        "DELETE FROM limit_attempts WHERE id IN (SELECT id FROM limit_attempts "
        "WHERE (scope = $1 AND at <= $2) OR (scope = $3 AND at <= $4) OR (scope = $5 AND at <= $6) "
        "FOR UPDATE SKIP LOCKED)",
        std::string_view(kinds_[0].scope), now - Microseconds(kinds_[0].window),
        std::string_view(kinds_[1].scope), now - Microseconds(kinds_[1].window),
        std::string_view(kinds_[2].scope), now - Microseconds(kinds_[2].window));
    if (!swept) return FailWrapped("remove old attempts", swept.error());
    return {};
  }

  // One counted attempt of the key, made at `at`.
  static Status Forget(PgConnection& db, const std::string& scope, const std::string& key,
                       common::Moment at) {
    auto removed = db.Run(
        "DELETE FROM limit_attempts WHERE id = (SELECT id FROM limit_attempts "
        "WHERE scope = $1 AND key = $2 AND at = $3 LIMIT 1)",
        std::string_view(scope), std::string_view(key), Microseconds(at));
    if (!removed) return FailWrapped("forget attempt", removed.error());
    return {};
  }

  PostgresStore& store_;
  std::array<Kind, 3> kinds_;
  common::Clock clock_;
};

constexpr const char* kUserColumns = "id, name, email, image, created_at, updated_at";

}  // namespace

PostgresStore::PostgresStore(std::string url, std::size_t connections)
    : url_(std::move(url)), capacity_(std::max<std::size_t>(connections, 1)) {}
PostgresStore::~PostgresStore() = default;

Expected<std::unique_ptr<Store>> PostgresStore::Open(const std::string& url,
                                                     std::size_t connections) {
  auto first = PgConnection::Open(url);
  if (!first) return std::unexpected(first.error());
  if (auto migrated = Migrate(**first); !migrated) return std::unexpected(migrated.error());
  auto store = std::unique_ptr<PostgresStore>(new PostgresStore(url, connections));
  store->idle_.push_back(std::move(*first));
  store->open_ = 1;
  return store;
}

Expected<PostgresStore::Lease> PostgresStore::Borrow() {
  {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty() || open_ < capacity_; });
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(connection));
    }
    ++open_;
  }
  auto connection = PgConnection::Open(url_);
  if (!connection) {
    std::lock_guard lock(mutex_);
    --open_;
    returned_.notify_one();
    return std::unexpected(connection.error());
  }
  return Lease(this, std::move(*connection));
}

void PostgresStore::Return(std::unique_ptr<PgConnection> connection) {
  // A connection the server has ended (a restart, say) is dropped; the next borrower opens a
  // new one.
  const bool broken = connection->Broken();
  if (broken) connection.reset();
  std::lock_guard lock(mutex_);
  if (broken) {
    --open_;
  } else {
    idle_.push_back(std::move(connection));
  }
  returned_.notify_one();
}

namespace {

// The channel of the notices that 003_change_notices.sql sends. Asked again as the check that an
// idle connection still answers.
constexpr const char* kListen = "LISTEN hushgate_changes";
// A connection silent this long is asked the check, and one that does not answer it this long
// after is taken for lost: a connection the network dropped without a word is found out too.
constexpr auto kQuietCheck = std::chrono::seconds(5);
constexpr auto kCheckAnswer = std::chrono::seconds(5);
// Between attempts to connect again, doubling up to the longest. Meanwhile nothing is kept in
// memory and every request reads the database.
constexpr auto kFirstRetry = std::chrono::milliseconds(500);
constexpr auto kLongestRetry = std::chrono::seconds(10);

std::optional<std::int64_t> NumberAfter(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<TokenHash> HashAfter(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix) || text.size() != prefix.size() + 2 * sizeof(TokenHash)) {
    return std::nullopt;
  }
  TokenHash hash{};
  for (std::size_t i = 0; i < hash.size(); ++i) {
    const char* digits = text.data() + prefix.size() + 2 * i;
    if (std::from_chars(digits, digits + 2, hash[i], 16).ptr != digits + 2) return std::nullopt;
  }
  return hash;
}

}  // namespace

void PostgresStore::StartWatching() {
  notices_ = std::jthread([this](const std::stop_token& stop) { HearChanges(stop); });
}

// Connects, listens, and only then says that every change is told; when the connection fails,
// says at once that it is not, and tries again.
void PostgresStore::HearChanges(const std::stop_token& stop) {
  const common::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  const std::stop_callback waking(stop, [&wake] {
    const std::uint64_t one = 1;
    (void)!::write(wake.get(), &one, sizeof one);
  });
  auto retry = kFirstRetry;
  while (!stop.stop_requested()) {
    auto connection = PgConnection::Open(url_);
    if (connection && (*connection)->Exec(kListen)) {
      TellFollowing(true);
      retry = kFirstRetry;
      Hear(**connection, wake.get(), stop);
      TellFollowing(false);
    }
    pollfd waiting{.fd = wake.get(), .events = POLLIN, .revents = 0};
    ::poll(&waiting, 1, static_cast<int>(retry.count()));
    retry = std::min<std::chrono::milliseconds>(retry * 2, kLongestRetry);
  }
}

// Passes on the notices until the connection fails or the store stops.
void PostgresStore::Hear(PgConnection& connection, int wake, const std::stop_token& stop) {
  using Clock = std::chrono::steady_clock;
  PGconn* conn = connection.raw();
  auto heard = Clock::now();
  std::optional<Clock::time_point> asked;
  while (!stop.stop_requested()) {
    std::array<pollfd, 2> waiting{{{.fd = PQsocket(conn), .events = POLLIN, .revents = 0},
                                   {.fd = wake, .events = POLLIN, .revents = 0}}};
    if (::poll(waiting.data(), waiting.size(), 1000) < 0 && errno != EINTR) return;
    if (waiting[1].revents != 0) return;
    if (waiting[0].revents != 0) {
      if (PQconsumeInput(conn) == 0) return;
      heard = Clock::now();
      while (PGnotify* notice = PQnotifies(conn)) {
        Heard(notice->extra);
        PQfreemem(notice);
      }
      // The answer to the check, or the server's word that it ends the connection.
      while (PQisBusy(conn) == 0) {
        PGresult* result = PQgetResult(conn);
        if (result == nullptr) {
          asked.reset();
          break;
        }
        const bool failed = PQresultStatus(result) != PGRES_COMMAND_OK;
        PQclear(result);
        if (failed) return;
      }
      if (PQstatus(conn) != CONNECTION_OK) return;
    }
    const auto now = Clock::now();
    if (asked && now - *asked > kCheckAnswer) return;
    if (!asked && now - heard > kQuietCheck) {
      if (PQsendQuery(conn, kListen) == 0) return;
      asked = now;
    }
  }
}

void PostgresStore::Heard(std::string_view notice) {
  if (const auto websites = NumberAfter(notice, "website:")) {
    TellListChanged(BlockKind::Website, *websites);
  } else if (const auto programs = NumberAfter(notice, "software:")) {
    TellListChanged(BlockKind::Software, *programs);
  } else if (const auto token = HashAfter(notice, "session:")) {
    TellSessionChanged(*token);
  } else {
    // A notice of a later version of the tables: whatever it says, nothing kept may be trusted.
    TellFollowing(false);
    TellFollowing(true);
  }
}

std::unique_ptr<AttemptLimiter> PostgresStore::Limiter(std::string_view name, SignInLimits limits,
                                                       common::Clock clock) {
  return std::make_unique<PostgresLimiter>(*this, name, limits, std::move(clock));
}

Expected<std::optional<User>> PostgresStore::CreateUser(std::string_view name,
                                                        std::string_view email,
                                                        std::string_view passwordHash,
                                                        UnixSeconds now) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  static const std::string sql = std::string("INSERT INTO users (name, email, password_hash, ") +
                                 "created_at, updated_at) VALUES ($1, $2, $3, $4, $4) RETURNING " +
                                 kUserColumns;
  auto row = (*db)->Run(sql.c_str(), name, email, passwordHash, now);
  if (!row) {
    if ((*db)->failedState() == kUniqueViolation) return std::nullopt;
    return FailWrapped("create account", row.error());
  }
  return ReadUser(*row, 0);
}

Expected<std::optional<User>> PostgresStore::FindUser(std::int64_t userId) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  static const std::string sql =
      std::string("SELECT ") + kUserColumns + " FROM users WHERE id = $1";
  auto row = (*db)->Run(sql.c_str(), userId);
  if (!row) return FailWrapped("read account", row.error());
  if (row->rows() == 0) return std::nullopt;
  return ReadUser(*row, 0);
}

Expected<std::optional<std::pair<User, std::string>>> PostgresStore::FindUserByEmail(
    std::string_view email) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  static const std::string sql = std::string("SELECT ") + kUserColumns +
                                 ", password_hash FROM users WHERE lower(email) = lower($1)";
  auto row = (*db)->Run(sql.c_str(), email);
  if (!row) return FailWrapped("read account", row.error());
  if (row->rows() == 0) return std::nullopt;
  return std::pair{ReadUser(*row, 0), row->Text(0, 6)};
}

Expected<std::string> PostgresStore::PasswordHash(std::int64_t userId) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  auto row = (*db)->Run("SELECT password_hash FROM users WHERE id = $1", userId);
  if (!row) return FailWrapped("read account", row.error());
  if (row->rows() == 0) return Fail("read account: no such account");
  return row->Text(0, 0);
}

Status PostgresStore::Rename(std::int64_t userId, std::string_view name, UnixSeconds now) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  auto done =
      (*db)->Run("UPDATE users SET name = $1, updated_at = $2 WHERE id = $3", name, now, userId);
  if (!done) return FailWrapped("rename account", done.error());
  return {};
}

Expected<bool> PostgresStore::ChangeEmail(std::int64_t userId, std::string_view email,
                                          UnixSeconds now) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  auto done =
      (*db)->Run("UPDATE users SET email = $1, updated_at = $2 WHERE id = $3", email, now, userId);
  if (!done) {
    if ((*db)->failedState() == kUniqueViolation) return false;
    return FailWrapped("change e-mail address", done.error());
  }
  return true;
}

Expected<std::optional<Session>> PostgresStore::ReplacePassword(std::int64_t userId,
                                                                std::string_view passwordHash,
                                                                UnixSeconds now,
                                                                std::optional<NewSession> next) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  auto done = (*db)->Transaction([&]() -> Expected<std::optional<Session>> {
    auto set = (*db)->Run("UPDATE users SET password_hash = $1, updated_at = $2 WHERE id = $3",
                          passwordHash, now, userId);
    if (!set) return std::unexpected(set.error());
    auto revoked = (*db)->Run("DELETE FROM sessions WHERE user_id = $1", userId);
    if (!revoked) return std::unexpected(revoked.error());
    if (!next) return std::nullopt;
    return InsertSession(**db, userId, *next, now);
  });
  // Told at once rather than when the notice comes back: this service's next request already
  // sees the change. After a failure too, which costs nothing but a later read.
  TellSessionsOfUserEnded(userId);
  if (!done) return FailWrapped("change password", done.error());
  return done;
}

Expected<Session> PostgresStore::CreateSession(std::int64_t userId, const NewSession& session,
                                               UnixSeconds now) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  auto created = InsertSession(**db, userId, session, now);
  if (!created) return FailWrapped("create session", created.error());
  return created;
}

Expected<std::optional<SignedIn>> PostgresStore::FindSession(const TokenHash& token,
                                                             UnixSeconds now) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  auto row = (*db)->Run(
      "SELECT s.id, s.created_at, s.expires_at, u.id, u.name, u.email, u.image, u.created_at, "
      "u.updated_at FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = $1 AND s.expires_at > $2",
      token, now);
  if (!row) return FailWrapped("read session", row.error());
  if (row->rows() == 0) return std::nullopt;
  SignedIn found{.session = {.id = row->Int(0, 0),
                             .userId = row->Int(0, 3),
                             .createdAt = row->Int(0, 1),
                             .expiresAt = row->Int(0, 2)},
                 .user = ReadUser(*row, 3)};
  return found;
}

Status PostgresStore::DeleteSession(const TokenHash& token) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  auto done = (*db)->Run("DELETE FROM sessions WHERE token_hash = $1", token);
  TellSessionChanged(token);
  if (!done) return FailWrapped("end session", done.error());
  return {};
}

Status PostgresStore::DeleteExpiredSessions(UnixSeconds now) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  auto done = (*db)->Run("DELETE FROM sessions WHERE expires_at <= $1", now);
  if (!done) return FailWrapped("remove expired sessions", done.error());
  return {};
}

Expected<std::optional<SessionList>> PostgresStore::ListBlocksOfSession(BlockKind kind,
                                                                        const TokenHash& token,
                                                                        UnixSeconds now) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  auto rows = (*db)->Run(SqlFor(kind).listOfSession, token, now);
  if (!rows) return FailWrapped("read block list", rows.error());
  // No row: no such session. A row without a block's id: a session without blocks.
  if (rows->rows() == 0) return std::nullopt;
  SessionList list{.userId = rows->Int(0, 0),
                   .version = rows->Int(0, 1),
                   .expiresAt = rows->Int(0, 2),
                   .blocks = {}};
  list.blocks.reserve(static_cast<std::size_t>(rows->rows()));
  for (int i = 0; i < rows->rows(); ++i) {
    if (rows->IsNull(i, 3)) continue;
    list.blocks.push_back(Block{.id = rows->Int(i, 3),
                                .key = rows->Text(i, 4),
                                .startTime = rows->Text(i, 5),
                                .endTime = rows->Text(i, 6)});
  }
  return list;
}

Expected<std::optional<Block>> PostgresStore::AddBlock(BlockKind kind, std::int64_t userId,
                                                       const Block& block, UnixSeconds now,
                                                       std::size_t maxBlocks) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  // The account's row is locked first, so that two adds cannot both count the last free place.
  auto added = (*db)->Transaction([&]() -> Expected<std::optional<Block>> {
    auto locked = (*db)->Run("SELECT 1 FROM users WHERE id = $1 FOR UPDATE", userId);
    if (!locked) return std::unexpected(locked.error());
    auto row = (*db)->Run(SqlFor(kind).insert, userId, std::string_view(block.key),
                          std::string_view(block.startTime), std::string_view(block.endTime), now,
                          static_cast<std::int64_t>(maxBlocks));
    if (!row) return std::unexpected(row.error());
    if (row->rows() == 0) return std::nullopt;
    Block inserted = block;
    inserted.id = row->Int(0, 0);
    return inserted;
  });
  if (!added || *added) TellListChanged(kind, userId);
  if (!added) return FailWrapped("add block", added.error());
  return added;
}

Expected<bool> PostgresStore::DeleteBlock(BlockKind kind, std::int64_t userId,
                                          std::int64_t blockId) {
  auto db = Borrow();
  if (!db) return std::unexpected(db.error());
  auto removed = (*db)->Run(SqlFor(kind).remove, blockId, userId);
  if (!removed || removed->rows() > 0) TellListChanged(kind, userId);
  if (!removed) return FailWrapped("remove block", removed.error());
  return removed->rows() > 0;
}

}  // namespace hushgate::account
