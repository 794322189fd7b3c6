#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "app.hpp"
#include "shell/shell.hpp"

namespace {

std::string resource(const char* path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<hushgate::App> app = hushgate::NewApp();

  hushgate::shell::Options options;
  options.title = "Hushgate";
  options.width = 1024;
  options.height = 768;
  options.hideWindowOnClose = true;
  options.instanceName = "hushgate";
  // Started at login: the window waits hidden in the tray.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--hidden") options.startHidden = true;
  }
  options.background = {.red = 27, .green = 38, .blue = 54, .alpha = 1};
  options.assets = ":/frontend";
  options.windowIcon = resource(":/icons/app-logo.png");
  app->AttachTo(options);

  if (auto ran = hushgate::shell::Run(options, argc, argv); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().message().c_str());
    // A shell that could not run is a failure, and the exit status says so.
    return 1;
  }
  if (!app->BackgroundTasksEnded()) {
    // A task still runs (a hosts write at the prompt): leave without destroying what it uses.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
