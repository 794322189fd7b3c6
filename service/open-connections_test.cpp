#include "open-connections.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace hushgate::service {
namespace {

// One row of the kernel's socket list as `ss -tuna` would show it, with the owner and inode:
// "tcp ESTAB uid local-address:port remote-address:port inode"; IPv6 addresses in brackets.
OpenSocket Row(std::string_view row) {
  std::istringstream in{std::string(row)};
  std::string transport, state, local, remote;
  OpenSocket socket;
  in >> transport >> state >> socket.uid >> local >> remote >> socket.inode;
  socket.transport = transport == "udp" ? Transport::Udp : Transport::Tcp;
  socket.state = state == "ESTAB"      ? TCP_ESTABLISHED
                 : state == "SYN-SENT" ? TCP_SYN_SENT
                                       : TCP_CLOSE;
  const auto address = [&](const std::string& text, auto& bytes, std::uint16_t& port) {
    const auto colon = text.rfind(':');
    port = static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1)));
    std::string host = text.substr(0, colon);
    if (host.starts_with('[')) {
      socket.family = AF_INET6;
      host = host.substr(1, host.size() - 2);
      EXPECT_EQ(inet_pton(AF_INET6, host.c_str(), bytes.data()), 1) << host;
    } else {
      socket.family = AF_INET;
      EXPECT_EQ(inet_pton(AF_INET, host.c_str(), bytes.data()), 1) << host;
    }
  };
  address(local, socket.local, socket.localPort);
  address(remote, socket.remote, socket.remotePort);
  return socket;
}

TEST(ConnectionsToEnd, ChoosesUsersWebConnectionsOffThisMachine) {
  struct Case {
    std::string_view row;
    bool ended;
  };
  const Case cases[] = {
      // A person's browser: HTTPS, HTTP, HTTP/3, IPv6, a connection still being opened.
      {"tcp ESTAB 1000 192.0.2.2:40000 192.0.2.1:443 11", true},
      {"tcp ESTAB 60000 192.0.2.2:40001 192.0.2.1:80 12", true},
      {"udp ESTAB 1500 192.0.2.2:40002 192.0.2.1:443 13", true},
      {"tcp ESTAB 1500 [2001:db8::2]:40003 [2001:db8::1]:443 14", true},
      {"tcp ESTAB 1500 [::ffff:192.0.2.2]:40004 [::ffff:192.0.2.1]:443 15", true},
      {"tcp SYN-SENT 1500 192.0.2.2:40005 192.0.2.1:443 16", true},
      // Root's, a system user's, nobody's.
      {"tcp ESTAB 0 192.0.2.2:40010 192.0.2.1:443 20", false},
      {"tcp ESTAB 999 192.0.2.2:40011 192.0.2.1:443 21", false},
      {"udp ESTAB 65534 192.0.2.2:40012 192.0.2.1:443 22", false},
      // Loopback, the local account service among them, in every spelling.
      {"tcp ESTAB 1500 127.0.0.1:40020 127.0.0.1:443 30", false},
      {"tcp ESTAB 1500 127.0.0.2:40021 127.0.0.2:80 31", false},
      {"tcp ESTAB 1500 [::1]:40022 [::1]:443 32", false},
      {"tcp ESTAB 1500 [::ffff:127.0.0.1]:40023 [::ffff:127.0.0.1]:443 33", false},
      // Not web ports: mail, a UDP port 80, a server's accepted connection (the far end's port
      // is the client's), DNS.
      {"tcp ESTAB 1500 192.0.2.2:40030 192.0.2.1:993 40", false},
      {"udp ESTAB 1500 192.0.2.2:40031 192.0.2.1:80 41", false},
      {"tcp ESTAB 1500 192.0.2.2:443 192.0.2.1:40032 42", false},
      {"udp ESTAB 1500 192.0.2.2:40033 192.0.2.1:53 43", false},
      // Not connected: a UDP socket bound only, a closed TCP socket.
      {"udp UNCONN 1500 0.0.0.0:40040 0.0.0.0:0 50", false},
      {"tcp CLOSE 1500 192.0.2.2:40041 192.0.2.1:443 51", false},
      // Held by the window (its account service may be anywhere).
      {"tcp ESTAB 1500 192.0.2.2:40050 198.51.100.7:443 60", false},
  };
  std::vector<OpenSocket> sockets;
  for (const auto& c : cases) sockets.push_back(Row(c.row));
  const auto chosen = ConnectionsToEnd(sockets, UserRange{1000, 60000}, {60});
  for (const auto& c : cases) {
    const auto inode = Row(c.row).inode;
    const bool ended =
        std::ranges::any_of(chosen, [&](const OpenSocket& s) { return s.inode == inode; });
    EXPECT_EQ(ended, c.ended) << c.row;
  }
}

TEST(ConnectionsToEnd, TakesTheUserRangeFromLoginDefs) {
  const auto folder = std::filesystem::path(testing::TempDir());
  const auto defs = folder / "login.defs";
  std::ofstream(defs) << "# UID_MIN 1\nUID_MIN\t\t\t 5000\nUID_MAXIMUM 7\nGID_MIN 100\n";
  const auto range = ReadUserRange(defs);
  EXPECT_EQ(range.first, 5000U);
  EXPECT_EQ(range.last, 60000U);
  const auto missing = ReadUserRange(folder / "no-such-file");
  EXPECT_EQ(missing.first, 1000U);

  const OpenSocket sockets[] = {Row("tcp ESTAB 1000 192.0.2.2:40000 192.0.2.1:443 1"),
                                Row("tcp ESTAB 5000 192.0.2.2:40001 192.0.2.1:443 2")};
  const auto chosen = ConnectionsToEnd(sockets, range, {});
  ASSERT_EQ(chosen.size(), 1U);
  EXPECT_EQ(chosen[0].inode, 2U);
}

// A reply as the kernel sends it: messages back to back, each padded to four bytes.
void Append(std::vector<std::uint8_t>& reply, std::uint16_t type, const void* body,
            std::size_t size) {
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(size);
  header.nlmsg_type = type;
  const auto at = reply.size();
  reply.resize(at + NLMSG_ALIGN(header.nlmsg_len));
  std::memcpy(reply.data() + at, &header, sizeof header);
  std::memcpy(reply.data() + at + NLMSG_HDRLEN, body, size);
}

TEST(ParseSocketList, ReadsTheKernelsMessages) {
  inet_diag_msg v6{};
  v6.idiag_family = AF_INET6;
  v6.idiag_state = TCP_ESTABLISHED;
  v6.id.idiag_sport = htons(40000);
  v6.id.idiag_dport = htons(443);
  inet_pton(AF_INET6, "2001:db8::2", v6.id.idiag_src);
  inet_pton(AF_INET6, "2001:db8::1", v6.id.idiag_dst);
  v6.id.idiag_if = 3;
  v6.id.idiag_cookie[0] = 0xdead;
  v6.id.idiag_cookie[1] = 0xbeef;
  v6.idiag_uid = 1500;
  v6.idiag_inode = 777;
  inet_diag_msg v4 = v6;
  v4.idiag_family = AF_INET;
  inet_pton(AF_INET, "192.0.2.1", v4.id.idiag_dst);

  std::vector<std::uint8_t> reply;
  Append(reply, SOCK_DIAG_BY_FAMILY, &v6, sizeof v6);
  // Not a socket: skipped.
  const int unknown = 0;
  Append(reply, NLMSG_NOOP, &unknown, sizeof unknown);
  Append(reply, SOCK_DIAG_BY_FAMILY, &v4, sizeof v4);
  // Cut short: skipped.
  Append(reply, SOCK_DIAG_BY_FAMILY, &v4, 8);
  Append(reply, NLMSG_DONE, &unknown, sizeof unknown);

  const auto sockets = ParseSocketList(reply, Transport::Udp);
  ASSERT_EQ(sockets.size(), 2U);
  const auto& first = sockets[0];
  EXPECT_EQ(first.transport, Transport::Udp);
  EXPECT_EQ(first.family, AF_INET6);
  EXPECT_EQ(first.localPort, 40000);
  EXPECT_EQ(first.remotePort, 443);
  EXPECT_EQ(first.remote[0], 0x20);
  EXPECT_EQ(first.remote[15], 1);
  EXPECT_EQ(first.interface, 3U);
  EXPECT_EQ(first.cookie, (std::array<std::uint32_t, 2>{0xdead, 0xbeef}));
  EXPECT_EQ(first.uid, 1500U);
  EXPECT_EQ(first.inode, 777U);
  EXPECT_EQ(sockets[1].family, AF_INET);
  EXPECT_EQ((std::array<std::uint8_t, 4>{sockets[1].remote[0], sockets[1].remote[1],
                                         sockets[1].remote[2], sockets[1].remote[3]}),
            (std::array<std::uint8_t, 4>{192, 0, 2, 1}));
}

// A proc folder with processes given as (pid, parent, program, socket inodes).
struct FakeProcess {
  int pid;
  int parent;
  std::string program;
  std::vector<std::uint32_t> sockets;
};

std::filesystem::path FakeProc(const std::vector<FakeProcess>& processes) {
  const auto proc = std::filesystem::path(testing::TempDir()) / "proc";
  std::filesystem::remove_all(proc);
  for (const auto& p : processes) {
    const auto folder = proc / std::to_string(p.pid);
    std::filesystem::create_directories(folder / "fd");
    // A program name with blanks and parentheses, as a process may give itself.
    std::ofstream(folder / "stat") << p.pid << " (odd) name) S " << p.parent << " 1 1 0\n";
    std::filesystem::create_symlink(p.program, folder / "exe");
    int fd = 3;
    for (const auto inode : p.sockets) {
      std::filesystem::create_symlink("socket:[" + std::to_string(inode) + "]",
                                      folder / "fd" / std::to_string(fd++));
    }
    std::filesystem::create_symlink("/dev/null", folder / "fd" / "0");
  }
  std::filesystem::create_directories(proc / "self-like-folder");
  return proc;
}

TEST(SocketsOfProgram, TheWindowAndItsDescendantsKeepTheirSockets) {
  const auto proc = FakeProc({
      {1, 0, "/sbin/init", {1}},
      {100, 1, "/usr/bin/hushgate", {10, 11}},
      {101, 100, "/usr/lib/qt6/libexec/QtWebEngineProcess", {12}},
      {102, 101, "/usr/lib/qt6/libexec/QtWebEngineProcess", {13}},
      {200, 1, "/usr/lib/chromium/chromium", {20}},
      // A copy of the window elsewhere is not the window.
      {300, 1, "/home/someone/hushgate", {30}},
      // Replaced on disk since it started: still the window.
      {400, 1, "/usr/bin/hushgate (deleted)", {40}},
  });
  EXPECT_THAT(SocketsOfProgram("/usr/bin/hushgate", proc),
              testing::ElementsAre(10, 11, 12, 13, 40));
  EXPECT_THAT(SocketsOfProgram("", proc), testing::IsEmpty());
  EXPECT_THAT(SocketsOfProgram("/usr/bin/hushgate", proc / "missing"), testing::IsEmpty());
}

}  // namespace
}  // namespace hushgate::service
