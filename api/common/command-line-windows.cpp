/*
 * Runs a program without a console window, waits for it without a time limit and gives its exit
 * code. Its streams go to the NUL device, except that standard output goes through a pipe when the
 * caller wants the text.
 */
#include <windows.h>

#include "command-line.hpp"
#include "utf8.hpp"

namespace hushgate::common {

namespace {

// Closes the handles it holds when the run ends, however it ends.
struct Handles {
  HANDLE nul = INVALID_HANDLE_VALUE;
  HANDLE outRead = nullptr;
  HANDLE outWrite = nullptr;

  ~Handles() {
    for (HANDLE handle : {nul, outRead, outWrite}) {
      // Both values mean there is nothing to close: CreateFileW fails with INVALID_HANDLE_VALUE,
      // and the pipe ends start as null.
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  }
  static void Close(HANDLE& handle) {
    CloseHandle(handle);
    // Keeps the destructor from closing the same handle again.
    handle = nullptr;
  }
};

}  // namespace

Expected<int> RunWindowsProgram(const std::vector<std::string>& argv, std::string* output) {
  const std::string program = argv.empty() ? std::string() : argv[0];
  // Held in a variable because CreateProcessW needs a command line it may write to.
  std::wstring line = WideFromUtf8(WindowsCommandLine(argv));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handles handles;
  handles.nul =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = handles.nul;
  if (output != nullptr) {
    if (!CreatePipe(&handles.outRead, &handles.outWrite, &inherit, 0)) {
      return std::unexpected(ErrorFromWindowsCode("pipe for " + program, GetLastError()));
    }
    // The pipe's ends are both created inheritable; the child should get just the one it writes
    // to.
    SetHandleInformation(handles.outRead, HANDLE_FLAG_INHERIT, 0);
    startup.hStdOutput = handles.outWrite;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    return std::unexpected(ErrorFromWindowsCode("start " + program, GetLastError()));
  }
  if (output != nullptr) {
    // Only the child holds the write end now, so the reads end when it does.
    Handles::Close(handles.outWrite);
    output->clear();
    char buffer[8192];
    DWORD n = 0;
    // Reading comes before the wait below: a child that fills the pipe blocks until someone reads,
    // so waiting first could hang both.
    while (ReadFile(handles.outRead, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      output->append(buffer, n);
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace hushgate::common
