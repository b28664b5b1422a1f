// The Windows command line for a program and its arguments: the program in double quotes,
// then each argument after one blank, quoted when it is empty or holds a blank or a tab
// (a double quote inside is escaped with a backslash, and the backslashes just before it or
// before the closing quote are doubled). Pure, so it is tested on every system.
#pragma once

#include <string>
#include <vector>

namespace mokrel::platform {

std::string windows_command_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace mokrel::platform
