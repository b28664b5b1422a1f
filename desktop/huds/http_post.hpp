// One small HTTP/1.1 POST over a plain loopback TCP connection; the answer is not read.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mokrel {

inline constexpr std::chrono::milliseconds kPostTimeout{3000};

// The request text sent for `body` to `path` on `authority`.
std::string post_request_text(std::string_view path, std::string_view authority,
                              std::string_view body);

// Posts `body` as application/json to `url` (http://<ipv4>:<port>/<path>). Connecting and
// writing each give up after `timeout`. The connection is closed without reading an answer.
Status post_json(std::string_view url, std::string_view body,
                 std::chrono::milliseconds timeout = kPostTimeout);

}  // namespace mokrel
