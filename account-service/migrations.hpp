#pragma once

#include <string_view>
#include <vector>

namespace hushgate::account {

// One numbered SQL file of account-service/sql, built into the executable so that the service
// needs nothing beside itself to create or upgrade a database.
struct Migration {
  int version;
  std::string_view name;
  std::string_view sql;
};

// In ascending version order.
const std::vector<Migration>& Migrations();

}  // namespace hushgate::account
