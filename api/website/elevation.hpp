#pragma once

// The texts of the elevated hosts write, kept apart from the platform calls so that they are
// checked on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace hushgate::website {

// Doubles every single quote: the escape of a quote inside a single-quoted PowerShell string.
std::string psSingleQuote(std::string_view text);

// The script the elevated PowerShell runs: copy the prepared file over the hosts file, flush
// the DNS cache.
std::string elevationScriptText(std::string_view tempHostsPath, std::string_view hostsPath);

// The bytes of the script file: the text in UTF-8 after a byte-order mark, without which
// Windows PowerShell reads a script in the ANSI code page and a path under C:\Users\José names
// another file.
std::string elevationScriptFile(std::string_view tempHostsPath, std::string_view hostsPath);

// powershell.exe's arguments: start an elevated PowerShell on the script and wait for it.
std::vector<std::string> elevationArguments(std::string_view scriptPath);

// Linux: pkexec runs the privileged hosts writer, which takes no arguments (the host names come
// on its standard input), no shell.
std::vector<std::string> pkexecWriterArguments(std::string_view writerPath);

}  // namespace hushgate::website
