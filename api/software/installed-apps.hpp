#pragma once

// The catalogue of installed programs the user picks from: one row per distinct executable
// that a menu entry starts, with its display name and icon.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/common/error.hpp"

namespace hushgate::software {

// One row of the installed-programs catalogue; the icon is a PNG in Base64, or empty.
struct InstalledSoftware {
  std::string name;
  std::string processName;
  std::string iconBase64;

  bool operator==(const InstalledSoftware&) const = default;
};

// Renders an icon file the catalogue cannot read itself (SVG, XPM) as PNG bytes of about
// size x size pixels; empty bytes when it cannot. The desktop shell gives one; without it such
// icons stay empty. PNG icons are read directly.
using IconRenderer = std::function<std::string(const std::string& path, int size)>;

// The installed programs, cleaned and sorted by name. Runs the platform's listing afresh on
// every call; takes no lock.
common::Expected<std::vector<InstalledSoftware>> ListInstalled(const IconRenderer& renderIcon = {});

// The platform's listing (menu entries on Linux, the Start-menu script on Windows).
common::Expected<std::vector<InstalledSoftware>> listInstalledSoftware(
    const IconRenderer& renderIcon = {});

// The listing script's output: a JSON array of rows or a single row object.
common::Expected<std::vector<InstalledSoftware>> parseInstalledSoftwareJSON(std::string_view text);

// Trims names, canonicalises process names, drops nameless rows and later rows of a process
// already listed, and sorts by lower-cased name.
std::vector<InstalledSoftware> filterInstalledSoftware(std::vector<InstalledSoftware> rows);

// ListInstalled's handling of the listing's raw output: blank or "null" is an empty list.
common::Expected<std::vector<InstalledSoftware>> installedSoftwareFromOutput(
    std::string_view output);

// The Start-menu listing script and the arguments powershell.exe runs it with.
std::string_view installedSoftwareScript();
std::vector<std::string> installedSoftwareArguments();

// Standard Base64 with fill characters and no line breaks.
std::string encodeBase64(std::string_view bytes);

}  // namespace hushgate::software
