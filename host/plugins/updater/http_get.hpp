// Outbound HTTP(S) GET through libcurl, for the update check and download and the first check
// of the stored sign-in. Only http and https are followed (redirects included unless the
// request says otherwise); the body is capped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Why a GET gave no response: the transfer itself (no connection, or a broken one), the time
// limit, or a reply over the size cap.
enum class HttpFailure { Transfer, TimedOut, TooLarge };

// What a request adds to a plain GET.
struct HttpGetOptions {
  std::vector<std::string> headers;  // "Name: value", sent with the request
  bool follow_redirects = true;
  long timeout_ms = 0;             // for the whole transfer; 0: none beyond the stall limits
  HttpFailure* failure = nullptr;  // set to why, when there is no response
};

mokrel::Result<HttpResponse> http_get(const std::string& url, uint64_t max_bytes,
                                      const std::string& user_agent,
                                      const HttpProgress& progress = {},
                                      const HttpGetOptions& options = {});

}  // namespace host::plugins
