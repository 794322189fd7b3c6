// The kill pass over about a thousand running processes with one block active, against the
// floor any such pass pays: a walk of /proc with one readlink per process, in the same run.
//
//   software-kill-pass-bench [--processes=N] [google benchmark flags]
//
// Prints both timings, the time per process and the ratio of the pass to the floor.

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/common/testing/time-zone.hpp"
#include "api/software/software-storage.hpp"
#include "api/software/watcher.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace hushgate;

int CountProcesses() {
  int count = 0;
  DIR* proc = opendir("/proc");
  while (const dirent* entry = readdir(proc))
    count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
  closedir(proc);
  return count;
}

// The least a pass can do: list /proc and read each process's executable link once.
void BM_BareProcWalk(benchmark::State& state) {
  char target[4096];
  for (auto _ : state) {
    DIR* proc = opendir("/proc");
    while (const dirent* entry = readdir(proc)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      char path[300];
      std::snprintf(path, sizeof path, "/proc/%s/exe", entry->d_name);
      benchmark::DoNotOptimize(readlink(path, target, sizeof target));
    }
    closedir(proc);
  }
  state.counters["processes"] = CountProcesses();
}

// A whole kill pass: the store read, the listing, every name read and compared; the blocked
// program is not running, so nothing is terminated and the processes stay for the next round.
software::Environment& Env() {
  static software::Environment env;
  return env;
}

void BM_KillPass(benchmark::State& state) {
  for (auto _ : state) software::killBlockedProcesses(Env());
  state.counters["processes"] = CountProcesses();
}

BENCHMARK(BM_BareProcWalk)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_KillPass)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Remembers each benchmark's time per iteration, for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      real[run.run_name.function_name] = run.GetAdjustedRealTime();
      cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
      processes = static_cast<int>(run.counters.at("processes").value);
    }
  }
  std::map<std::string, double> real, cpu;
  int processes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int sleepers = 1000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--processes=", 12) == 0) sleepers = std::atoi(argv[i] + 12);
  }
  benchmark::Initialize(&argc, argv);

  // A private configuration folder holding one block that is active at the fixed 10:00.
  const fs::path root = fs::temp_directory_path() / ("kill-pass-bench-" + std::to_string(getpid()));
  fs::create_directories(root);
  Env().storeFolder = root;
  common::testing::ScopedTimeZone utc("UTC0");
  Env().clock = [] { return common::testing::UtcMoment(10, 0); };
  const std::string blocked = "bench-blocked-" + std::to_string(getpid());
  if (!software::softwareStore(Env()).Save({{blocked + ".exe", "09:00", "11:00"}})) {
    std::fprintf(stderr, "cannot write the store under %s\n", root.c_str());
    return 1;
  }

  // The crowd: copies of sleep under a name of their own.
  const fs::path program = root / ("bench-sleeper-" + std::to_string(getpid()));
  fs::copy_file("/bin/sleep", program);
  std::string path = program.string(), seconds = "600";
  char* args[] = {path.data(), seconds.data(), nullptr};
  std::vector<pid_t> children;
  for (int i = 0; i < sleepers; ++i) {
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, args, environ) == 0) {
      children.push_back(pid);
    }
  }
  sleep(1);  // let every child finish its exec

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  for (pid_t pid : children) kill(pid, SIGKILL);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  fs::remove_all(root);

  // Wall time suffers from whatever else the machine runs; CPU time much less so.
  const int n = reporter.processes;
  for (auto [label, times] : {std::pair{"wall", &reporter.real}, std::pair{"cpu", &reporter.cpu}}) {
    const double floor = (*times)["BM_BareProcWalk"], pass = (*times)["BM_KillPass"];
    if (floor <= 0 || pass <= 0 || n <= 0) continue;
    std::printf(
        "%-4s kill pass over %d processes: %.0f us (%.2f us per process); bare /proc "
        "walk: %.0f us (%.2f us per process); ratio %.2f\n",
        label, n, pass, pass / n, floor, floor / n, pass / floor);
  }
  return 0;
}
