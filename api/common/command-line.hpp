#pragma once

#include <string>
#include <vector>

namespace hushgate::common {

// One Windows command line from a program and its arguments, quoted so that the program's
// start-up code splits it back into exactly these arguments (blanks, quotes and the backslashes
// in front of quotes escaped).
std::string WindowsCommandLine(const std::vector<std::string>& argv);

}  // namespace hushgate::common
