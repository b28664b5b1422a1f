#include "serverkit/http_server.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <thread>

#include "base/json.hpp"
#include "serverkit/test_client.hpp"

namespace serverkit {
namespace {

using namespace serverkit::testing;
using namespace std::chrono_literals;

constexpr std::size_t kWindowBytes = 64 * 1024;

// A server on its own thread with one upload route, /upload, taking one upload at a time
// (the rest answered 503), that must bring 64 KiB in each window of 400 ms and be whole
// within `deadline`; it answers a finished body with its size. Other routes keep the default
// rule.
class UploadServer {
 public:
  explicit UploadServer(std::chrono::seconds deadline) : acceptor_(ioc_) {
    EXPECT_TRUE(listen_on(acceptor_, 0));
    auto handlers = std::make_shared<HttpHandlers>();
    handlers->limits.body_window = 400ms;
    auto route = ConnectionSlots::make(1);
    handlers->on_header = [route, deadline](const Request& h,
                                            BodyRule& body) -> std::optional<Response> {
      if (path_of(h.target()) != "/upload") return std::nullopt;
      body.limit = 64 * 1024 * 1024;
      body.timeout = deadline;
      body.window_bytes = kWindowBytes;
      body.hold = route->take();
      if (!body.hold) return error_response(h, http::status::service_unavailable, "busy");
      return std::nullopt;
    };
    handlers->on_request = [](Request& req) -> http::message_generator {
      return json_response(req, http::status::ok, Json{{"size", req.body().size()}});
    };
    accept_http(acceptor_, handlers);
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~UploadServer() {
    ioc_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

std::string post_head(const std::string& target, std::size_t length) {
  return "POST " + target +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

// Sends `chunk` every `every` until all of `body` is out or the server answers; gives the
// status and body of the answer (0 when none came).
std::pair<int, mokrel::Json> send_paced(std::uint16_t port, const std::string& head,
                                        const std::string& body, std::size_t chunk,
                                        std::chrono::milliseconds every) {
  asio::io_context ioc;
  auto s = connect_tcp(ioc, port);
  set_timeout(s, 30s);  // an answer that never comes ends the wait
  int fd = s.native_handle();
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  for (std::size_t at = 0; at < body.size() && ::poll(&p, 1, 0) == 0; at += chunk) {
    ::send(fd, body.data() + at, std::min(chunk, body.size() - at), MSG_NOSIGNAL);
    if (::poll(&p, 1, static_cast<int>(every.count())) != 0) break;
  }
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, n);
  if (reply.rfind("HTTP/1.1 ", 0) != 0) return {0, nullptr};
  auto at = reply.find("\r\n\r\n");
  return {std::stoi(reply.substr(9, 3)),
          mokrel::Json::parse(reply.substr(at == std::string::npos ? reply.size() : at + 4),
                              nullptr, false)};
}

// A body on its way must keep coming: one that stops, or trickles below its window's share, is
// answered 408 with the code that says so, and its route is free for the next upload at once;
// a body at speed, or one that came whole, is taken.
TEST(HttpServer, ABodyThatStopsOrTricklesIsAnsweredAndFreesItsRoute) {
  UploadServer server(30s);
  const std::string big(1024 * 1024, 'x');
  struct Case {
    const char* what;
    std::string head, body;
    std::size_t chunk;
    std::chrono::milliseconds every;
    int status;
  } cases[] = {
      {"an upload at speed", post_head("/upload", big.size()), big, big.size(), 0ms, 200},
      {"an upload that stops half-way", post_head("/upload", big.size()), big.substr(0, 1000), 1000,
       0ms, 408},
      {"an upload trickling a little at a time", post_head("/upload", big.size()), big, 2000, 100ms,
       408},
      {"a header and no body", post_head("/other", 10), "", 1, 0ms, 408},
      {"a small body, whole", post_head("/other", 5), "hello", 5, 0ms, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [status, body] = send_paced(server.port(), c.head, c.body, c.chunk, c.every);
    EXPECT_EQ(status, c.status) << body.dump();
    if (c.status == 408) {
      EXPECT_EQ(body.value("code", ""), "request.too_slow");
    }
    // Whatever became of this one, the route takes the next upload.
    EXPECT_EQ(send_paced(server.port(), post_head("/upload", 5), "hello", 5, 0ms).first, 200);
  }
}

// A client that keeps its window's share but would hold the route past the body's deadline
// is answered too, so that no pace holds it for good.
TEST(HttpServer, ABodyPastItsDeadlineIsAnsweredHoweverItComes) {
  UploadServer server(1s);
  const std::string body(16 * kWindowBytes, 'x');
  auto [status, reply] =
      send_paced(server.port(), post_head("/upload", body.size()), body, kWindowBytes, 150ms);
  EXPECT_EQ(status, 408);
  EXPECT_EQ(reply.value("code", ""), "request.too_slow");
}

}  // namespace
}  // namespace serverkit
