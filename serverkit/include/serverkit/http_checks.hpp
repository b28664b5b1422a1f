// Checks applied to every request before it is routed: the Host header must name the
// loopback interface, and a browser Origin must be the app or one of the server's own pages.
#pragma once

#include <cstdint>
#include <string_view>

namespace serverkit {

// The origin of the desktop front end; the only foreign origin that gets CORS answers.
inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for "127.0.0.1", "localhost" and "[::1]", each with an optional ":port".
bool host_is_loopback(std::string_view host);

enum class OriginKind {
  none,     // no Origin header (the game, HLAE, curl)
  app,      // the desktop front end
  self,     // a page served by this server itself (HUDs, a sign-in page)
  foreign,  // anything else, refused
};

OriginKind classify_origin(std::string_view origin, std::uint16_t port);

}  // namespace serverkit
