#pragma once
#include <string>

namespace host {
// Content-Security-Policy for the embedded front end's HTML.
inline std::string content_security_policy(const std::string& account_origin) {
  std::string sidecar = "http://127.0.0.1:9940 ws://127.0.0.1:9940";
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; img-src 'self' asset: data: blob: http://127.0.0.1:9940; "
         "media-src 'self' asset: blob: http://127.0.0.1:9940; connect-src 'self' " +
         sidecar + (account_origin.empty() ? "" : " " + account_origin) +
         "; frame-src 'self' http://127.0.0.1:9940; object-src 'none'; base-uri 'self'";
}
}  // namespace host
