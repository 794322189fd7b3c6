// The catalogue on Linux: the applications of the XDG menu entries (.desktop files).

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "api/common/text.hpp"
#include "api/common/utf8.hpp"
#include "installed-apps.hpp"
#include "process-name.hpp"

namespace hushgate::software {
namespace {

namespace fs = std::filesystem;

constexpr int kIconSize = 48;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<std::string> SplitPathList(std::string_view list) {
  std::vector<std::string> parts;
  while (!list.empty()) {
    const auto colon = list.find(':');
    if (colon != 0) parts.emplace_back(list.substr(0, colon));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return parts;
}

// The system's data folders first, then the user's own, as the all-users menu comes before the
// user's.
std::vector<fs::path> DataDirs() {
  std::vector<fs::path> dirs;
  std::string system = Env("XDG_DATA_DIRS");
  if (system.empty()) system = "/usr/local/share:/usr/share";
  for (const auto& dir : SplitPathList(system)) dirs.emplace_back(dir);
  std::string user = Env("XDG_DATA_HOME");
  if (user.empty() && !Env("HOME").empty()) user = Env("HOME") + "/.local/share";
  if (!user.empty()) dirs.emplace_back(user);
  return dirs;
}

// The keys of a [Desktop Entry] group that the catalogue reads.
struct DesktopEntry {
  std::string type, name, exec, icon, noDisplay, hidden;
};

// Values of string keys keep \s \n \t \r \\ escapes; undo them.
std::string UnescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += value[i];
    }
  }
  return out;
}

std::optional<DesktopEntry> ReadDesktopEntry(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  DesktopEntry entry;
  bool inGroup = false, sawGroup = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = common::TrimSpace(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      if (inGroup) break;  // only the main group describes the application
      inGroup = text == "[Desktop Entry]";
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = common::TrimSpace(text.substr(0, equals));
    const std::string value = UnescapeValue(common::TrimSpace(text.substr(equals + 1)));
    if (key == "Type")
      entry.type = value;
    else if (key == "Name")
      entry.name = value;
    else if (key == "Exec")
      entry.exec = value;
    else if (key == "Icon")
      entry.icon = value;
    else if (key == "NoDisplay")
      entry.noDisplay = value;
    else if (key == "Hidden")
      entry.hidden = value;
  }
  if (!sawGroup) return std::nullopt;
  return entry;
}

// The program an Exec line starts: its first word, with the quoting of menu entries undone and
// a leading "env NAME=value ..." passed over.
std::string desktopExecProgram(std::string_view exec) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < exec.size()) {
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
    if (i == exec.size()) break;
    std::string word;
    if (exec[i] == '"') {
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        word += exec[i];
      }
      ++i;
    } else {
      for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) word += exec[i];
    }
    words.push_back(std::move(word));
  }
  std::size_t first = 0;
  if (first < words.size() && fs::path(words[first]).filename() == "env") {
    ++first;
    while (first < words.size() && words[first].find('=') != std::string::npos &&
           words[first].front() != '/') {
      ++first;
    }
  }
  return first < words.size() ? words[first] : std::string();
}

// The file that runs when the program is started: found through PATH, links followed. That
// file's name is what the process list reports for it.
std::string resolveProgram(const std::string& program) {
  if (program.empty()) return {};
  std::vector<fs::path> candidates;
  if (program.find('/') != std::string::npos) {
    candidates.emplace_back(program);
  } else {
    for (const auto& dir : SplitPathList(Env("PATH")))
      candidates.push_back(fs::path(dir) / program);
  }
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec) || access(candidate.c_str(), X_OK) != 0) continue;
    const fs::path real = fs::canonical(candidate, ec);
    if (!ec) return real.string();
  }
  return {};
}

// The icon file for a menu entry's Icon value: a path as given, else the name looked up in the
// hicolor theme (the sizes nearest the catalogue's first) and the pixmaps folder.
std::string findIconFile(const std::string& icon, const std::vector<fs::path>& dataDirs) {
  if (icon.empty()) return {};
  std::error_code ec;
  if (icon.front() == '/') return fs::is_regular_file(icon, ec) ? icon : std::string();
  static constexpr const char* kSizes[] = {"48x48",   "64x64", "32x32",   "128x128",
                                           "256x256", "24x24", "512x512", "16x16"};
  std::vector<fs::path> candidates;
  // The user's folder has the last word on themes, so it is searched first here.
  for (auto dir = dataDirs.rbegin(); dir != dataDirs.rend(); ++dir) {
    const fs::path theme = *dir / "icons" / "hicolor";
    for (const char* size : kSizes) candidates.push_back(theme / size / "apps" / (icon + ".png"));
    candidates.push_back(theme / "scalable" / "apps" / (icon + ".svg"));
  }
  for (auto dir = dataDirs.rbegin(); dir != dataDirs.rend(); ++dir) {
    for (const char* extension : {".png", ".svg", ".xpm"}) {
      candidates.push_back(*dir / "pixmaps" / (icon + extension));
    }
  }
  for (const auto& candidate : candidates) {
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

// The icon as Base64 PNG: PNG files as they are, other formats through the shell's renderer.
std::string iconBase64(const std::string& file) {
  if (file.empty()) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  static constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
  if (!std::string_view(data).starts_with(kPngSignature)) data = renderIcon(file, kIconSize);
  return data.empty() ? std::string() : encodeBase64(data);
}

}  // namespace

common::Expected<std::vector<InstalledSoftware>> listInstalledSoftware() {
  const std::vector<fs::path> dataDirs = DataDirs();
  std::vector<InstalledSoftware> rows;
  std::vector<std::string> seen;
  for (const auto& dataDir : dataDirs) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dataDir / "applications", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    }
    std::ranges::sort(files);
    for (const auto& file : files) {
      const auto entry = ReadDesktopEntry(file);
      if (!entry || entry->type != "Application" || entry->noDisplay == "true" ||
          entry->hidden == "true") {
        continue;
      }
      const std::string program = desktopExecProgram(entry->exec);
      const std::string resolved = resolveProgram(program);
      if (resolved.empty()) continue;
      // This program's own entry, and anything else that carries the product's name.
      if (common::ToLowerUnicode(program + "\n" + resolved).find("hushgate") != std::string::npos) {
        continue;
      }
      const std::string processName = canonicalProcessName(resolved);
      if (std::ranges::find(seen, processName) != seen.end()) continue;
      seen.push_back(processName);
      std::string name = entry->name;
      if (common::TrimSpace(name).empty()) name = fs::path(processName).stem().string();
      rows.push_back(
          {std::move(name), processName, iconBase64(findIconFile(entry->icon, dataDirs))});
    }
  }
  return filterInstalledSoftware(std::move(rows));
}

}  // namespace hushgate::software
