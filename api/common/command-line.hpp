#pragma once

#include <string>
#include <vector>

#include "error.hpp"

namespace hushgate::common {

// One Windows command line from a program and its arguments, quoted so that the program's
// start-up code splits it back into exactly these arguments (blanks, quotes and the backslashes
// in front of quotes escaped).
std::string WindowsCommandLine(const std::vector<std::string>& argv);

// Runs the program (found on PATH) with the arguments, without a console window, and waits for
// it to end; gives its exit status. Its standard input is empty, its standard error is
// discarded, and its standard output is collected into `output` when one is given and discarded
// otherwise. Windows builds only.
Expected<int> RunWindowsProgram(const std::vector<std::string>& argv,
                                std::string* output = nullptr);

}  // namespace hushgate::common
