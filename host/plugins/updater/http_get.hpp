// Outbound HTTP(S) GET through libcurl, for the update check and download. Only http and
// https are followed (redirects included); the body is capped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace host::plugins {

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpProgress {
  // Called once when the body starts, with its length when the server gave one.
  std::function<void(std::optional<uint64_t> length)> started;
  // Called as bytes arrive.
  std::function<void(uint64_t chunk)> chunk;
};

mokrel::Result<HttpResponse> http_get(const std::string& url, uint64_t max_bytes,
                                      const std::string& user_agent,
                                      const HttpProgress& progress = {});

}  // namespace host::plugins
