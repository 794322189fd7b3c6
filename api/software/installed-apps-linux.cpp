// The catalogue on Linux: the applications of the XDG menu entries (.desktop files).

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <system_error>

#include "api/common/text.hpp"
#include "api/common/utf8.hpp"
#include "installed-apps.hpp"
#include "process-name.hpp"
#include "program-identity.hpp"
#include "protected-programs.hpp"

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

// An Exec line's words, with the quoting of menu entries undone.
std::vector<std::string> ExecWords(std::string_view exec) {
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
  return words;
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

// Programs that run other programs. Blocking one by name would end every script or program it
// runs, or, for a launcher, never touch the program it starts.
constexpr std::string_view kShells[] = {"sh",   "bash", "dash", "zsh",  "ksh",
                                        "mksh", "fish", "csh",  "tcsh", "busybox"};
constexpr std::string_view kInterpreters[] = {
    "python", "perl", "ruby", "node",   "nodejs",  "java",  "php",  "lua", "luajit", "tclsh",
    "wish",   "gjs",  "mono", "dotnet", "rscript", "guile", "deno", "bun", "pwsh"};
constexpr std::string_view kLaunchers[] = {"flatpak",    "snap",     "gtk-launch", "gio",
                                           "xdg-open",   "exo-open", "kioclient",  "kde-open",
                                           "gnome-open", "wine"};

// A program's file name, lower-cased and without a version ("python3.11" -> "python",
// "kioclient5" -> "kioclient"), as the lists above name them.
std::string ProgramKind(std::string_view path) {
  std::string name = common::ToLowerUnicode(fs::path(path).filename().string());
  while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.')) {
    name.pop_back();
  }
  return name;
}

bool OneOf(std::string_view kind, std::span<const std::string_view> names) {
  return std::ranges::find(names, kind) != names.end();
}

// The value of a launcher's "--command=prog" (or "--command prog") option, or empty.
std::string CommandOption(std::span<const std::string> arguments) {
  constexpr std::string_view kOption = "--command";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    if (word == kOption && i + 1 < arguments.size()) return arguments[i + 1];
    if (word.starts_with(kOption) && word.size() > kOption.size() && word[kOption.size()] == '=') {
      return std::string(word.substr(kOption.size() + 1));
    }
  }
  return {};
}

// What an Exec line starts: the file name the process list reports for it and, where it is on
// this machine, the file itself.
struct ExecProgram {
  std::string process;
  std::string file;
};

// What an Exec line starts, or nothing when that is not one program of its own: a shell or an
// interpreter running a script, a launcher that does not name the program, or nothing
// installed. A leading "env [NAME=value | option]..." is passed over. A program a launcher
// names runs from a place of the launcher's own: it has a name and no file.
ExecProgram desktopExecProgram(std::string_view exec) {
  const std::vector<std::string> words = ExecWords(exec);
  std::size_t first = 0;
  if (!words.empty() && fs::path(words[0]).filename() == "env") {
    for (first = 1; first < words.size(); ++first) {
      const std::string_view word = words[first];
      if (word == "--") {
        ++first;
        break;
      }
      if (word == "-u" || word == "--unset" || word == "-C" || word == "--chdir") {
        ++first;  // and its value
      } else if (word.starts_with('-')) {
        // Options such as -S would make the program's words out of another word.
        if (word != "-i" && word != "--ignore-environment" && !word.starts_with("--unset=") &&
            !word.starts_with("--chdir=") && !(word.starts_with("-u") && word.size() > 2)) {
          return {};
        }
      } else if (word.find('=') == std::string_view::npos || word.starts_with('/')) {
        break;
      }
    }
  }
  if (first >= words.size()) return {};
  const std::string& program = words[first];
  const std::string resolved = resolveProgram(program);
  if (resolved.empty()) return {};
  const std::string asWritten = ProgramKind(program), asRun = ProgramKind(resolved);
  auto is = [&](std::span<const std::string_view> names) {
    return OneOf(asWritten, names) || OneOf(asRun, names);
  };
  if (is(kLaunchers)) {
    const std::span<const std::string> arguments(words.begin() + first + 1, words.end());
    if (std::string command = CommandOption(arguments); !command.empty()) {
      return {fs::path(command).filename().string(), {}};
    }
    // A snap's programs are links to the one launcher, each named after the program it runs.
    if (asRun == "snap" && asWritten != "snap") {
      return {fs::path(program).filename().string(), {}};
    }
    return {};
  }
  if (is(kShells) || is(kInterpreters)) return {};
  return {fs::path(resolved).filename().string(), resolved};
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
std::string iconBase64(const std::string& file, const IconRenderer& renderIcon) {
  if (file.empty()) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  static constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
  if (!std::string_view(data).starts_with(kPngSignature)) {
    data = renderIcon ? renderIcon(file, kIconSize) : std::string();
  }
  return data.empty() ? std::string() : encodeBase64(data);
}

// The menu entries of applications shown in the menu, the system's first.
std::vector<DesktopEntry> ShownApplications(const std::vector<fs::path>& dataDirs) {
  std::vector<DesktopEntry> shown;
  for (const auto& dataDir : dataDirs) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dataDir / "applications", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    }
    std::ranges::sort(files);
    for (const auto& file : files) {
      auto entry = ReadDesktopEntry(file);
      if (entry && entry->type == "Application" && entry->noDisplay != "true" &&
          entry->hidden != "true") {
        shown.push_back(std::move(*entry));
      }
    }
  }
  return shown;
}

}  // namespace

common::Expected<std::vector<InstalledSoftware>> listInstalledSoftware(
    const IconRenderer& renderIcon) {
  const std::vector<fs::path> dataDirs = DataDirs();
  std::vector<InstalledSoftware> rows;
  std::vector<std::string> seen;
  for (const auto& entry : ShownApplications(dataDirs)) {
    const std::string process = desktopExecProgram(entry.exec).process;
    if (process.empty()) continue;
    // This program's own entry, and anything else that carries the product's name.
    if (common::ToLowerUnicode(entry.exec + "\n" + process).find("hushgate") != std::string::npos) {
      continue;
    }
    const std::string processName = canonicalProcessName(process);
    if (std::ranges::find(seen, processName) != seen.end()) continue;
    seen.push_back(processName);
    std::string name = entry.name;
    if (common::TrimSpace(name).empty()) name = fs::path(processName).stem().string();
    rows.push_back(
        {std::move(name), processName, iconBase64(findIconFile(entry.icon, dataDirs), renderIcon)});
  }
  return filterInstalledSoftware(std::move(rows));
}

std::vector<fs::path> programFilesNamed(std::string_view canonicalName) {
  std::vector<fs::path> files;
  auto add = [&](const std::string& file) {
    if (file.empty()) return;
    const std::string kind = ProgramKind(file);
    if (OneOf(kind, kShells) || OneOf(kind, kInterpreters) || OneOf(kind, kLaunchers) ||
        isProtectedProcessName(canonicalProcessName(file))) {
      return;
    }
    if (std::ranges::find(files, fs::path(file)) == files.end()) files.emplace_back(file);
  };
  for (const auto& dir : SplitPathList(Env("PATH"))) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      if (canonicalProcessName(it->path().filename().string()) == canonicalName) {
        add(resolveProgram(it->path().string()));
      }
    }
  }
  for (const auto& entry : ShownApplications(DataDirs())) {
    const ExecProgram program = desktopExecProgram(entry.exec);
    if (!program.process.empty() && canonicalProcessName(program.process) == canonicalName) {
      add(program.file);
    }
  }
  return files;
}

}  // namespace hushgate::software
