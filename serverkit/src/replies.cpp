/*
 * Builds HTTP replies and takes request targets apart. JSON and error replies, and the CORS
 * preflight, all go through one function that sets the common headers, so a change there reaches
 * each of them. The query helpers work on views of the target and decode a value only once its key
 * has matched.
 */
#include "serverkit/replies.hpp"

#include "serverkit/http_checks.hpp"

namespace serverkit {

// The request supplies only the HTTP version and the keep-alive choice, so a default request with
// its version set is enough when the real one could not be read.
Response make_response(const Request& req, http::status status, std::string body,
                       std::string_view content_type) {
  Response res{status, req.version()};
  res.set(http::field::content_type, content_type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  // Must follow the body, since it derives Content-Length from it.
  res.prepare_payload();
  return res;
}

Response json_response(const Request& req, http::status status, const Json& body) {
  // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would
  // throw while the reply is being built.
  return make_response(req, status, body.dump(-1, ' ', false, Json::error_handler_t::replace),
                       "application/json");
}

Response error_response(const Request& req, http::status status, std::string_view code) {
  return json_response(req, status, Json{{"error", code}});
}

// Without a '?' find gives npos and the whole target is the path. The result is a view, valid only
// as long as the target's text.
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view query_of(std::string_view target) {
  auto q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view raw, bool plus_is_blank) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '+' && plus_is_blank) {
      out.push_back(' ');
      continue;
    }
    // An escape needs two hex digits after the '%': "%41" gives "A", while "%4" and "%zz" stay as
    // they are.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int hi = hex_digit(raw[i + 1]), lo = hex_digit(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(raw[i]);
  }
  return out;
}
}  // namespace

std::string form_decode(std::string_view raw) { return decode(raw, true); }
std::string percent_decode(std::string_view raw) { return decode(raw, false); }

// The first pair with the key wins, and keys are compared undecoded. In "a=1+2&a=3" the key "a"
// gives "1 2". A missing key, "a" and "a=" all give an empty string.
std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == key)
      return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

Response cors_preflight(const Request& req, std::string_view allow_methods,
                        std::string_view allow_headers) {
  Response res = make_response(req, http::status::no_content, "", "text/plain");
  res.set(http::field::access_control_allow_methods, allow_methods);
  res.set(http::field::access_control_allow_headers, allow_headers);
  res.set(http::field::access_control_max_age, "600");
  allow_app_origin(req, res);
  return res;
}

// The origin must match exactly; for another one, or none, the reply is left as it was, without
// the header a browser needs to let a page read it.
void allow_app_origin(const Request& req, Response& res) {
  if (req[http::field::origin] != kAppOrigin) return;
  res.set(http::field::access_control_allow_origin, kAppOrigin);
  res.set(http::field::vary, "Origin");
}

}  // namespace serverkit
