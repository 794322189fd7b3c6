#pragma once

// Where the service listens. Installed, systemd holds 127.0.0.1:8787 for it from boot on (a
// socket unit) and hands the listening socket over at start, so that no other user's program can
// take the address while the service restarts or is stopped; started by hand, it binds the
// address of --listen itself.

#include <string>

#include "account-service/server.hpp"

namespace hushgate::account {

struct ListenAddress {
  std::string host;
  int port = 0;
  bool fromSystemd = false;  // the socket was passed by systemd
};

// Makes `service` listen on the socket systemd passed, else on host:port. Fails when systemd
// passed something other than one listening TCP socket, or the address cannot be bound.
Expected<ListenAddress> Listen(AccountService& service, const std::string& host, int port);

}  // namespace hushgate::account
