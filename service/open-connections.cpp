/*
 * Lists the machine's TCP and UDP sockets over a sock_diag netlink socket, picks the users' web
 * connections among them and asks the kernel to destroy those. EndWebConnections drives the path:
 * ListOpenSockets runs four dumps through ParseSocketList, SocketsOfProgram reads /proc for inodes
 * to spare, ConnectionsToEnd filters, and EndSocket sends one request per chosen socket. Nothing
 * is kept between calls; OpenSocket carries everything from the listing to the destroy request,
 * with ports in host order and addresses and cookie as the kernel gave them.
 */
#include "open-connections.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "api/common/unique-fd.hpp"

namespace hushgate::service {
namespace {

constexpr std::uint16_t kHttp = 80;
constexpr std::uint16_t kHttps = 443;

bool IsLoopback(const OpenSocket& socket) {
  const auto& a = socket.remote;
  if (socket.family == AF_INET) return a[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 0, 1};
  if (a == kLoopback6) return true;
  // An IPv4 address reached through an IPv6 socket: ::ffff:127.x.y.z.
  const bool mapped = std::all_of(a.begin(), a.begin() + 10, [](auto b) { return b == 0; }) &&
                      a[10] == 0xff && a[11] == 0xff;
  return mapped && a[12] == 127;
}

// Looks at the far end's port alone, so a connection accepted by a local server on 443 from a
// client's port 40032 does not match.
bool IsWebPort(const OpenSocket& socket) {
  if (socket.transport == Transport::Udp) return socket.remotePort == kHttps;
  return socket.remotePort == kHttp || socket.remotePort == kHttps;
}

std::uint8_t Protocol(Transport transport) {
  return transport == Transport::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
}

// Opening can fail: callers must check get() for a negative value before use and read errno at
// once.
common::UniqueFd NetlinkSocket() {
  return common::UniqueFd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
}

// Sent to the kernel as raw bytes, so the header must stay first with the body directly behind it.
struct Request {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// Starts from zeros, so a dump request carries no address, port or cookie; EndSocket fills those
// in afterwards. The sequence number can be a constant because replies are not matched by it:
// every socket has one request outstanding at a time.
Request MakeRequest(std::uint16_t type, std::uint16_t flags, std::uint8_t family,
                    Transport transport, std::uint32_t states) {
  Request request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = flags;
  request.header.nlmsg_seq = 1;
  request.body.sdiag_family = family;
  request.body.sdiag_protocol = Protocol(transport);
  request.body.idiag_states = states;
  return request;
}

common::Status Send(int fd, const Request& request, std::string_view what) {
  // A zero port id in the netlink address means the kernel itself.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
             sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
    return std::unexpected(common::ErrorFromErrno(what, errno));
  }
  return {};
}

// Appends the sockets of one family and transport; the dump ends with a done message.
common::Status Dump(int fd, std::uint8_t family, Transport transport,
                    std::vector<OpenSocket>& into) {
  // The kernel takes a bit mask with one bit per state number: ESTABLISHED is 1 and SYN_SENT is 2,
  // so TCP asks for 0b110 and UDP for 0b010.
  const std::uint32_t states = transport == Transport::Tcp
                                   ? (1U << TCP_ESTABLISHED) | (1U << TCP_SYN_SENT)
                                   : (1U << TCP_ESTABLISHED);
  const auto request =
      MakeRequest(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, family, transport, states);
  if (auto sent = Send(fd, request, "list sockets"); !sent) return sent;
  alignas(nlmsghdr) std::uint8_t buffer[32768];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(common::ErrorFromErrno("list sockets", errno));
    }
    const std::span<const std::uint8_t> reply(buffer, static_cast<std::size_t>(got));
    // Parsed before looking for the done message, since both may arrive in the same datagram and
    // returning first would lose the sockets in it.
    auto parsed = ParseSocketList(reply, transport);
    into.insert(into.end(), parsed.begin(), parsed.end());
    int length = static_cast<int>(got);
    for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(h, length);
         h = NLMSG_NEXT(h, length)) {
      // The reply has to be read up to here: ListOpenSockets reuses the descriptor, and leftovers
      // would be taken for the next dump's answer and labelled with the wrong transport.
      if (h->nlmsg_type == NLMSG_DONE) return {};
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        return std::unexpected(common::ErrorFromErrno("list sockets", -error->error));
      }
    }
    if (got == 0) return {};
  }
}

// Gives an empty string when the link cannot be read, for example because the process has exited.
// The kernel adds the suffix to the exe link of a program whose file was removed or replaced, so
// it is cut off before comparing.
std::string ReadLink(const std::filesystem::path& path) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(path, error).string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

// The parent from /proc/PID/stat: the fourth field, counted after the program name's closing
// parenthesis (the name itself may hold blanks and parentheses).
std::optional<int> ParentOf(const std::filesystem::path& processFolder) {
  std::ifstream in(processFolder / "stat");
  std::string stat;
  std::getline(in, stat);
  // The last parenthesis is the one that closes the name: "100 (odd) name) S 1 1 1 0" leaves " S 1
  // 1 1 0". The state is a letter, so the first digit after it begins the parent's pid, here 1.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(stat).substr(close + 1);
  // " S PPID ..."
  const auto start = rest.find_first_of("0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  int parent = 0;
  if (std::from_chars(rest.data() + start, rest.data() + rest.size(), parent).ec != std::errc{})
    return std::nullopt;
  return parent;
}

}  // namespace

UserRange ReadUserRange(const std::filesystem::path& loginDefs) {
  UserRange range;
  std::ifstream in(loginDefs);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = line;
    // Cutting at the first blank compares whole keys, so "UID_MAXIMUM 7" and "# UID_MIN 1" are
    // passed over. A line without blanks is all key and has an empty value, which fails to parse
    // below.
    const auto key = text.substr(0, text.find_first_of(" \t"));
    if (key != "UID_MIN" && key != "UID_MAX") continue;
    auto value = text.substr(key.size());
    value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
    std::uint32_t number = 0;
    const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
    // A value that is missing, zero or too large for 32 bits leaves the range as it was. If a key
    // occurs twice, the later valid line wins.
    if (parsed.ec != std::errc{} || number == 0) continue;
    (key == "UID_MIN" ? range.first : range.last) = number;
  }
  return range;
}

std::vector<OpenSocket> ConnectionsToEnd(std::span<const OpenSocket> sockets, UserRange users,
                                         const std::set<std::uint32_t>& keptInodes) {
  std::vector<OpenSocket> chosen;
  for (const auto& socket : sockets) {
    // Both ends of the range are included: with 1000 to 60000, uid 60000 is chosen and 999 is not.
    if (socket.uid < users.first || socket.uid > users.last) continue;
    // A TCP connection still being opened counts too; left alone, it would become established just
    // after the block started.
    if (socket.state != TCP_ESTABLISHED &&
        !(socket.transport == Transport::Tcp && socket.state == TCP_SYN_SENT)) {
      continue;
    }
    if (!IsWebPort(socket) || IsLoopback(socket) || keptInodes.contains(socket.inode)) continue;
    chosen.push_back(socket);
  }
  return chosen;
}

std::vector<OpenSocket> ParseSocketList(std::span<const std::uint8_t> reply, Transport transport) {
  std::vector<OpenSocket> sockets;
  int length = static_cast<int>(reply.size());
  for (auto* h = reinterpret_cast<const nlmsghdr*>(reply.data()); NLMSG_OK(h, length);
       h = NLMSG_NEXT(h, length)) {
    // The length test comes before the copy, so a message too short to hold the whole structure is
    // never read past its end.
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
      continue;
    inet_diag_msg message;
    std::memcpy(&message, NLMSG_DATA(h), sizeof message);
    if (message.idiag_family != AF_INET && message.idiag_family != AF_INET6) continue;
    OpenSocket socket;
    socket.transport = transport;
    socket.family = message.idiag_family;
    socket.state = message.idiag_state;
    socket.localPort = ntohs(message.id.idiag_sport);
    socket.remotePort = ntohs(message.id.idiag_dport);
    std::memcpy(socket.local.data(), message.id.idiag_src, 16);
    std::memcpy(socket.remote.data(), message.id.idiag_dst, 16);
    socket.interface = message.id.idiag_if;
    socket.cookie = {message.id.idiag_cookie[0], message.id.idiag_cookie[1]};
    socket.uid = message.idiag_uid;
    socket.inode = message.idiag_inode;
    sockets.push_back(socket);
  }
  return sockets;
}

// One failed dump fails the whole call, and the sockets gathered until then are dropped.
common::Expected<std::vector<OpenSocket>> ListOpenSockets() {
  const common::UniqueFd netlink = NetlinkSocket();
  if (netlink.get() < 0) return std::unexpected(common::ErrorFromErrno("list sockets", errno));
  std::vector<OpenSocket> sockets;
  for (const Transport transport : {Transport::Tcp, Transport::Udp}) {
    for (const std::uint8_t family : {AF_INET, AF_INET6}) {
      if (auto dumped = Dump(netlink.get(), family, transport, sockets); !dumped) {
        return std::unexpected(dumped.error());
      }
    }
  }
  return sockets;
}

common::Status EndSocket(const OpenSocket& socket) {
  const common::UniqueFd netlink = NetlinkSocket();
  if (netlink.get() < 0) return std::unexpected(common::ErrorFromErrno("end socket", errno));
  // The acknowledgement flag makes the kernel answer on success as well, so the single receive
  // below has something to wait for.
  auto request =
      MakeRequest(SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK, socket.family, socket.transport, ~0U);
  auto& id = request.body.id;
  id.idiag_sport = htons(socket.localPort);
  id.idiag_dport = htons(socket.remotePort);
  std::memcpy(id.idiag_src, socket.local.data(), 16);
  std::memcpy(id.idiag_dst, socket.remote.data(), 16);
  id.idiag_if = socket.interface;
  // The cookie ties the request to the very socket that was listed, not to a newer one that has
  // since taken the same addresses and ports.
  id.idiag_cookie[0] = socket.cookie[0];
  id.idiag_cookie[1] = socket.cookie[1];
  if (auto sent = Send(netlink.get(), request, "end socket"); !sent) return sent;

  alignas(nlmsghdr) std::uint8_t buffer[1024];
  ssize_t got;
  do {
    got = recv(netlink.get(), buffer, sizeof buffer, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(common::ErrorFromErrno("end socket", errno));
  const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
  // An acknowledgement has the type of an error message: error 0 means success, and a failure is a
  // negative errno, hence the sign change below.
  if (!NLMSG_OK(header, static_cast<int>(got)) || header->nlmsg_type != NLMSG_ERROR) {
    return common::Fail("end socket: unexpected answer from the kernel");
  }
  const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
  // Closed by its program, or ended by the peer, since it was listed.
  if (error == 0 || error == ENOENT) return {};
  if (error == EOPNOTSUPP) {
    return common::Fail("end socket: this kernel cannot end sockets (no INET_DIAG_DESTROY)");
  }
  return std::unexpected(common::ErrorFromErrno("end socket", error));
}

std::set<std::uint32_t> SocketsOfProgram(const std::filesystem::path& windowProgram,
                                         const std::filesystem::path& proc) {
  std::set<std::uint32_t> inodes;
  // Needed because ReadLink returns an empty string for unreadable exe links: an empty program
  // path would match those processes and spare their sockets.
  if (windowProgram.empty()) return inodes;
  std::map<int, int> parents;
  std::set<int> kept;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(proc, error)) {
    const std::string name = entry.path().filename().string();
    int pid = 0;
    // Skips entries of /proc that are not processes.
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    if (const auto parent = ParentOf(entry.path())) parents[pid] = *parent;
    if (ReadLink(entry.path() / "exe") == windowProgram.string()) kept.insert(pid);
  }
  if (kept.empty()) return inodes;
  // The web engine's processes descend from the window: add children until none is new.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents) {
      if (kept.contains(parent) && kept.insert(pid).second) grew = true;
    }
  }
  constexpr std::string_view kSocket = "socket:[";
  for (const int pid : kept) {
    for (const auto& fd :
         std::filesystem::directory_iterator(proc / std::to_string(pid) / "fd", error)) {
      const std::string target = ReadLink(fd.path());
      if (!target.starts_with(kSocket)) continue;
      std::uint32_t inode = 0;
      // Parsing stops at the closing bracket: "socket:[12]" gives 12. Zero stands for a failed
      // parse and is not added.
      std::from_chars(target.data() + kSocket.size(), target.data() + target.size(), inode);
      if (inode != 0) inodes.insert(inode);
    }
  }
  return inodes;
}

common::Expected<EndedConnections> EndWebConnections(UserRange users,
                                                     const std::filesystem::path& windowProgram) {
  const auto sockets = ListOpenSockets();
  if (!sockets) return std::unexpected(sockets.error());
  // The window's sockets are read after the list is taken. In the opposite order, a connection the
  // window opened in between would be listed but not spared.
  const auto chosen = ConnectionsToEnd(*sockets, users, SocketsOfProgram(windowProgram));
  EndedConnections outcome;
  for (const auto& socket : chosen) {
    // A refusal does not stop the loop, so the remaining connections are still tried. Sockets
    // already gone count as ended, because EndSocket reports success for them.
    if (auto ended = EndSocket(socket); ended) {
      ++outcome.ended;
    } else {
      ++outcome.refused;
      if (!outcome.firstError) outcome.firstError = ended.error();
    }
  }
  return outcome;
}

}  // namespace hushgate::service
