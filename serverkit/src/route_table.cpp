/*
 * Ranks how closely a route fits a path and, separately, whether it takes a method. Exact paths
 * outrank patterns, patterns outrank prefixes, and -1 means no match.
 */
#include "serverkit/route_table.hpp"

#include <limits>

#include "serverkit/http_checks.hpp"

namespace serverkit {

namespace {
constexpr int kExact = std::numeric_limits<int>::max();
constexpr int kPattern = kExact - 1;

// Whether `path` is `pattern` with each "*" segment standing for one segment (empty, even,
// but without a '/').
bool pattern_takes(std::string_view pattern, std::string_view path) {
  while (!pattern.empty()) {
    auto star = pattern.find('*');
    if (star == std::string_view::npos) return pattern == path;
    if (path.substr(0, star) != pattern.substr(0, star)) return false;
    pattern.remove_prefix(star + 1);
    path.remove_prefix(star);
    auto segment_end = path.find('/');
    path.remove_prefix(segment_end == std::string_view::npos ? path.size() : segment_end);
  }
  return path.empty();
}
}  // namespace

unsigned caller_of(OriginKind origin) {
  switch (origin) {
    case OriginKind::app:
      return kProgram;
    case OriginKind::self:
      return kHudPage;
    case OriginKind::none:
      return kUnnamed;
    case OriginKind::foreign:
      break;
  }
  return 0;
}

int route_rank(std::string_view route_path, bool prefix, std::string_view path) {
  // In a prefix route '*' is an ordinary character.
  if (!prefix && route_path.find('*') != std::string_view::npos)
    return pattern_takes(route_path, path) ? kPattern : -1;
  if (!prefix) return path == route_path ? kExact : -1;
  if (path.substr(0, route_path.size()) != route_path) return -1;
  // Longer prefixes win: "/a/b/" ranks 5, "/a/" 3.
  return static_cast<int>(route_path.size());
}

bool route_takes(std::string_view methods, std::string_view method) {
  if (methods.empty()) return true;
  while (!methods.empty()) {
    auto blank = methods.find(' ');
    // Without a blank, substr takes the whole last word.
    if (methods.substr(0, blank) == method) return true;
    if (blank == std::string_view::npos) break;
    methods.remove_prefix(blank + 1);
  }
  return false;
}

}  // namespace serverkit
