/*
 * Writes new hosts content on Windows, first directly and then, when the caller finds the error
 * was a refused permission, through an elevated PowerShell script. The direct way tries a
 * replacement by rename and falls back to writing the file in place. The elevated way puts the
 * content and a script into two temporary files, runs the script and has the result checked
 * against the hosts file. It also finds the system hosts path and flushes the DNS cache with
 * ipconfig.
 */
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

// The message returned when the elevated run fails for whatever reason; runElevatedCopy puts the
// actual reason in the debug log only.
constexpr std::string_view kApprovalRequired =
    "hosts update requires administrator approval — accept the UAC prompt or run Hushgate as "
    "administrator";

// A temporary file that is deleted when the operation ends, whatever its outcome.
class TemporaryFile {
 public:
  // The handle goes first: it was opened with no sharing, so the file could not be deleted while
  // it is open.
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }

  // A new file in the user's temporary folder: prefix, a random part, suffix.
  common::Status Create(std::wstring_view prefix, std::wstring_view suffix) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0)
      return std::unexpected(common::ErrorFromWindowsCode("temporary folder", GetLastError()));
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path path = std::wstring(folder, length);
      path /= std::wstring(prefix) + std::to_wstring(random()) + std::wstring(suffix);
      // CREATE_NEW fails on a name that exists, so another file is never overwritten; share mode 0
      // keeps other programs out until Close.
      handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) {
        // Set only once the file is created here, so the destructor never deletes a file that
        // belongs to someone else.
        path_ = std::move(path);
        return {};
      }
      // Only a name already taken is worth another random number; other errors would come back on
      // each of the 100 attempts.
      if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return std::unexpected(common::ErrorFromWindowsCode("create temporary file", GetLastError()));
  }

  common::Status Write(std::string_view content) {
    while (!content.empty()) {
      DWORD written = 0;
      // WriteFile takes a 32-bit length, so content goes out in pieces of at most 1 MiB: 2.5 MiB
      // takes three full writes.
      const auto chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1 << 20));
      if (!WriteFile(handle_, content.data(), chunk, &written, nullptr)) {
        return std::unexpected(
            common::ErrorFromWindowsCode("write " + path_.string(), GetLastError()));
      }
      content.remove_prefix(written);
    }
    return {};
  }

  // Must be called before another program opens the file, since the handle shares nothing. The
  // destructor still deletes the file afterwards.
  common::Status Close() {
    // The member is cleared before closing, so the destructor does not close the same handle
    // again, even when CloseHandle fails.
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (!CloseHandle(handle))
      return std::unexpected(
          common::ErrorFromWindowsCode("close " + path_.string(), GetLastError()));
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
  // An unset and an empty SystemRoot both give C:\Windows; D:\Win gives
  // D:\Win\System32\drivers\etc\hosts.
  std::filesystem::path folder = root != nullptr && root[0] != '\0' ? root : "C:\\Windows";
  return folder / "System32" / "drivers" / "etc" / "hosts";
}

// Rewrites the existing file through one handle: for when no file can be created or renamed
// beside it but the file itself may be written.
common::Status overwriteInPlace(const std::filesystem::path& path, std::string_view content) {
  // OPEN_EXISTING never creates the file. The open also fails while another program holds it
  // without sharing writes, which leads on to the elevated way.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::unexpected(common::ErrorFromWindowsCode("open " + path.string(), GetLastError()));
  common::Status status;
  while (status && !content.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1 << 20));
    if (!WriteFile(file, content.data(), chunk, &written, nullptr)) {
      status =
          std::unexpected(common::ErrorFromWindowsCode("write " + path.string(), GetLastError()));
    }
    content.remove_prefix(written);
  }
  // Writing starts at offset 0 and leaves a longer old file's tail: 60 new bytes over 100 old ones
  // would keep the last 40. SetEndOfFile cuts them off at the current position.
  if (status && (!SetEndOfFile(file) || !FlushFileBuffers(file))) {
    status =
        std::unexpected(common::ErrorFromWindowsCode("write " + path.string(), GetLastError()));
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
  // The error of the replacement is given back, not that of the in-place attempt: writeHostsFile
  // looks at its kind to decide whether to ask for elevation.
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
  // Closed here rather than by the destructor, because the elevated script has to read this file
  // while the object still lives.
  if (auto closed = hosts.Close(); !closed) {
    return common::FailWrapped("close hosts temp file", closed.error());
  }
  // Both temporary files stay in scope until runElevatedCopy has returned and are then deleted, on
  // success and failure alike.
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

  // The program name comes first and is looked up on PATH, unless the environment's
  // elevationRunner takes the whole list instead.
  std::vector<std::string> argv = {"powershell.exe"};
  for (auto& arg : elevationArguments(script.path().string())) argv.push_back(std::move(arg));
  return runElevatedCopy(env, path, content, argv, kApprovalRequired);
}

// Fails both when ipconfig cannot be started and when it exits with a status other than 0. By then
// writeHostsFile has already written the hosts file, so an error here does not mean the old
// content is still there.
common::Status flushSystemDNSCache() {
  auto status = runProgram({"ipconfig", "/flushdns"});
  if (!status) return std::unexpected(status.error());
  if (*status != 0) return common::Fail("exit status " + std::to_string(*status));
  return {};
}

common::Expected<int> runProgram(const std::vector<std::string>& argv) {
  return common::RunWindowsProgram(argv);
}

}  // namespace hushgate::website
