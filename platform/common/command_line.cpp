/*
 * Joins a program and its arguments into one Windows command line, escaping quotes and the
 * backslashes before them.
 */
#include "platform/command_line.hpp"

namespace mokrel::platform {

std::string windows_command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string out = "\"" + program + "\"";
  for (const auto& arg : args) {
    out += ' ';
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) out += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
      } else {
        // Doubles the backslashes before a quote and adds one for the quote itself: one backslash
        // becomes three.
        if (c == '"') out.append(backslashes + 1, '\\');
        backslashes = 0;
      }
      out += c;
    }
    if (quote) {
      // Doubled so that the last one does not escape the closing quote.
      out.append(backslashes, '\\');
      out += '"';
    }
  }
  return out;
}

}  // namespace mokrel::platform
