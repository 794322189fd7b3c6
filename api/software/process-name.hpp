#pragma once

#include <string>
#include <string_view>

#include "api/common/block-list.hpp"
#include "api/common/error.hpp"
#include "protected-programs.hpp"

namespace hushgate::software {

// Any program name or path as the one key blocks are stored and matched under: the file name,
// lower-cased, with ".exe" appended when it has no dot ("C:\Apps\Foo.EXE" -> "foo.exe",
// "/usr/bin/tool" -> "tool.exe"). Never fails.
std::string canonicalProcessName(std::string_view name);

// User input (a program name or path) as a canonical process name; refuses only blank input.
common::Expected<std::string> NormalizeProcessName(std::string_view input);

// Program blocks: blocked-software.json, keys are canonical process names of programs that may
// be ended.
inline constexpr common::BlockKind kSoftwareBlocks{
    common::kSoftwareBlocksFile, canonicalProcessName, checkBlockableProcessName, nullptr};

}  // namespace hushgate::software
