#include "serverkit/route_table.hpp"

#include <limits>

namespace serverkit {

int route_rank(std::string_view route_path, bool prefix, std::string_view path) {
  if (!prefix) return path == route_path ? std::numeric_limits<int>::max() : -1;
  if (path.substr(0, route_path.size()) != route_path) return -1;
  return static_cast<int>(route_path.size());
}

bool route_takes(std::string_view methods, std::string_view method) {
  if (methods.empty()) return true;
  while (!methods.empty()) {
    auto blank = methods.find(' ');
    if (methods.substr(0, blank) == method) return true;
    if (blank == std::string_view::npos) break;
    methods.remove_prefix(blank + 1);
  }
  return false;
}

}  // namespace serverkit
