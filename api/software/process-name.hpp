#pragma once

#include <string>
#include <string_view>

namespace hushgate::software {

// Any program name or path as the one key blocks are stored and matched under: the file name,
// lower-cased, with ".exe" appended when it has no dot ("C:\Apps\Foo.EXE" -> "foo.exe",
// "/usr/bin/tool" -> "tool.exe"). Never fails.
std::string canonicalProcessName(std::string_view name);

// UTF-8 text with every character mapped to its simple lower-case form; bytes that are not
// valid UTF-8 are kept as they are.
std::string lowerCaseText(std::string_view text);

// The platform's simple lower-case mapping of one character outside ASCII.
char32_t lowerCaseCharacter(char32_t c);

}  // namespace hushgate::software
