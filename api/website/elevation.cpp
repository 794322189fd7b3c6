#include "elevation.hpp"

namespace hushgate::website {

std::string psSingleQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

std::string elevationScriptText(std::string_view tempHostsPath, std::string_view hostsPath) {
  return "Copy-Item -LiteralPath '" + psSingleQuote(tempHostsPath) + "' -Destination '" +
         psSingleQuote(hostsPath) + "' -Force\nipconfig /flushdns | Out-Null\n";
}

std::string elevationScriptFile(std::string_view tempHostsPath, std::string_view hostsPath) {
  return "\xEF\xBB\xBF" + elevationScriptText(tempHostsPath, hostsPath);
}

std::vector<std::string> elevationArguments(std::string_view scriptPath) {
  return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
          "Start-Process -FilePath 'powershell.exe' -Verb RunAs -Wait -WindowStyle Hidden "
          "-ArgumentList '-NoProfile','-ExecutionPolicy','Bypass','-File','" +
              psSingleQuote(scriptPath) + "'"};
}

std::vector<std::string> pkexecWriterArguments(std::string_view writerPath) {
  return {"pkexec", std::string(writerPath)};
}

}  // namespace hushgate::website
