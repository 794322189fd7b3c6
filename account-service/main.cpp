// hushgate-account-service: keeps the accounts and block lists of Hushgate's users on this
// computer and serves them to the front end over HTTP.

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account-service/auth.hpp"
#include "account-service/client-address.hpp"
#include "account-service/listen-socket.hpp"
#include "account-service/rules.hpp"
#include "account-service/server.hpp"
#include "account-service/store.hpp"
#include "api/common/help.hpp"

namespace {

using namespace hushgate::account;

constexpr const char* kProgram = "hushgate-account-service";

constexpr const char* kUsage =
    "usage: hushgate-account-service [--listen HOST:PORT] [--db PATH|URL | --db-file FILE]\n"
    "                                [--allow-origin ORIGIN]... [--trusted-proxy "
    "ADDRESS/PREFIX]...\n"
    "                                [--sign-up-limit N]\n"
    "       hushgate-account-service [--db PATH|URL | --db-file FILE] --reset-password EMAIL\n"
    "\n"
    "  --listen HOST:PORT     address to serve on (default 127.0.0.1:8787; port 0: any free port)\n"
    "  --db PATH              SQLite database (default $XDG_DATA_HOME/hushgate/accounts.db,\n"
    "                         else ~/.local/share/hushgate/accounts.db)\n"
    "  --db URL               PostgreSQL database, postgresql://USER@HOST/NAME; services on one\n"
    "                         database share accounts, sessions, lists and limits. Give the\n"
    "                         password in PGPASSWORD or ~/.pgpass rather than in the URL\n"
    "  --db-file FILE         read the database's path or URL from FILE, so that it is not on\n"
    "                         the command line; without --db or --db-file, the environment\n"
    "                         variable HUSHGATE_DB_URL gives it when set\n"
    "  --allow-origin ORIGIN  a further web origin that may call the service (repeatable), such "
    "as\n"
    "                         the front end's development server, http://localhost:5173\n"
    "  --trusted-proxy ADDRESS/PREFIX\n"
    "                         a reverse proxy (or a block of them) whose X-Forwarded-For header\n"
    "                         names the client; repeatable. Without it the header is ignored\n"
    "  --sign-up-limit N      sign-ups one address may make in 15 minutes (default 30)\n"
    "  --reset-password EMAIL set a new password for the account, read from the terminal or\n"
    "                         standard input, end all its sessions and exit\n";

// Holds the settings of one start. An empty db means that no option has named a database yet;
// ParseArguments fills it before it returns. The two optional members stay unset unless their
// option was given, which main uses to keep the default limit and to choose between serving and
// resetting a password.
struct Arguments {
  std::string host = "127.0.0.1";
  int port = 8787;
  std::string db;  // a SQLite file or a PostgreSQL URL
  std::vector<std::string> extraOrigins;
  TrustedProxies trustedProxies;
  std::optional<int> signUpLimit;
  std::optional<std::string> resetEmail;
};

// An empty XDG_DATA_HOME counts as unset. Without HOME the path is relative to the working
// directory. main also compares the chosen database with this result to decide whether it may
// change the folder's mode.
std::filesystem::path DefaultDatabase() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
    return std::filesystem::path(data) / "hushgate" / "accounts.db";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" / "hushgate" /
         "accounts.db";
}

// Overwrites the password of a database URL in the program's own arguments, so that a listing of
// the computer's processes does not show it. (PGPASSWORD or ~/.pgpass keep it out of the
// arguments altogether.)
void HidePassword(char* argument) {
  const std::string masked = WithoutPassword(argument);
  // Nothing was masked, as with a plain path, so the argument stays untouched.
  if (masked == argument) return;
  std::string_view original(argument);
  // The masked text replaces the password with "***"; the rest of the argument is blanked.
  const std::size_t length = std::min(masked.size(), original.size());
  std::memcpy(argument, masked.data(), length);
  std::memset(argument + length, ' ', original.size() - length);
}

// The first line of the file, the database's path or URL; or why it cannot be read.
std::expected<std::string, std::string> ReadDatabaseFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::unexpected(std::strerror(errno));
  std::string line;
  // Fails for a file without a single character; one that starts with a newline passes here and is
  // caught after the trimming.
  if (!std::getline(file, line)) return std::unexpected("the file is empty");
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  if (line.empty()) return std::unexpected("the first line is empty");
  return line;
}

// HOST:PORT, with an IPv6 host in brackets ("[::1]:8787").
bool ParseListen(std::string_view text, Arguments& args) {
  // Splits at the last colon because an IPv6 host has colons of its own: "[::1]:8787" gives
  // "[::1]" and "8787".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int number = -1;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // from_chars stops at the first character that is not part of the number and still reports
  // success, so "8787x" is refused only because end is not the end of the text. An empty port is
  // an error of its own. args is written only after all checks have passed.
  if (host.empty() || error != std::errc() || end != port.data() + port.size() || number < 0 ||
      number > 65535) {
    return false;
  }
  args.host = host;
  args.port = number;
  return true;
}

// Reads the options as pairs of flag and value. It prints the reason itself before returning
// nullopt, so main only has to exit. A later --db or --db-file replaces an earlier one, while
// proxies and origins add up.
std::optional<Arguments> ParseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    // Every option other than help takes a value, so one check serves them all, before the flag is
    // looked at.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s: %s needs a value\n%s", kProgram, argv[i], kUsage);
      return std::nullopt;
    }
    const std::string value = argv[++i];
    if (flag == "--listen") {
      if (!ParseListen(value, args)) {
        std::fprintf(stderr, "%s: --listen wants HOST:PORT, not \"%s\"\n", kProgram, value.c_str());
        return std::nullopt;
      }
    } else if (flag == "--db") {
      args.db = value;
      // Must follow the copy into value: the masking changes argv itself, and args.db needs the
      // real password.
      HidePassword(argv[i]);
    } else if (flag == "--db-file") {
      auto location = ReadDatabaseFile(value);
      if (!location) {
        std::fprintf(stderr, "%s: --db-file %s: %s\n", kProgram, value.c_str(),
                     location.error().c_str());
        return std::nullopt;
      }
      args.db = std::move(*location);
    } else if (flag == "--trusted-proxy") {
      const auto block = AddressBlock::Parse(value);
      if (!block) {
        std::fprintf(stderr,
                     "%s: --trusted-proxy wants ADDRESS/PREFIX, such as 10.0.0.0/8, not \"%s\"\n",
                     kProgram, value.c_str());
        return std::nullopt;
      }
      args.trustedProxies.Add(*block);
    } else if (flag == "--allow-origin") {
      if (value == "*") {
        std::fprintf(stderr, "%s: --allow-origin wants one origin, not \"*\"\n", kProgram);
        return std::nullopt;
      }
      args.extraOrigins.push_back(value);
    } else if (flag == "--sign-up-limit") {
      int limit = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), limit);
      // Comparing end with the end of the text refuses input such as "30x", of which from_chars
      // would accept the 30.
      if (error != std::errc() || end != value.data() + value.size() || limit < 1) {
        std::fprintf(stderr, "%s: --sign-up-limit wants a whole number above 0, not \"%s\"\n",
                     kProgram, value.c_str());
        return std::nullopt;
      }
      args.signUpLimit = limit;
    } else if (flag == "--reset-password") {
      args.resetEmail = value;
    } else {
      // i already points at the value, so the flag is one back.
      std::fprintf(stderr, "%s: unknown option %s\n%s", kProgram, argv[i - 1], kUsage);
      return std::nullopt;
    }
  }
  // The environment counts only when no option named a database. A variable that is set but empty
  // leaves db empty, and the default below applies.
  if (const char* fromEnvironment = std::getenv("HUSHGATE_DB_URL");
      args.db.empty() && fromEnvironment != nullptr) {
    args.db = fromEnvironment;
  }
  if (args.db.empty()) args.db = DefaultDatabase().string();
  return args;
}

// One line from standard input; on a terminal it is not echoed.
std::optional<std::string> ReadSecret(const char* prompt) {
  termios saved{};
  // Piped input has no terminal settings, so it gets neither a prompt nor a change of echo.
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    std::fputs(prompt, stderr);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards what was typed but not yet read, so keys pressed before the prompt
    // do not become part of the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    // Restored before the result is checked, so that a failed read does not leave the terminal
    // without echo.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  if (!read) return std::nullopt;
  return line;
}

// Returns the program's exit status. The account is looked up before the prompt, so a mistyped
// address is reported before anyone types a password.
int ResetPassword(Store& store, const std::string& email) {
  auto found = store.FindUserByEmail(email);
  if (!found) {
    std::fprintf(stderr, "%s: %s\n", kProgram, found.error().message().c_str());
    return 1;
  }
  // The outer result tells whether the lookup worked, the inner one whether there is such an
  // account.
  if (!*found) {
    std::fprintf(stderr, "%s: no account has the e-mail address %s\n", kProgram, email.c_str());
    return 1;
  }
  const auto password = ReadSecret("New password: ");
  if (!password) {
    std::fprintf(stderr, "%s: no new password given\n", kProgram);
    return 1;
  }
  // Only a person at a terminal is asked twice; a pipe needs to supply just one line. If input
  // ends at the second prompt, an empty optional is compared with the password, which counts as a
  // difference.
  if (isatty(STDIN_FILENO) && ReadSecret("Repeat the new password: ") != password) {
    std::fprintf(stderr, "%s: the two passwords differ\n", kProgram);
    return 1;
  }
  if (auto refused = CheckNewPassword(*password)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, refused->c_str());
    return 1;
  }
  auto hash = HashPassword(*password, PasswordCost::Interactive);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A hashing failure is carried into changed, so the check below reports both kinds of error and
  // no password is replaced without a hash.
  auto changed = hash ? store.ReplacePassword((*found)->first.id, *hash, now, std::nullopt)
                      : std::unexpected(hash.error());
  if (!changed) {
    std::fprintf(stderr, "%s: %s\n", kProgram, changed.error().message().c_str());
    return 1;
  }
  std::printf("The password of %s has been changed; all its sessions have ended.\n", email.c_str());
  return 0;
}

}  // namespace

// Exits with 2 for bad arguments, 1 for a failure, and 0 after a normal stop or a completed reset.
int main(int argc, char** argv) {
  hushgate::common::AnswerHelpOrVersion(argc, argv, kProgram, kUsage);
  const auto args = ParseArguments(argc, argv);
  if (!args) return 2;
  if (!InitCrypto()) {
    std::fprintf(stderr, "%s: cannot initialise the cryptography library\n", kProgram);
    return 1;
  }
  // The default folder holds only Hushgate's data and is the user's alone, also when it was
  // created by something else with a wider mode.
  if (args->db == DefaultDatabase().string()) {
    const auto folder = DefaultDatabase().parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);
  }
  const ConnectionLimits connections;
  // One database connection for each worker that may be serving a request.
  auto store = Store::Open(args->db, connections.workers);
  if (!store) {
    std::fprintf(stderr, "%s: database %s: %s\n", kProgram, WithoutPassword(args->db).c_str(),
                 store.error().message().c_str());
    return 1;
  }
  // Comes before the signals are blocked, so Ctrl+C still works at the prompt, and before any
  // socket is taken.
  if (args->resetEmail) return ResetPassword(**store, *args->resetEmail);

  // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread,
  // the server's workers included, inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Has to precede the creation of the service and the stopper, since a thread copies its
  // creator's mask when it starts. sigwait also needs these signals blocked; unblocked, their
  // default action would end the process at once.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  ServiceOptions options;
  // The same limits that sized the store's connections, so the two counts agree.
  options.connections = connections;
  // Appended, so the origins the options start with remain allowed.
  options.allowedOrigins.insert(options.allowedOrigins.end(), args->extraOrigins.begin(),
                                args->extraOrigins.end());
  options.trustedProxies = args->trustedProxies;
  if (args->signUpLimit) options.signUpLimits.perAddress = *args->signUpLimit;
  // The store is declared earlier and is therefore destroyed after the service that was built on
  // it.
  AccountService service(**store, std::move(options));
  auto listening = Listen(service, args->host, args->port);
  if (!listening) {
    std::fprintf(stderr, "%s: %s\n", kProgram, listening.error().message().c_str());
    return 1;
  }
  // Only an IPv6 address contains a colon, and a URL needs brackets around it to tell the port
  // apart.
  const bool v6 = listening->host.find(':') != std::string::npos;
  std::printf("%s listening on http://%s%s%s:%d%s\n", kProgram, v6 ? "[" : "",
              listening->host.c_str(), v6 ? "]" : "", listening->port,
              listening->fromSystemd ? " (socket from systemd)" : "");
  // Output to a file or pipe is held in a buffer, so without this a program waiting for the line
  // might not see it while the service runs.
  std::fflush(stdout);

  // Lets the stopper leave its waiting loop when Run returns without the service ever having been
  // seen running. It is atomic because two threads use it.
  std::atomic<bool> runEnded = false;
  std::thread stopper([&] {
    int signal = 0;
    // Sleeps until one of the blocked signals is pending and takes it, so this is ordinary thread
    // code, free of the restrictions on a signal handler.
    sigwait(&stopSignals, &signal);
    // The server stops only once it serves: a signal that came before (just after the line
    // above was printed) would otherwise be lost, and the service would run on.
    while (!service.IsRunning() && !runEnded)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    service.Stop();
  });
  const bool served = service.Run();
  // Set before the join, or a stopper still waiting for IsRunning could keep the join from ever
  // returning.
  runEnded = true;
  // Run also ends without a signal when serving fails; wake the stopper so it can be joined.
  pthread_kill(stopper.native_handle(), SIGTERM);
  // Until this join the thread's handle stays valid, so the wake-up above may be sent even when
  // the stopper has already finished.
  stopper.join();
  if (!served) {
    std::fprintf(stderr, "%s: serving stopped with an error\n", kProgram);
    return 1;
  }
  std::fprintf(stderr, "%s: stopped\n", kProgram);
  return 0;
}
