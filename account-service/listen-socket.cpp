/*
 * Gives the service its listening socket at start. A single socket passed by systemd is checked,
 * its address is read back from the kernel and the service adopts it; with none passed, the
 * service binds the given host and port itself. Either way the caller gets the address really in
 * use.
 */
#include "account-service/listen-socket.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>

namespace hushgate::account {
namespace {

Expected<ListenAddress> AddressOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(
        common::ErrorFromErrno("read the address of the socket from systemd", errno));
  }
  char text[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    // The kernel stores ports in network byte order, hence ntohs.
    port = ntohs(v4.sin_port);
  } else {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  return ListenAddress{.host = text, .port = port, .fromSystemd = true};
}

}  // namespace

Expected<ListenAddress> Listen(AccountService& service, const std::string& host, int port) {
  // Also clears the variables that passed the socket, so that no child takes it for its own.
  const int passed = sd_listen_fds(1);
  if (passed < 0) {
    // sd_listen_fds reports failure as a negative errno value, so the sign is turned back.
    return std::unexpected(common::ErrorFromErrno("take the socket from systemd", -passed));
  }
  if (passed == 0) {
    auto bound = service.Bind(host, port);
    if (!bound) return std::unexpected(bound.error());
    // Reports the port that Bind returned, which differs from the requested one when that was 0.
    return ListenAddress{.host = host, .port = *bound};
  }
  const int fd = SD_LISTEN_FDS_START;
  // AF_UNSPEC admits IPv4 and IPv6, 1 demands a listening socket and 0 accepts any port. The call
  // gives 0 for a mismatch and a negative value for an error, so <= 0 refuses both. AddressOf
  // relies on this check when it treats whatever is not IPv4 as IPv6.
  if (passed != 1 || sd_is_socket_inet(fd, AF_UNSPEC, SOCK_STREAM, 1, 0) <= 0) {
    return common::Fail("systemd passed " + std::to_string(passed) +
                        " socket(s); the service takes one listening TCP socket "
                        "(ListenStream=HOST:PORT in its socket unit)");
  }
  auto address = AddressOf(fd);
  if (!address) return address;
  service.Adopt(fd, address->host, address->port);
  return address;
}

}  // namespace hushgate::account
