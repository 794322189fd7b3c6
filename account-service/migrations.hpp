#pragma once

#include <string_view>
#include <vector>

namespace hushgate::account {

// One numbered SQL file of account-service/sql/<kind of database>, built into the executable so
// that the service needs nothing beside itself to create or upgrade a database.
struct Migration {
  int version;
  std::string_view name;
  std::string_view sql;
};

// In ascending version order.
const std::vector<Migration>& SqliteMigrations();
const std::vector<Migration>& PostgresMigrations();

}  // namespace hushgate::account
