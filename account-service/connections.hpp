#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "account-service/client-address.hpp"

namespace hushgate::account {

// How the HTTP server shares its workers among connections.
struct ConnectionLimits {
  // Each open connection holds a worker while it is kept alive.
  std::size_t workers = 128;
  // Accepted connections that may wait for a worker; the next one is answered 503 at once.
  std::size_t queued = 128;
  // Open connections from one client address; the next one is answered 503. Fewer than the
  // workers, so that one address cannot hold them all.
  std::size_t perPeer = 96;
  // The request line, the headers and the body must have arrived within this time of the
  // request's start; a slower request is answered 408 and its connection closed.
  std::chrono::milliseconds requestDeadline{10'000};
  // Bytes of request line and headers together.
  std::size_t maxHeaderBytes = 64 * 1024;
};

// The HTTP server with connections that cannot starve each other: a client that sends its
// request slowly loses its connection at the deadline, one address holds a bounded number of
// workers, and a connection that finds every worker busy and the queue full gets 503 instead of
// waiting without end. Each request's remote_addr is its client's address: behind a trusted
// proxy, the one the proxy forwarded.
class GuardedServer : public httplib::Server {
 public:
  GuardedServer(ConnectionLimits limits, TrustedProxies proxies);

  // Ends the connection of the request being handled on this thread once its answer has gone
  // out, for a request whose body was refused unread.
  static void CloseAfterAnswer();
  // True while the request being handled on this thread is answered because it did not arrive
  // within the deadline.
  static bool RequestTimedOut();

  // Serves on a socket that is already listening, instead of one bound by bind_to_port.
  void Adopt(socket_t sock);
  // Ends listen_after_bind. An adopted socket is left listening: the library's stop() shuts a
  // socket down, which would end listening for every process holding it.
  void Stop();

 private:
  class PeerCount;
  bool process_and_close_socket(socket_t sock) override;
  bool Serve(socket_t sock);

  ConnectionLimits limits_;
  bool adopted_ = false;
  TrustedProxies proxies_;
  std::mutex peersMutex_;
  std::map<std::string, std::size_t, std::less<>> peers_;
};

}  // namespace hushgate::account
