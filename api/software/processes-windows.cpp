/*
 * Lists, names and ends Windows processes for the kill pass. List fills names_ from a snapshot,
 * and Name answers from that map alone, so List has to run first. Terminate goes by the id and
 * does not consult the map.
 */
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include <unordered_map>

#include "api/common/utf8.hpp"
#include "processes.hpp"

namespace hushgate::software {
namespace {

// One Toolhelp snapshot per pass: listing takes it, naming reads the executable names it holds.
class WindowsProcesses final : public ProcessFacility {
 public:
  common::Expected<std::vector<ProcessId>> List() override {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
      return std::unexpected(common::ErrorFromWindowsCode("list processes", GetLastError()));
    }
    std::vector<ProcessId> ids;
    names_.clear();
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      ids.push_back(entry.th32ProcessID);
      names_[entry.th32ProcessID] = common::Utf8FromWide(entry.szExeFile);
    }
    CloseHandle(snapshot);
    return ids;
  }

  common::Expected<std::string> Name(ProcessId process) override {
    // An id the last List did not see, or one whose name came out empty, is an error, not an empty
    // name.
    if (const auto it = names_.find(process); it != names_.end() && !it->second.empty()) {
      return it->second;
    }
    return common::Fail("no name for process " + std::to_string(process));
  }

  void Terminate(ProcessId process) override {
    if (process == 0 || process == GetCurrentProcessId()) return;
    HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, process);
    // A process that has already exited, or that denies access, ends here silently, since the
    // interface reports no outcome.
    if (handle == nullptr) return;
    TerminateProcess(handle, 1);
    CloseHandle(handle);
  }

 private:
  std::unordered_map<ProcessId, std::string> names_;
};

}  // namespace

std::unique_ptr<ProcessFacility> NewSystemProcessFacility() {
  return std::make_unique<WindowsProcesses>();
}

}  // namespace hushgate::software
