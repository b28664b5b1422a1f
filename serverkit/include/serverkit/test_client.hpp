// Test helpers for the loopback servers: blocking HTTP, WebSocket and plain TCP clients with
// time-outs.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace serverkit::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

inline void set_timeout(tcp::socket& s, std::chrono::milliseconds t) {
  timeval tv{static_cast<time_t>(t.count() / 1000),
             static_cast<suseconds_t>((t.count() % 1000) * 1000)};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

inline tcp::socket connect_tcp(asio::io_context& ioc, std::uint16_t port) {
  tcp::socket s(ioc);
  s.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  s.set_option(tcp::no_delay(true));
  set_timeout(s, std::chrono::seconds(5));
  return s;
}

struct HttpReply {
  int status = 0;                              // 0 when no reply came
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

inline HttpReply reply_of(http::response<http::string_body> res) {
  HttpReply out;
  out.status = res.result_int();
  for (auto& f : res) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(f.value());
  }
  out.body = std::move(res.body());
  return out;
}

// One request over a fresh connection.
inline HttpReply http_request(std::uint16_t port, http::verb method, const std::string& target,
                              const std::string& body = {},
                              std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpReply out;
  try {
    asio::io_context ioc;
    auto s = connect_tcp(ioc, port);
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    req.prepare_payload();
    beast::error_code wec;
    http::write(s, req, wec);  // a refused body may be cut off; the answer still comes
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    parser.body_limit(1024 * 1024 * 1024);
    http::read(s, buf, parser);
    out = reply_of(parser.release());
  } catch (const std::exception&) {
  }
  return out;
}

// The bytes of one HTTP/1.1 request, for requests a client library would not send as they
// are: `headers` follow the Host line in order (a second Host among them too), then a
// Content-Length for a body unless the headers name a Transfer-Encoding, whose body is then
// sent as given (chunks, trailers and all).
inline std::string request_bytes(
    std::string_view method, std::string_view target, std::string_view body = {},
    const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  bool framed = false;
  for (const auto& [name, value] : headers) {
    out.append(name).append(": ").append(value).append("\r\n");
    framed = framed || beast::iequals(name, "Transfer-Encoding");
  }
  if (!framed && !body.empty())
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  out.append("\r\n").append(body);
  return out;
}

// Sends `bytes` as they are on a fresh connection and reads one reply; status 0 when the
// server closed the connection without one.
inline HttpReply raw_request(std::uint16_t port, const std::string& bytes) {
  HttpReply out;
  try {
    asio::io_context ioc;
    auto s = connect_tcp(ioc, port);
    beast::error_code ec;
    asio::write(s, asio::buffer(bytes), ec);  // a refusal may come before all is sent
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    http::read(s, buf, parser);
    out = reply_of(parser.release());
  } catch (const std::exception&) {
  }
  return out;
}

// A JSON text of `depth` nested arrays.
inline std::string nested_json(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

inline HttpReply get(std::uint16_t port, const std::string& target,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
  return http_request(port, http::verb::get, target, {}, std::move(headers));
}

// A WebSocket opened by hand, for frames no client library would send.
inline tcp::socket raw_ws(asio::io_context& ioc, std::uint16_t port, const std::string& target) {
  auto s = connect_tcp(ioc, port);
  std::string req =
      "GET " + target +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  asio::write(s, asio::buffer(req));
  std::string head;
  char c;
  beast::error_code ec;
  while (head.find("\r\n\r\n") == std::string::npos && s.read_some(asio::buffer(&c, 1), ec) == 1)
    head.push_back(c);
  if (head.rfind("HTTP/1.1 101", 0) != 0) s.close(ec);
  return s;
}

// A client frame's header: `first` is its first byte (FIN, reserved bits, opcode); the length
// `declared`, and a mask of zeros, so the payload that follows goes as it is.
inline std::string frame_head(unsigned char first, std::uint64_t declared) {
  std::string h(1, static_cast<char>(first));
  if (declared < 126) {
    h += static_cast<char>(0x80 | declared);
  } else if (declared <= 0xffff) {
    h += static_cast<char>(0x80 | 126);
    h += static_cast<char>(declared >> 8);
    h += static_cast<char>(declared & 0xff);
  } else {
    h += static_cast<char>(0x80 | 127);
    for (int i = 7; i >= 0; --i) h += static_cast<char>((declared >> (8 * i)) & 0xff);
  }
  return h + std::string(4, '\0');
}
inline std::string client_frame(unsigned char first, std::string_view payload) {
  return frame_head(first, payload.size()) + std::string(payload);
}

// What a server sent on a raw WebSocket until it closed: the text messages, and the code of
// its close frame (0 when it closed without one, or sent none within `limit`).
struct WsEnding {
  std::vector<std::string> messages;
  int close_code = 0;
};
inline WsEnding read_until_closed(tcp::socket& s,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  WsEnding out;
  std::string in;
  char buf[4096];
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{s.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(s.native_handle(), buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    while (in.size() >= 2) {
      std::size_t len = static_cast<unsigned char>(in[1]) & 0x7f, head = 2;
      if (len == 126 && in.size() >= 4) {
        len = (static_cast<unsigned char>(in[2]) << 8) | static_cast<unsigned char>(in[3]);
        head = 4;
      } else if (len >= 126) {
        break;  // large replies are not read here
      }
      if (in.size() < head + len) break;
      unsigned opcode = static_cast<unsigned char>(in[0]) & 0x0f;
      std::string payload = in.substr(head, len);
      in.erase(0, head + len);
      if (opcode == 0x8) {
        out.close_code = payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) |
                                                   static_cast<unsigned char>(payload[1])
                                             : 0;
        return out;
      }
      if (opcode == 0x1) out.messages.push_back(std::move(payload));
    }
  }
  return out;
}

// A WebSocket client with blocking reads bounded by a time-out.
class WsClient {
 public:
  WsClient(std::uint16_t port, const std::string& target, std::string origin = {}) : ws_(ioc_) {
    try {
      auto& sock = ws_.next_layer();
      sock.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
      sock.set_option(tcp::no_delay(true));
      set_timeout(sock, std::chrono::seconds(5));
      ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
        if (!origin.empty()) r.set(http::field::origin, origin);
      }));
      ws_.handshake("127.0.0.1:" + std::to_string(port), target);
      ok_ = true;
    } catch (const std::exception&) {
    }
  }
  bool ok() const { return ok_; }

  std::optional<std::string> read() {
    try {
      beast::flat_buffer buf;
      ws_.read(buf);
      return beast::buffers_to_string(buf.data());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // Waits at most `t` for a message. The socket's own receive time-out cannot bound this
  // (a blocking read goes back to waiting after it), so the read runs on our io_context for
  // `t`; one that did not finish by then is cancelled and the client is closed.
  std::optional<std::string> read_within(std::chrono::milliseconds t) {
    beast::flat_buffer buf;
    std::optional<std::string> out;
    bool done = false;
    ws_.async_read(buf, [&](beast::error_code ec, std::size_t) {
      done = true;
      if (!ec) out = beast::buffers_to_string(buf.data());
    });
    ioc_.restart();
    ioc_.run_for(t);
    if (!done) {
      beast::error_code ec;
      ws_.next_layer().close(ec);
      ioc_.restart();
      ioc_.run();  // the cancelled read completes
    }
    return out;
  }
  bool send(const std::string& text) {
    try {
      ws_.text(true);
      ws_.write(asio::buffer(text));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
  bool ok_ = false;
};

// Connections that hold a server's descriptors: WebSockets that never read and plain
// connections that never send.
class Crowd {
 public:
  explicit Crowd(std::uint16_t port) : port_(port) {}
  // Opens `n` WebSockets to `target`; how many the server took.
  std::size_t websockets(const std::string& target, int n) {
    std::size_t open = 0;
    for (int i = 0; i < n; ++i) {
      ws_.push_back(std::make_unique<WsClient>(port_, target));
      open += ws_.back()->ok();
    }
    return open;
  }
  void idle(int n) {
    for (int i = 0; i < n; ++i) {
      try {
        idle_.push_back(connect_tcp(ioc_, port_));
      } catch (const std::exception&) {
      }
    }
  }
  void leave() {
    ws_.clear();
    idle_.clear();
  }

 private:
  std::uint16_t port_;
  asio::io_context ioc_;
  std::vector<std::unique_ptr<WsClient>> ws_;
  std::vector<tcp::socket> idle_;
};

// Polls `pred` until it holds or `limit` passes; for effects of another process. Every caller
// waits for something that must happen, so the limit only ends a wait that failed: it is long
// enough for a busy two-core machine, and a passing test never waits it out.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    ::usleep(10 * 1000);
  }
  return pred();
}

}  // namespace serverkit::testing
