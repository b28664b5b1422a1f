/*
 * Takes what follows the last slash or backslash of argv0; when nothing does, as in "/usr/bin/",
 * comm serves without its trailing newlines.
 */
#include "platform/proc_snapshot.hpp"

namespace mokrel::platform {

std::string process_name(std::string_view argv0, std::string_view comm) {
  size_t cut = argv0.find_last_of("/\\");
  std::string_view base = cut == std::string_view::npos ? argv0 : argv0.substr(cut + 1);
  if (!base.empty()) return std::string(base);
  while (!comm.empty() && comm.back() == '\n') comm.remove_suffix(1);
  return std::string(comm);
}

}  // namespace mokrel::platform
