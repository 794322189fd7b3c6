// The catalogue on Windows: the Start-menu listing script run by powershell.exe.

#include <windows.h>

#include "api/common/command-line.hpp"
#include "installed-apps.hpp"

namespace hushgate::software {
namespace {

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

common::Error RunnerError(std::string message) {
  return common::Error::Wrap("list installed software", common::Error(std::move(message)));
}

// Runs powershell.exe with the script and gives its standard output. The child gets the
// program's environment, an empty standard input and its console as usual.
common::Expected<std::string> RunListingScript() {
  std::vector<std::string> arguments = installedSoftwareArguments();
  arguments.insert(arguments.begin(), "powershell.exe");
  std::wstring commandLine = Wide(common::WindowsCommandLine(arguments));

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inheritable, 0)) {
    return std::unexpected(RunnerError("pipe: error " + std::to_string(GetLastError())));
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = outWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &child);
  const DWORD startError = GetLastError();
  CloseHandle(outWrite);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(outRead);
    return std::unexpected(
        RunnerError("start powershell.exe: error " + std::to_string(startError)));
  }

  std::string output;
  char buffer[8192];
  DWORD n = 0;
  while (ReadFile(outRead, buffer, sizeof buffer, &n, nullptr) && n > 0) output.append(buffer, n);
  CloseHandle(outRead);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(child.hProcess, &exitCode);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  if (exitCode != 0) return std::unexpected(RunnerError("exit status " + std::to_string(exitCode)));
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
