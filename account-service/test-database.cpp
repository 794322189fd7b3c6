#include "account-service/test-database.hpp"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <random>

namespace hushgate::account::testing {

namespace {

const char* PostgresUrl() {
  const char* url = std::getenv("HUSHGATE_TEST_POSTGRES");
  return url != nullptr && *url != '\0' ? url : nullptr;
}

std::int64_t QueryPostgres(const std::string& url, const std::string& sql) {
  PGconn* conn = PQconnectdb(url.c_str());
  std::int64_t number = -1;
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* result = PQexec(conn, sql.c_str());
    const auto status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK) number = 0;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) {
      number = std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10);
    }
    PQclear(result);
  }
  PQfinish(conn);
  return number;
}

}  // namespace

bool UsingPostgres() { return PostgresUrl() != nullptr; }

std::string FreshDatabase(const std::filesystem::path& folder) {
  if (!UsingPostgres()) return (folder / "accounts.db").string();
  const std::string schema =
      "test_" + std::to_string(std::random_device()()) + std::to_string(std::random_device()());
  if (QueryPostgres(PostgresUrl(), "CREATE SCHEMA " + schema) != 0) return "no database";
  const std::string url = PostgresUrl();
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
         schema;
}

std::int64_t QueryNumber(const std::string& database, const std::string& sql) {
  if (UsingPostgres()) return QueryPostgres(database, sql);
  sqlite3* db = nullptr;
  std::int64_t number = -1;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      number = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return number;
}

}  // namespace hushgate::account::testing
