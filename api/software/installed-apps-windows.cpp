// The catalogue on Windows: the Start-menu listing script run by powershell.exe.

#include "api/common/command-line.hpp"
#include "installed-apps.hpp"

namespace hushgate::software {
namespace {

// Runs powershell.exe with the script and gives its standard output.
common::Expected<std::string> RunListingScript() {
  std::vector<std::string> arguments = installedSoftwareArguments();
  arguments.insert(arguments.begin(), "powershell.exe");
  std::string output;
  auto status = common::RunWindowsProgram(arguments, &output);
  if (!status) return common::FailWrapped("list installed software", status.error());
  if (*status != 0) {
    return common::FailWrapped("list installed software",
                               common::Error("exit status " + std::to_string(*status)));
  }
  return output;
}

}  // namespace

// The listing script gives its icons as PNG already.
common::Expected<std::vector<InstalledSoftware>> listInstalledSoftware(const IconRenderer&) {
  auto output = RunListingScript();
  if (!output) return std::unexpected(output.error());
  return installedSoftwareFromOutput(*output);
}

}  // namespace hushgate::software
