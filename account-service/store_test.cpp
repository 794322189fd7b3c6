#include "account-service/store.hpp"

#include <gtest/gtest.h>

namespace hushgate::account {
namespace {

// Every way a URL can carry a PostgreSQL password, and the libpq texts that may quote it.
TEST(WithoutPasswordTest, HidesEveryFormOfThePassword) {
  struct Case {
    const char* url;
    const char* masked;
  };
  const Case cases[] = {
      {"postgresql://ann:secret@db.example.org/hushgate",
       "postgresql://ann:***@db.example.org/hushgate"},
      {"postgresql://ann:se?cr#et@db/h", "postgresql://ann:***@db/h"},
      {"postgresql://ann:se/c@r@db/h?sslmode=require", "postgresql://ann:***@db/h?sslmode=require"},
      {"postgres://ann:s%40cret@db/h", "postgres://ann:***@db/h"},
      {"postgresql://db/h?user=ann&password=secret&sslmode=require",
       "postgresql://db/h?user=ann&password=***&sslmode=require"},
      {"postgresql://db/h?PASSWORD=secret", "postgresql://db/h?PASSWORD=***"},
      {"postgresql://db/h?%70assword=secret", "postgresql://db/h?%70assword=***"},
      {"postgresql://db/h?sslpassword=secret", "postgresql://db/h?sslpassword=***"},
      {"postgresql://ann@db/h?sslmode=require", "postgresql://ann@db/h?sslmode=require"},
      {"/var/lib/hushgate/accounts:db@x", "/var/lib/hushgate/accounts:db@x"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutPassword(c.url), c.masked) << c.url;

  const std::string url = "postgresql://ann:s%40cret@db/h?password=an%20other";
  EXPECT_EQ(WithoutPasswordOf(
                "invalid percent-encoded token: \"s%40cret\", s@cret, an other; " + url, url),
            "invalid percent-encoded token: \"***\", ***, ***; "
            "postgresql://ann:***@db/h?password=***");
}

}  // namespace
}  // namespace hushgate::account
