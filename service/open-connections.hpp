#pragma once

// The users' open web connections, ended when a website block starts. The hosts section only
// stops the next lookup: a page already open keeps its connection to the site, and the browser
// hands that connection to every new request and tab for the same site. Ending the connection
// makes the browser look the name up again, and the hosts section answers.
//
// Which connections: every established TCP connection (IPv4 and IPv6) and every connected UDP
// socket (HTTP/3) of a user's process whose far end is a web port (80 or 443 for TCP, 443 for
// UDP) on an address that is not loopback. Not by the blocked names' addresses: the service has
// no network of its own to look them up, and a site's addresses change from lookup to lookup.
// A browser opens the ended connections of sites that stay allowed again at once.
//
// Never touched: root's and system users' sockets (outside login.defs' UID_MIN..UID_MAX), loopback
// connections (the local account service among them), and the sockets of Hushgate's own window
// and its web engine's processes, which talk to the account service wherever it is.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "api/common/error.hpp"

namespace hushgate::service {

enum class Transport : std::uint8_t { Tcp, Udp };

// One socket as the kernel's socket list reports it. Addresses are in network order, an IPv4
// address in the first four bytes.
struct OpenSocket {
  Transport transport = Transport::Tcp;
  std::uint8_t family = 0;  // AF_INET or AF_INET6
  std::uint8_t state = 0;   // TCP_ESTABLISHED, ...; a connected UDP socket reports established
  std::uint16_t localPort = 0;
  std::uint16_t remotePort = 0;
  std::array<std::uint8_t, 16> local{};
  std::array<std::uint8_t, 16> remote{};
  std::uint32_t interface = 0;
  std::array<std::uint32_t, 2> cookie{};
  std::uint32_t uid = 0;
  std::uint32_t inode = 0;
};

// The uids of people's accounts.
struct UserRange {
  std::uint32_t first = 1000;
  std::uint32_t last = 60000;
};

// UID_MIN and UID_MAX from a login.defs file; the usual 1000..60000 for what it does not say.
UserRange ReadUserRange(const std::filesystem::path& loginDefs);

// The sockets a website block ends, in the order given. keptInodes: sockets never to end.
std::vector<OpenSocket> ConnectionsToEnd(std::span<const OpenSocket> sockets, UserRange users,
                                         const std::set<std::uint32_t>& keptInodes);

// The sockets described by one reply of the kernel's socket list (netlink messages); the rest
// of the reply (done, errors, unknown messages) is skipped.
std::vector<OpenSocket> ParseSocketList(std::span<const std::uint8_t> reply, Transport transport);

// The established TCP and connected UDP sockets of the network namespace, IPv4 and IPv6.
common::Expected<std::vector<OpenSocket>> ListOpenSockets();

// Ends one socket: its process sees the connection aborted. A socket gone since it was listed
// is no error. Needs CAP_NET_ADMIN and a kernel built with socket destroying.
common::Status EndSocket(const OpenSocket& socket);

// The sockets held by the processes running the program at windowProgram and by their
// descendants, read from the proc folder given.
std::set<std::uint32_t> SocketsOfProgram(const std::filesystem::path& windowProgram,
                                         const std::filesystem::path& proc = "/proc");

struct EndedConnections {
  int ended = 0;
  // Those the kernel refused; the first refusal's error.
  int refused = 0;
  std::optional<common::Error> firstError;
};

// Lists, chooses and ends. An error when the socket list cannot be read.
common::Expected<EndedConnections> EndWebConnections(UserRange users,
                                                     const std::filesystem::path& windowProgram);

}  // namespace hushgate::service
