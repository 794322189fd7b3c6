#include <shlobj.h>
#include <windows.h>

#include <system_error>

#include "json-store.hpp"

namespace hushgate::common {

std::filesystem::path UserConfigDir() {
  // %APPDATA% names the roaming folder for this process; it is what a user or a test moves.
  wchar_t value[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"APPDATA", value, MAX_PATH);
  if (length > 0 && length < MAX_PATH) return std::filesystem::path(value);
  PWSTR folder = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) {
    result = folder;
  }
  CoTaskMemFree(folder);
  return result;
}

// The C runtime reads a narrow file name in the ANSI code page; the wide name reaches any folder.
std::FILE* OpenForReading(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"rb");
}

namespace {

// What Windows answers while another handle keeps a file open.
bool InUse(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

}  // namespace

Status WriteStoreFile(const std::filesystem::path& path, std::string_view content) {
  if (!path.parent_path().empty()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Fail("mkdir " + path.parent_path().string() + ": " + ec.message());
  }
  return ReplaceFileContent(path, content, 0600);
}

Status ReplaceFileContent(const std::filesystem::path& path, std::string_view content, int) {
  const std::string name = path.string();
  // A folder in the file's place is never moved aside (Wine's ReplaceFileW would do so).
  if (const DWORD attributes = GetFileAttributesW(path.c_str());
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Fail("replace " + name + ": is a folder");
  }
  std::filesystem::path temp = path;
  temp += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(GetCurrentThreadId());
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::unexpected(ErrorFromWindowsCode("create " + temp.string(), GetLastError()));
  auto fail = [&](std::string_view what) -> Status {
    Error error = ErrorFromWindowsCode(what, GetLastError());
    CloseHandle(file);
    DeleteFileW(temp.c_str());
    return std::unexpected(std::move(error));
  };
  while (!content.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file, content.data(), chunk, &written, nullptr)) {
      return fail("write " + temp.string());
    }
    content.remove_prefix(written);
  }
  if (!FlushFileBuffers(file)) return fail("sync " + temp.string());
  CloseHandle(file);
  // Replacing keeps the existing file's security settings; a first save simply moves. A reader
  // that has the file open (a store read takes no lock) refuses the replacement for as long as
  // it reads, so a refusal is tried again for a while before it counts.
  auto replace = [&] {
    return ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr) ||
           MoveFileExW(temp.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  };
  bool replaced = replace();
  for (int attempt = 0; !replaced && attempt < 100 && InUse(GetLastError()); ++attempt) {
    Sleep(10);
    replaced = replace();
  }
  if (!replaced) {
    Error error = ErrorFromWindowsCode("rename " + temp.string() + " " + name, GetLastError());
    DeleteFileW(temp.c_str());
    return std::unexpected(std::move(error));
  }
  return {};
}

}  // namespace hushgate::common
