#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "account-service/auth.hpp"
#include "account-service/connections.hpp"
#include "account-service/limits.hpp"
#include "account-service/list-cache.hpp"
#include "account-service/store.hpp"
#include "api/common/clock.hpp"

namespace hushgate::account {

// The origin of the desktop window's page. Others, such as the front end's development server,
// are allowed only when asked for.
std::vector<std::string> DefaultAllowedOrigins();

struct ServiceOptions {
  // Pages of these origins may call the service from a browser, with credentials. Never "*".
  // The service's own pages are always allowed.
  std::vector<std::string> allowedOrigins = DefaultAllowedOrigins();
  PasswordCost passwordCost = PasswordCost::Interactive;
  SignInLimits signInLimits;
  // Sign-ups from one client address, whether they succeed or not.
  SignInLimits signUpLimits{.perAccountAndAddress = 0,
                            .perAddress = 30,
                            .window = std::chrono::minutes(15),
                            .perAccount = 0};
  // Wrong current passwords given to change the password of one account: from one client
  // address, and from all together, so that a stolen token does not let its holder guess the
  // password at speed and cannot shut the owner out either.
  SignInLimits passwordChangeLimits{.perAccountAndAddress = 5,
                                    .perAddress = 0,
                                    .window = std::chrono::minutes(15),
                                    .perAccount = 20,
                                    .accountWindow = std::chrono::hours(1)};
  // How often the counts of the limits forget the attempts that have left their windows.
  std::chrono::seconds pruneInterval{60};
  // Password hashes that run at once (each takes 64 MiB at the interactive cost), and how long a
  // request waits for one of them before it is answered 503.
  std::size_t hashSlots = std::max(1u, std::thread::hardware_concurrency());
  std::chrono::milliseconds hashWait{5000};
  std::chrono::seconds sessionLifetime{30 * 24 * 3600};
  // How much of the recent answers to list requests is kept in memory.
  ListCache::Limits listCache;
  std::size_t maxBodyBytes = 64 * 1024;
  ConnectionLimits connections;
  // Proxies whose X-Forwarded-For names the client; see TrustedProxies.
  TrustedProxies trustedProxies;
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
  // Serves on `fd`, a socket already listening on host:port, in place of binding one. Stop
  // leaves it listening: whoever passed it (systemd) keeps it for the next start.
  void Adopt(int fd, const std::string& host, int port);
  // Serves until Stop; false when serving failed.
  bool Run();
  void Stop();
  bool IsRunning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hushgate::account
