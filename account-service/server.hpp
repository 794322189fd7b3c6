#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account-service/auth.hpp"
#include "account-service/store.hpp"
#include "api/common/clock.hpp"

namespace hushgate::account {

// The origins of the desktop window's page, the front end's development server and its preview.
std::vector<std::string> DefaultAllowedOrigins();

struct ServiceOptions {
  // Pages of these origins may call the service from a browser, with credentials. Never "*".
  std::vector<std::string> allowedOrigins = DefaultAllowedOrigins();
  PasswordCost passwordCost = PasswordCost::Interactive;
  SignInLimits signInLimits;
  std::chrono::seconds sessionLifetime{30 * 24 * 3600};
  std::size_t maxBodyBytes = 64 * 1024;
  // Each open connection holds a worker while it is kept alive.
  std::size_t workers = 64;
  common::Clock clock = common::SystemNow;
  // Receives one line per request and one per internal failure; never a token or a password.
  std::function<void(std::string_view line)> log;
};

// The HTTP service: session operations under /api/auth, the two block lists at the root and the
// product's two web pages.
class AccountService {
 public:
  AccountService(Store& store, ServiceOptions options);
  ~AccountService();
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;

  // Binds the address; port 0 takes any free port. Gives the port bound.
  Expected<int> Bind(const std::string& host, int port);
  // Serves until Stop; false when serving failed.
  bool Run();
  void Stop();
  bool IsRunning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hushgate::account
