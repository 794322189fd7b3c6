#pragma once

#include <string>
#include <string_view>

namespace hushgate::software {

// Any program name or path as the one key blocks are stored and matched under: the file name,
// lower-cased, with ".exe" appended when it has no dot ("C:\Apps\Foo.EXE" -> "foo.exe",
// "/usr/bin/tool" -> "tool.exe"). Never fails.
std::string canonicalProcessName(std::string_view name);

}  // namespace hushgate::software
