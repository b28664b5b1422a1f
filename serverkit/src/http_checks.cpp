/*
 * Judges a request's Host and Origin values by their text alone, with no name lookup. Both checks
 * split off the port with split_host and compare the name with a short loopback list. An origin
 * must also carry the server's own port to count as self.
 */
#include "serverkit/http_checks.hpp"

#include <cctype>
#include <string>

namespace serverkit {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Splits "name[:port]" / "[v6]:port"; false when the port part is malformed.
bool split_host(std::string_view host, std::string_view& name, std::string_view& port) {
  port = {};
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    // The brackets stay in the name, since loopback_name compares against "[::1]".
    name = host.substr(0, close + 1);
    auto rest = host.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    port = rest.substr(1);
    return all_digits(port);
  }
  auto colon = host.find(':');
  name = host.substr(0, colon);
  if (colon == std::string_view::npos) return true;
  port = host.substr(colon + 1);
  return all_digits(port);
}

bool loopback_name(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "127.0.0.1" || lower == "localhost" || lower == "[::1]";
}

}  // namespace

bool host_is_loopback(std::string_view host) {
  std::string_view name, port;
  if (!split_host(host, name, port)) return false;
  return loopback_name(name);
}

OriginKind classify_origin(std::string_view origin, std::uint16_t port) {
  if (origin.empty()) return OriginKind::none;
  if (origin == kAppOrigin) return OriginKind::app;
  constexpr std::string_view scheme = "http://";
  if (origin.substr(0, scheme.size()) == scheme) {
    std::string_view name, p;
    if (split_host(origin.substr(scheme.size()), name, p) && loopback_name(name) &&
        p == std::to_string(port))
      return OriginKind::self;
  }
  return OriginKind::foreign;
}

}  // namespace serverkit
