// HTTP/1.1 sessions on loopback: header and body limits, time-outs, 100-continue, keep-alive,
// clear refusals of malformed or oversized requests, and the hand-over of WebSocket upgrades.
// Everything runs on the one io_context thread of the server; a session never blocks it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "serverkit/replies.hpp"

namespace serverkit {

using tcp = boost::asio::ip::tcp;

struct Limits {
  std::size_t header_bytes = 16 * 1024;
  std::size_t body_bytes = 2 * 1024 * 1024;
  std::chrono::seconds request_timeout{10};  // a whole request, header and body
  std::chrono::seconds write_timeout{120};   // a page may read a large reply slowly
};

// What one request may send after its header; a route that takes uploads raises both.
struct BodyRule {
  std::size_t limit = 0;
  std::chrono::seconds timeout{0};
};

struct HttpHandlers {
  Limits limits;
  // The `error` texts of the refusals the session makes itself.
  std::string too_large_error = "request too large";
  std::string malformed_error = "malformed request";
  // Runs once the header is in. An answer refuses the request before its body is read (the
  // connection then closes); otherwise `body` may be raised for this request.
  std::function<std::optional<Response>(const Request& header, BodyRule& body)> on_header;
  // Answers a complete request.
  std::function<http::message_generator(Request& req)> on_request;
  // Takes a WebSocket upgrade request with its socket and the bytes read behind it. Without
  // one, upgrades are answered 404.
  std::function<void(tcp::socket socket, boost::beast::flat_buffer buffer, Request req)> on_upgrade;
};

// Binds 127.0.0.1:`port` (0 picks a free port) and listens.
mokrel::Status listen_on(tcp::acceptor& acceptor, std::uint16_t port);

// Accepts connections until the acceptor closes, serving each as an HTTP session. The
// handlers' captures keep the acceptor's owner alive while an accept is pending.
void accept_http(tcp::acceptor& acceptor, std::shared_ptr<const HttpHandlers> handlers);

// Serves one connection.
void serve_http(tcp::socket socket, std::shared_ptr<const HttpHandlers> handlers);

// Writes `res` on a connection that leaves HTTP (a refused upgrade), then closes it.
void reply_and_close(tcp::socket socket, Response res, std::chrono::seconds timeout);

}  // namespace serverkit
