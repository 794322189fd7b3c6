// Applying the active domains to a hosts file (strip, build, compare, write), against the floor
// of writing the same bytes to a file and syncing them, measured in the same run.
//
//   website-hosts_bench [rounds]     prints one line per size; exits 1 when a target is missed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/common/testing/temp-folder.hpp"
#include "api/website/hosts.hpp"

namespace {

using namespace hushgate;
using Clock = std::chrono::steady_clock;

double MedianMs(int rounds, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void WriteAndSync(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0) {
    std::perror("floor write");
    std::exit(2);
  }
  ::close(fd);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  common::testing::TempFolder folder;
  const auto hosts = folder / "hosts";
  const std::string user = "127.0.0.1 localhost\n::1 localhost\n# the user's own lines\n";
  int flushes = 0;
  website::Environment env;
  env.hostsPath = hosts;
  env.flushDns = [&]() -> common::Status {
    ++flushes;
    return {};
  };
  env.logSink = [](std::string_view) {};

  bool met = true;
  std::printf("%8s %12s %12s %12s %8s %14s\n", "domains", "apply ms", "floor ms", "unchanged ms",
              "ratio", "unchanged writes");
  for (int count : {1000, 10000, 100000}) {
    // Two sets of the same size that differ in one domain, so that every round writes.
    std::vector<std::string> a, b;
    for (int i = 0; i < count; ++i) a.push_back("site-" + std::to_string(i) + ".example.com");
    b = a;
    b.back() = "zz-other.example.com";
    // The store's listing gives the active domains sorted.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::ofstream(hosts, std::ios::binary | std::ios::trunc) << user;
    if (!website::applyHostsBlocklist(env, b)) return 2;

    bool useA = true;
    const double apply = MedianMs(rounds, [&] {
      if (!website::applyHostsBlocklist(env, useA ? a : b)) std::exit(2);
      useA = !useA;
    });
    const std::string bytes = ReadAll(hosts);
    const std::string floorPath = (folder / "floor").string();
    const double floor = MedianMs(rounds, [&] { WriteAndSync(floorPath, bytes); });

    const auto& current = useA ? b : a;  // the set the file holds now
    const int before = flushes;
    const double unchanged = MedianMs(rounds, [&] {
      if (!website::applyHostsBlocklist(env, current)) std::exit(2);
    });
    const int unchangedWrites = flushes - before;

    const double ratio = apply / floor;
    std::printf("%8d %12.2f %12.2f %12.2f %8.2f %14d\n", count, apply, floor, unchanged, ratio,
                unchangedWrites);
    if (unchangedWrites != 0) met = false;
    if (count == 100000 && ratio > 2.0) met = false;
  }
  std::printf(met ? "targets met\n" : "targets missed\n");
  return met ? 0 : 1;
}
