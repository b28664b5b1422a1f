// HTTP/1.1 sessions on loopback: header and body limits, time-outs, 100-continue, keep-alive,
// clear refusals of malformed or oversized requests, and the hand-over of WebSocket upgrades.
// Everything runs on the one io_context thread of the server; a session never blocks it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "serverkit/connections.hpp"
#include "serverkit/replies.hpp"

namespace serverkit {

using tcp = boost::asio::ip::tcp;

struct Limits {
  std::size_t header_bytes = 16 * 1024;  // the header, and again the trailer of a chunked body
  std::size_t body_bytes = 2 * 1024 * 1024;
  std::chrono::seconds request_timeout{10};  // a whole request, header and body
  std::chrono::seconds write_timeout{120};   // a page may read a large reply slowly
  // A body on its way is watched in windows of this length: each must bring at least its
  // route's share (BodyRule::window_bytes) or the body's end, else the client is answered 408
  // at once and its route is free for the next.
  std::chrono::milliseconds body_window{5000};
};

// What one request may send after its header; a route that takes uploads raises both.
struct BodyRule {
  std::size_t limit = 0;
  std::chrono::seconds timeout{0};       // the whole body, however fast it comes
  std::size_t window_bytes = 16 * 1024;  // the least each window (Limits::body_window) brings
  std::shared_ptr<void> hold;            // kept until the request is answered (a route's one slot)
  // Set: a body still to come after the header is written to a file as it arrives instead of
  // being held in memory, and the request goes to on_upload with that file. The file is made
  // beside this path under a name of its own ("upload.part" gives "upload-<random>.part"),
  // readable by this user only, and its name is removed at once: it ends with the request, or
  // with the process however that ends. A disk that cannot take the body is answered 507 with
  // the reason. A body that came whole with the header stays in the request (on_request).
  std::filesystem::path spool;
};

struct HttpHandlers {
  Limits limits;
  // The `error` texts of the refusals the session makes itself.
  std::string too_large_error = "request too large";
  std::string malformed_error = "malformed request";
  std::string too_slow_error = "the request stopped arriving";  // with the code request.too_slow
  // Runs once the header is in. An answer refuses the request before its body is read (the
  // connection then closes); otherwise `body` may be raised for this request.
  std::function<std::optional<Response>(const Request& header, BodyRule& body)> on_header;
  // Answers a complete request.
  std::function<http::message_generator(Request& req)> on_request;
  // Answers a complete request whose body went to a file (BodyRule::spool): `req` carries no
  // body; `body_fd` is the file, open for reading from its start, closed once this returns.
  // A server that spools has one.
  std::function<http::message_generator(Request& req, int body_fd)> on_upload;
  // Or answers it later: `reply` is called once, on the server's thread. Takes precedence.
  std::function<void(Request& req, std::function<void(http::message_generator)> reply)>
      on_request_async;
  // Takes a WebSocket upgrade request with its socket, the bytes read behind it and the
  // connection's slot (held as long as the connection is open). Without one, upgrades are
  // answered 404.
  std::function<void(tcp::socket socket, boost::beast::flat_buffer buffer, Request req,
                     ConnectionSlots::Slot slot)>
      on_upgrade;
  // Every connection holds a slot while it is open; a newcomer finding none taken is
  // answered 503 and closed. None: no cap.
  std::shared_ptr<ConnectionSlots> slots;
};

// Binds 127.0.0.1:`port` (0 picks a free port) and listens.
mokrel::Status listen_on(tcp::acceptor& acceptor, std::uint16_t port);

// Accepts connections until the acceptor closes, serving each as an HTTP session. The
// handlers' captures keep the acceptor's owner alive while an accept is pending. Whatever a
// request makes a handler throw ends that connection only, with one line on the output.
void accept_http(tcp::acceptor& acceptor, std::shared_ptr<const HttpHandlers> handlers);

// Serves one connection, which holds `slot` while it is open.
void serve_http(tcp::socket socket, std::shared_ptr<const HttpHandlers> handlers,
                ConnectionSlots::Slot slot = nullptr);

// Writes a 503 on a connection over its server's or route's cap, then closes it.
void refuse_busy(tcp::socket socket, std::string_view error);

// Writes `res` on a connection that leaves HTTP (a refused upgrade), then closes it.
void reply_and_close(tcp::socket socket, Response res, std::chrono::seconds timeout);

}  // namespace serverkit
