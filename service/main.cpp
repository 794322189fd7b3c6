// hushgated: enforces every user's website and software blocks as root, whether or not the
// user's window runs. Flags (all optional):
//   --state-dir=PATH          the users' lists (default /var/lib/hushgate)
//   --hosts-file=PATH         the hosts file to keep the section in (default /etc/hosts)
//   --browser-policies        keep the browsers' DNS-over-HTTPS policies in the places the
//                             browsers' packages read them (the installed unit passes this)
//   --chromium-policy-dir=PATH, --chrome-policy-dir=PATH, --firefox-policy-file=PATH (repeated)
//                             keep them in these places instead; without any of these flags no
//                             browser policy is touched, so a service started by hand or by a
//                             test leaves the machine's browsers alone
//   --end-connections         when a website block starts, end the users' open web connections
//                             (the installed unit passes this; a test passes it only inside a
//                             network namespace of its own)
//   --window-program=PATH     the window whose connections are never ended (default: the
//                             installed one)
//   --no-process-starts       end programs by the periodic pass alone

#include <signal.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "api/common/help.hpp"
#include "blocker-object.hpp"
#include "enforcer.hpp"
#include "open-connections.hpp"
#include "process-starts.hpp"

namespace {

using namespace hushgate::service;
using namespace std::chrono_literals;

// With the kernel reporting every program start, the pass only catches what a full report
// buffer dropped; without it, the pass is what ends programs.
constexpr auto kSafetyNetPass = 30s;
constexpr auto kOnlyPass = 2s;

struct Flags {
  std::filesystem::path stateDir = "/var/lib/hushgate";
  std::filesystem::path hostsFile = "/etc/hosts";
  hushgate::website::BrowserPolicyLocations browserPolicies;
  bool processStarts = true;
  bool endConnections = false;
  std::filesystem::path windowProgram = HUSHGATE_WINDOW_PATH;
};

std::optional<Flags> ParseFlags(int argc, char** argv) {
  Flags flags;
  bool systemPlaces = false;
  hushgate::website::BrowserPolicyLocations places{{}, {}, {}, {}};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string_view name) -> std::optional<std::string_view> {
      if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') {
        return std::nullopt;
      }
      return arg.substr(name.size() + 1);
    };
    if (const auto stateDir = value("--state-dir")) {
      flags.stateDir = *stateDir;
    } else if (const auto hostsFile = value("--hosts-file")) {
      flags.hostsFile = *hostsFile;
    } else if (arg == "--browser-policies") {
      systemPlaces = true;
    } else if (const auto chromium = value("--chromium-policy-dir")) {
      places.chromiumFolder = *chromium;
    } else if (const auto chrome = value("--chrome-policy-dir")) {
      places.chromeFolder = *chrome;
    } else if (const auto firefox = value("--firefox-policy-file")) {
      places.firefoxFiles.emplace_back(*firefox);
    } else if (arg == "--end-connections") {
      flags.endConnections = true;
    } else if (const auto window = value("--window-program")) {
      flags.windowProgram = *window;
    } else if (arg == "--no-process-starts") {
      flags.processStarts = false;
    } else {
      std::fprintf(stderr, "hushgated: unknown argument %s\n", argv[i]);
      return std::nullopt;
    }
  }
  if (!systemPlaces) {
    flags.browserPolicies = places;
  } else {
    // A place given replaces the browser's usual one.
    if (!places.chromiumFolder.empty())
      flags.browserPolicies.chromiumFolder = places.chromiumFolder;
    if (!places.chromeFolder.empty()) flags.browserPolicies.chromeFolder = places.chromeFolder;
    if (!places.firefoxFiles.empty()) flags.browserPolicies.firefoxFiles = places.firefoxFiles;
  }
  // What the policy writes added is recorded beside the users' lists.
  flags.browserPolicies.stateFile = flags.stateDir / "browser-policies.json";
  return flags;
}

uint64_t Microseconds(BootTime time) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(time).count());
}

class Service {
 public:
  explicit Service(const Flags& flags)
      : flags_(flags),
        enforcer_({.stateDir = flags.stateDir,
                   .hostsPath = flags.hostsFile,
                   .browserPolicies = flags.browserPolicies,
                   .wallClock = hushgate::common::SystemNow,
                   .endOpenConnections =
                       flags.endConnections ? std::function([this] { return EndOpenConnections(); })
                                            : nullptr,
                   .bootClock = BootNow}) {}

  ~Service() {
    sd_event_source_unref(boundary_);
    sd_event_source_unref(pass_);
    sd_event_source_unref(clockSet_);
    sd_event_source_unref(zoneChange_);
    sd_event_source_unref(startsSource_);
    if (clockSetFd_ >= 0) close(clockSetFd_);
    object_.reset();
    sd_bus_flush_close_unref(bus_);
    sd_event_unref(event_);
  }

  int Run() {
    int r = sd_event_default(&event_);
    if (r < 0) return Fail("event loop", r);
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT}) sigaddset(&signals, signal);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    sd_event_add_signal(event_, nullptr, SIGTERM, nullptr, nullptr);
    sd_event_add_signal(event_, nullptr, SIGINT, nullptr, nullptr);

    enforcer_.Start();

    if (flags_.processStarts) {
      auto opened = ProcessStarts::Open();
      if (opened) {
        starts_.emplace(std::move(*opened));
        r = sd_event_add_io(event_, &startsSource_, starts_->fd(), EPOLLIN,
                            &Service::OnProcessStarts, this);
        if (r < 0) return Fail("watch process starts", r);
      } else {
        std::fprintf(stderr, "hushgated: %s; programs are ended by the periodic pass\n",
                     opened.error().message().c_str());
      }
    }
    r = sd_event_add_time_relative(event_, &pass_, CLOCK_MONOTONIC,
                                   Microseconds(starts_ ? kSafetyNetPass : kOnlyPass), 100'000,
                                   &Service::OnPass, this);
    if (r < 0) return Fail("pass timer", r);
    r = sd_event_add_time(event_, &boundary_, CLOCK_BOOTTIME, 0, 100'000, &Service::OnBoundary,
                          this);
    if (r < 0) return Fail("boundary timer", r);
    if ((r = WatchClockSet()) < 0) return Fail("watch the clock", r);
    if ((r = WatchTimeZone()) < 0) {
      std::fprintf(stderr,
                   "hushgated: watch the time zone: %s; a new zone is read within the hour\n",
                   std::strerror(-r));
    }

    r = sd_bus_open_system(&bus_);
    if (r < 0) return Fail("connect to the system bus", r);
    r = sd_bus_attach_event(bus_, event_, SD_EVENT_PRIORITY_NORMAL);
    if (r < 0) return Fail("attach the bus", r);
    object_ = std::make_unique<BlockerObject>(bus_, enforcer_, [this] { Rearm(); });
    r = object_->Publish();
    if (r < 0) return Fail("publish on the system bus", r);

    Rearm();
    r = sd_event_loop(event_);
    return r < 0 ? Fail("event loop", r) : 0;
  }

 private:
  static int Fail(const char* what, int r) {
    std::fprintf(stderr, "hushgated: %s: %s\n", what, std::strerror(-r));
    return 1;
  }

  hushgate::common::Status EndOpenConnections() {
    const auto users = ReadUserRange("/etc/login.defs");
    auto ended = EndWebConnections(users, flags_.windowProgram);
    if (!ended) return hushgate::common::FailWrapped("end open connections", ended.error());
    if (ended->firstError) {
      std::fprintf(stderr, "hushgated: ended %d open connections, %d refused: %s\n", ended->ended,
                   ended->refused, ended->firstError->message().c_str());
      return hushgate::common::FailWrapped("end open connections", *ended->firstError);
    }
    return {};
  }

  // A timer the kernel cancels whenever the wall clock is set.
  int WatchClockSet() {
    clockSetFd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (clockSetFd_ < 0) return -errno;
    if (int r = ArmClockSet(); r < 0) return r;
    return sd_event_add_io(event_, &clockSet_, clockSetFd_, EPOLLIN, &Service::OnClockSet, this);
  }

  // The system's time zone is the link /etc/localtime, which is replaced, not changed, when the
  // zone changes.
  int WatchTimeZone() {
    return sd_event_add_inotify(event_, &zoneChange_, "/etc",
                                IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_ONLYDIR,
                                &Service::OnEtcChange, this);
  }

  int ArmClockSet() {
    itimerspec never{};
    never.it_value.tv_sec = std::numeric_limits<time_t>::max();
    if (timerfd_settime(clockSetFd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never,
                        nullptr) != 0) {
      return -errno;
    }
    return 0;
  }

  // After anything that may have changed the active sets: the next boundary, and the pass and
  // the start reports only while programs are blocked (or a write waits for a retry).
  void Rearm() {
    sd_event_source_set_time(boundary_, Microseconds(enforcer_.NextChange()));
    sd_event_source_set_enabled(boundary_, SD_EVENT_ONESHOT);
    const bool passes = enforcer_.HasActivePrograms() || enforcer_.WritesPending();
    int enabled = SD_EVENT_OFF;
    sd_event_source_get_enabled(pass_, &enabled);
    if (passes && enabled == SD_EVENT_OFF) {
      uint64_t now = 0;
      sd_event_now(event_, CLOCK_MONOTONIC, &now);
      sd_event_source_set_time(pass_, now + Microseconds(starts_ ? kSafetyNetPass : kOnlyPass));
      sd_event_source_set_enabled(pass_, SD_EVENT_ON);
    } else if (!passes) {
      sd_event_source_set_enabled(pass_, SD_EVENT_OFF);
    }
    if (startsSource_ != nullptr) {
      sd_event_source_get_enabled(startsSource_, &enabled);
      if (enforcer_.HasActivePrograms() && enabled == SD_EVENT_OFF) {
        // Reports queued while nothing was blocked are of no interest now.
        starts_->Drain([](hushgate::software::ProcessId) {});
        sd_event_source_set_enabled(startsSource_, SD_EVENT_ON);
      } else if (!enforcer_.HasActivePrograms()) {
        sd_event_source_set_enabled(startsSource_, SD_EVENT_OFF);
      }
    }
  }

  static int OnBoundary(sd_event_source*, uint64_t, void* self) {
    auto& service = *static_cast<Service*>(self);
    service.enforcer_.Evaluate();
    service.Rearm();
    return 0;
  }

  static int OnPass(sd_event_source* source, uint64_t now, void* self) {
    auto& service = *static_cast<Service*>(self);
    if (service.enforcer_.WritesPending()) service.enforcer_.Evaluate();
    service.enforcer_.EndBlockedPrograms();
    sd_event_source_set_time(source,
                             now + Microseconds(service.starts_ ? kSafetyNetPass : kOnlyPass));
    service.Rearm();
    return 0;
  }

  static int OnClockSet(sd_event_source*, int, uint32_t, void* self) {
    auto& service = *static_cast<Service*>(self);
    uint64_t expirations = 0;
    (void)!read(service.clockSetFd_, &expirations, sizeof expirations);  // ECANCELED
    service.ArmClockSet();
    service.enforcer_.Evaluate();
    service.Rearm();
    return 0;
  }

  static int OnEtcChange(sd_event_source*, const inotify_event* event, void* self) {
    if (event->len == 0 || std::strcmp(event->name, "localtime") != 0) return 0;
    auto& service = *static_cast<Service*>(self);
    service.enforcer_.Evaluate();
    service.Rearm();
    return 0;
  }

  static int OnProcessStarts(sd_event_source*, int, uint32_t, void* self) {
    auto& service = *static_cast<Service*>(self);
    const bool complete = service.starts_->Drain(
        [&](hushgate::software::ProcessId process) { service.enforcer_.EndIfBlocked(process); });
    if (!complete) service.enforcer_.EndBlockedPrograms();
    return 0;
  }

  Flags flags_;
  Enforcer enforcer_;
  sd_event* event_ = nullptr;
  sd_bus* bus_ = nullptr;
  std::unique_ptr<BlockerObject> object_;
  std::optional<ProcessStarts> starts_;
  sd_event_source* startsSource_ = nullptr;
  sd_event_source* boundary_ = nullptr;
  sd_event_source* pass_ = nullptr;
  sd_event_source* clockSet_ = nullptr;
  sd_event_source* zoneChange_ = nullptr;
  int clockSetFd_ = -1;
};

}  // namespace

constexpr const char* kUsage =
    "Usage: hushgated [OPTION]...\n"
    "Enforces the block lists each user of this computer last handed it over the system bus\n"
    "(app.hushgate.Blocker1): websites through Hushgate's section of the hosts file, programs by\n"
    "ending them among that user's own processes. Runs as root, started by systemd\n"
    "(hushgated.service).\n"
    "\n"
    "Options:\n"
    "  --browser-policies        also keep DNS over HTTPS off in the browsers while a website\n"
    "                            block is active\n"
    "  --state-dir=DIR           where the users' lists are kept (default /var/lib/hushgate)\n"
    "  --hosts-file=FILE         the hosts file (default /etc/hosts)\n"
    "  --chromium-policy-dir=DIR, --chrome-policy-dir=DIR, --firefox-policy-file=FILE\n"
    "                            a browser's policy place in place of its usual one\n"
    "  --no-process-starts       find blocked programs by a pass every 2 seconds only\n"
    "  --end-connections         when a website block starts, end the users' open web\n"
    "                            connections\n"
    "  --window-program=PATH     the window whose own connections are never ended\n"
    "                            (default " HUSHGATE_WINDOW_PATH
    ")\n"
    "  --help, --version\n";

int main(int argc, char** argv) {
  hushgate::common::AnswerHelpOrVersion(argc, argv, "hushgated", kUsage);
  const auto flags = ParseFlags(argc, argv);
  if (!flags) return 2;
  Service service(*flags);
  return service.Run();
}
