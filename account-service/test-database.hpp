#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace hushgate::account::testing {

// The database the tests run against: a SQLite file, or a PostgreSQL database when
// HUSHGATE_TEST_POSTGRES holds its URL (the test stage starts a throwaway server for it).
bool UsingPostgres();

// A fresh, empty database for one test: a file in `folder`, or a schema of its own in the
// PostgreSQL database, named by a URL that puts its tables there.
std::string FreshDatabase(const std::filesystem::path& folder);

// The number a query on `database` answers with (its first column of its first row), for checks
// of what is stored; -1 when the query fails.
std::int64_t QueryNumber(const std::string& database, const std::string& sql);

}  // namespace hushgate::account::testing
