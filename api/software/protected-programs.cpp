#include "protected-programs.hpp"

#include <algorithm>
#include <array>

namespace hushgate::software {
namespace {

// Canonical names, in byte order for the binary search.
constexpr auto kProtected = std::to_array<std::string_view>({
    "bash.exe",                      // login shell
    "cp.exe",                        // installs and system updates copy with it
    "csrss.exe",                     // Windows: session manager
    "dash.exe",                      // /bin/sh
    "dbus-broker.exe",               // D-Bus
    "dbus-daemon.exe",               // D-Bus
    "dwm.exe",                       // Windows: desktop compositor
    "explorer.exe",                  // Windows: desktop shell
    "fish.exe",                      // login shell
    "gdm.exe",                       // display manager
    "gdm3.exe",                      // display manager
    "gnome-session-binary.exe",      // desktop session
    "gnome-shell.exe",               // desktop shell
    "hushgate-account-service.exe",  // Hushgate's own
    "hushgate-hosts-writer.exe",     // Hushgate's own
    "hushgate.exe",                  // Hushgate's own
    "hushgated.exe",                 // Hushgate's own
    "init.exe",                      // init
    "ipconfig.exe",                  // Windows: DNS cache flush
    "kwin_wayland.exe",              // desktop compositor
    "kwin_x11.exe",                  // desktop compositor
    "lightdm.exe",                   // display manager
    "login.exe",                     // console login
    "lsass.exe",                     // Windows: sign-in
    "pkexec.exe",                    // administrator approval
    "plasmashell.exe",               // desktop shell
    "polkitd.exe",                   // administrator approval
    "powershell.exe",                // Windows: elevation and the program listing
    "qtwebengineprocess.exe",        // Hushgate's own window
    "resolvectl.exe",                // DNS cache flush
    "sddm.exe",                      // display manager
    "services.exe",                  // Windows: service manager
    "sh.exe",                        // shell
    "smss.exe",                      // Windows: session manager
    "ssh.exe",                       // remote sessions
    "sshd.exe",                      // remote sessions
    "svchost.exe",                   // Windows: services
    "systemd-logind.exe",            // sessions
    "systemd.exe",                   // init and service manager
    "wininit.exe",                   // Windows: init
    "winlogon.exe",                  // Windows: sign-in
    "xorg.exe",                      // display server
    "xwayland.exe",                  // display server
    "zsh.exe",                       // login shell
});
static_assert(std::ranges::is_sorted(kProtected));

}  // namespace

bool isProtectedProcessName(std::string_view canonicalName) {
  return std::ranges::binary_search(kProtected, canonicalName);
}

common::Status checkBlockableProcessName(std::string_view canonicalName) {
  if (canonicalName.size() > kMaxProcessNameLength) {
    return common::Fail("invalid program name: longer than the " +
                        std::to_string(kMaxProcessNameLength) + " characters a file name may have");
  }
  if (!isProtectedProcessName(canonicalName)) return {};
  return common::Fail(std::string(canonicalName) +
                      " cannot be blocked: Hushgate or the system needs it to keep running");
}

}  // namespace hushgate::software
