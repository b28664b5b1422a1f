// Building replies and reading request targets: the small pieces every route uses.
#pragma once

#include <boost/beast/http.hpp>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace serverkit {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Json = mokrel::Json;

// A reply that is never cached and keeps the connection as the request asked.
Response make_response(const Request& req, http::status status, std::string body,
                       std::string_view content_type);
// Invalid UTF-8 in `body` is replaced, so the text always parses.
Response json_response(const Request& req, http::status status, const Json& body);
// {"error": code}
Response error_response(const Request& req, http::status status, std::string_view code);

std::string_view path_of(std::string_view target);   // without "?..."
std::string_view query_of(std::string_view target);  // after '?', empty when none

// Form decoding of one query component: '+' is a blank, "%XX" a byte; a malformed escape
// stays as it is.
std::string form_decode(std::string_view raw);
// The same for a path segment, where '+' is itself.
std::string percent_decode(std::string_view raw);
// The decoded value of the first `key=` in a query; empty when absent.
std::string query_value(std::string_view query, std::string_view key);

// CORS: answers to a preflight, and the allow-origin header on a reply, for the app origin
// only (the checks before routing refuse preflights from anywhere else).
Response cors_preflight(const Request& req, std::string_view allow_methods,
                        std::string_view allow_headers);
void allow_app_origin(const Request& req, Response& res);

}  // namespace serverkit
