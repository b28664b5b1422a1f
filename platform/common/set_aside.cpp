/*
 * Looks for a free name beside the file, then renames the file to it.
 */
#include "platform/set_aside.hpp"

#include <string>

#include "platform/path_utf8.hpp"

namespace mokrel::platform {

namespace fs = std::filesystem;

Result<fs::path> set_aside(const fs::path& file) {
  std::error_code ec;
  fs::path aside = file;
  aside += ".broken";
  // A failed check also enters the loop, so it is returned instead of passing for a free name.
  for (int n = 2; fs::exists(aside, ec) || ec; ++n) {
    if (ec) return err("set aside " + path_to_utf8(file) + ": " + ec.message());
    aside = file;
    aside += ".broken-" + std::to_string(n);
  }
  fs::rename(file, aside, ec);
  if (ec) return err("set aside " + path_to_utf8(file) + ": " + ec.message());
  return aside;
}

}  // namespace mokrel::platform
