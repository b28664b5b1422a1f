#pragma once
#include <string>

namespace host {
// Content-Security-Policy for the embedded front end's HTML. The sidecar listens on loopback at
// the operator's game-state port, which may change while the page runs, so any port of
// 127.0.0.1 is allowed for it (and no other host).
inline std::string content_security_policy(const std::string& account_origin) {
  std::string sidecar = "http://127.0.0.1:* ws://127.0.0.1:*";
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; img-src 'self' asset: data: blob: http://127.0.0.1:*; "
         "media-src 'self' asset: blob: http://127.0.0.1:*; connect-src 'self' " +
         sidecar + (account_origin.empty() ? "" : " " + account_origin) +
         "; frame-src 'self' http://127.0.0.1:*; object-src 'none'; base-uri 'self'";
}
}  // namespace host
