// The stand-in's lines on its terminal, marked as the program marks its sidecar's, so that the
// two read apart where scripts/run shows them together: "[account] " on stdout, "[account:err] "
// on stderr. One write per line, so lines from the hashing threads never interleave.
#pragma once

#include <cstdio>
#include <string_view>

namespace account {

inline void say(std::string_view line) {
  std::printf("[account] %.*s\n", static_cast<int>(line.size()), line.data());
}

inline void say_error(std::string_view line) {
  std::fprintf(stderr, "[account:err] %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace account
