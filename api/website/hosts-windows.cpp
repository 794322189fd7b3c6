#include <windows.h>

#include <cstdlib>
#include <random>

#include "api/common/command-line.hpp"
#include "api/common/json-store.hpp"
#include "debug-log.hpp"
#include "elevation.hpp"
#include "hosts.hpp"

namespace hushgate::website {

namespace {

constexpr std::string_view kApprovalRequired =
    "hosts update requires administrator approval — accept the UAC prompt or run Hushgate as "
    "administrator";

common::Error lastError(std::string_view context) {
  const DWORD code = GetLastError();
  common::ErrorKind kind = common::ErrorKind::Other;
  if (code == ERROR_ACCESS_DENIED) kind = common::ErrorKind::PermissionDenied;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    kind = common::ErrorKind::NotFound;
  }
  return common::Error::Wrap(
      context, common::Error(std::system_category().message(static_cast<int>(code)), kind));
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// A temporary file that is deleted when the operation ends, whatever its outcome.
class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }

  // A new file in the user's temporary folder: prefix, a random part, suffix.
  common::Status Create(std::wstring_view prefix, std::wstring_view suffix) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0) return std::unexpected(lastError("temporary folder"));
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path path = std::wstring(folder, length);
      path /= std::wstring(prefix) + std::to_wstring(random()) + std::wstring(suffix);
      handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) {
        path_ = std::move(path);
        return {};
      }
      if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return std::unexpected(lastError("create temporary file"));
  }

  common::Status Write(std::string_view content) {
    while (!content.empty()) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1 << 20));
      if (!WriteFile(handle_, content.data(), chunk, &written, nullptr)) {
        return std::unexpected(lastError("write " + path_.string()));
      }
      content.remove_prefix(written);
    }
    return {};
  }

  common::Status Close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (!CloseHandle(handle)) return std::unexpected(lastError("close " + path_.string()));
    return {};
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::filesystem::path path_;
};

}  // namespace

std::filesystem::path systemHostsFilePath() {
  const char* root = std::getenv("SystemRoot");
  std::filesystem::path folder = root != nullptr && root[0] != '\0' ? root : "C:\\Windows";
  return folder / "System32" / "drivers" / "etc" / "hosts";
}

// Rewrites the existing file through one handle: for when no file can be created or renamed
// beside it but the file itself may be written.
common::Status overwriteInPlace(const std::filesystem::path& path, std::string_view content) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(lastError("open " + path.string()));
  common::Status status;
  while (status && !content.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1 << 20));
    if (!WriteFile(file, content.data(), chunk, &written, nullptr)) {
      status = std::unexpected(lastError("write " + path.string()));
    }
    content.remove_prefix(written);
  }
  if (status && (!SetEndOfFile(file) || !FlushFileBuffers(file))) {
    status = std::unexpected(lastError("write " + path.string()));
  }
  CloseHandle(file);
  return status;
}

common::Status writeHostsFileDirect(const std::filesystem::path& path, std::string_view content) {
  // A new file beside hosts renamed over it: a crash leaves the old or the new file, never a mix.
  auto replaced = common::ReplaceFileContent(path, content, 0644);
  if (replaced) return replaced;
  // The folder may refuse a new file (or another program hold hosts open against a rename)
  // while hosts itself is writable; then it is written in place rather than asking for approval.
  if (overwriteInPlace(path, content)) return {};
  return replaced;
}

common::Status writeHostsFileElevated(const Environment& env, const std::filesystem::path& path,
                                      std::string_view content) {
  TemporaryFile hosts;
  if (auto made = hosts.Create(L"hushgate-hosts-", L".tmp"); !made) {
    return common::FailWrapped("prepare hosts temp file", made.error());
  }
  if (auto written = hosts.Write(content); !written) {
    return common::FailWrapped("write hosts temp file", written.error());
  }
  if (auto closed = hosts.Close(); !closed) {
    return common::FailWrapped("close hosts temp file", closed.error());
  }
  TemporaryFile script;
  if (auto made = script.Create(L"hushgate-apply-", L".ps1"); !made) {
    return common::FailWrapped("prepare elevation script", made.error());
  }
  if (auto written = script.Write(elevationScriptFile(hosts.path().string(), path.string()));
      !written) {
    return common::FailWrapped("write elevation script", written.error());
  }
  if (auto closed = script.Close(); !closed) {
    return common::FailWrapped("close elevation script", closed.error());
  }

  std::vector<std::string> argv = {"powershell.exe"};
  for (auto& arg : elevationArguments(script.path().string())) argv.push_back(std::move(arg));
  return runElevatedCopy(env, path, content, argv, kApprovalRequired);
}

common::Status flushSystemDNSCache() {
  auto status = runProgram({"ipconfig", "/flushdns"});
  if (!status) return std::unexpected(status.error());
  if (*status != 0) return common::Fail("exit status " + std::to_string(*status));
  return {};
}

common::Expected<int> runProgram(const std::vector<std::string>& argv) {
  std::wstring line = widen(common::WindowsCommandLine(argv));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  if (!started) {
    common::Error error = lastError("start " + argv[0]);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    return std::unexpected(std::move(error));
  }
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace hushgate::website
