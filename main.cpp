#include <QFile>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/common/help.hpp"
#include "app.hpp"
#include "config/settings/settings.hpp"
#include "config/windowkeys/windowkeys.hpp"
#include "shell/shell.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: hushgate [--hidden] [--service-url URL]\n"
    "Blocks the websites and programs that distract you during the daily hours you choose.\n"
    "Sign in to the account service, list the websites and programs with their time windows,\n"
    "and Hushgate enforces them: websites through a marked section of /etc/hosts, programs by\n"
    "ending their processes. One Hushgate runs per user; starting it again shows its window.\n"
    "\n"
    "Options:\n"
    "  --hidden           start hidden in the tray (as the login entry does)\n"
    "  --service-url URL  the account service's address (default http://127.0.0.1:8787); also\n"
    "                     HUSHGATE_SERVICE_URL, or \"service-url\" in\n"
    "                     ~/.config/hushgate/settings.json\n"
    "  --help, --version\n";

std::string resource(const char* path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  hushgate::common::AnswerHelpOrVersion(argc, argv, "hushgate", kUsage);
  // A program that cannot run says why on standard error and ends with status 1.
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
  };

  const char* variable = std::getenv(hushgate::settings::kServiceUrlVariable);
  auto serviceUrl = hushgate::settings::ServiceUrl(
      std::vector<std::string>(argv + 1, argv + argc),
      variable ? std::optional<std::string_view>(variable) : std::nullopt,
      hushgate::settings::SettingsFile());
  if (!serviceUrl) return fail("account service address: " + serviceUrl.error().message());

  std::unique_ptr<hushgate::App> app = hushgate::NewApp();

  hushgate::shell::Options options;
  options.title = hushgate::windowkeys::kWindowTitle;
  options.width = 1024;
  options.height = 768;
  options.hideWindowOnClose = true;
  options.instanceName = "hushgate";
  // Started at login: the window waits hidden in the tray.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--hidden") options.startHidden = true;
  }
  options.background = {.red = 27, .green = 38, .blue = 54};
  options.assets = ":/frontend";
  options.windowIcon = resource(":/icons/app-logo.png");
  options.serviceUrl = *serviceUrl;
  // Whoever answers on a loopback address receives the password typed into the sign-in form;
  // when that is another user's program the window says so instead of asking for it, at start
  // and before each request to the service (a program may take the address later). The
  // blockers still run on the lists stored earlier.
  options.checkService = [url = *serviceUrl]() -> std::string {
    auto owner = hushgate::settings::CheckServiceOwner(url);
    if (owner) return {};
    std::fprintf(stderr, "Error: %s\n", owner.error().message().c_str());
    std::string text = owner.error().message();
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text +
           ". Hushgate does not send your password there. Stop that program, or start your own "
           "account service on a free port and point Hushgate at it with --service-url.";
  };
  app->AttachTo(options);

  if (auto ran = hushgate::shell::Run(options, argc, argv); !ran)
    return fail(ran.error().message());
  if (!app->BackgroundTasksEnded()) {
    // A task still runs (a hosts write at the prompt): leave without destroying what it uses.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
