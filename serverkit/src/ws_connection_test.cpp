#include "serverkit/ws_connection.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <cerrno>
#include <future>
#include <thread>

#include "serverkit/http_server.hpp"
#include "serverkit/test_client.hpp"

namespace serverkit {
namespace {

using namespace serverkit::testing;

constexpr std::size_t kMessageLimit = 2000, kBudget = 3000;

// A server on its own thread whose WebSockets echo every message back; `limits` are theirs,
// with one budget for all of them.
class EchoServer {
 public:
  explicit EchoServer(WsLimits limits) : acceptor_(ioc_), budget_(limits.incoming) {
    EXPECT_TRUE(listen_on(acceptor_, 0));
    auto handlers = std::make_shared<HttpHandlers>();
    handlers->on_request = [](Request& req) -> http::message_generator {
      return error_response(req, http::status::not_found, "not found");
    };
    handlers->on_upgrade = [limits](tcp::socket s, boost::beast::flat_buffer b, Request r,
                                    ConnectionSlots::Slot slot) {
      WsConnection::Handlers h;
      h.on_message = [](const WsConnection::Ptr& c, std::string&& m, bool) {
        c->send(std::make_shared<const std::string>(std::move(m)));
      };
      WsConnection::accept(std::move(s), std::move(b), std::move(r), std::move(h), limits,
                           {std::move(slot)});
    };
    accept_http(acceptor_, handlers);
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~EchoServer() {
    ioc_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // What the budget holds, read on the server's thread.
  std::size_t held() {
    std::promise<std::size_t> p;
    asio::post(ioc_, [&] { p.set_value(budget_->held()); });
    return p.get_future().get();
  }

 private:
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::shared_ptr<ByteBudget> budget_;
  std::thread thread_;
};

WsLimits test_limits() {
  WsLimits l;
  l.message_bytes = kMessageLimit;
  l.message_timeout = std::chrono::milliseconds(300);
  l.close_timeout = std::chrono::milliseconds(300);
  l.incoming = ByteBudget::make(kBudget);
  return l;
}

// Every rule of the framing, each on a connection of its own: what the client sends, and the
// messages and close code it gets back. A connection told to close says why, then ends.
TEST(WsConnection, FramesAreReadAsTheProtocolHasThemAndABreachEndsWithItsCode) {
  EchoServer server(test_limits());
  const std::string big(kMessageLimit, 'x');
  struct Case {
    const char* what;
    std::string sent;
    std::vector<std::string> echoed;
    int close_code;
  } cases[] = {
      {"a message in fragments with a ping between them",
       frame_head(0x01, 3) + "abc" + client_frame(0x89, "are you there") +
           client_frame(0x00, "def") + client_frame(0x80, "g") + client_frame(0x88, "\x03\xe8"),
       {"abcdefg"},
       1000},
      {"a message up to the route's limit",
       client_frame(0x81, big) + client_frame(0x88, ""),
       {big},
       1000},
      {"a message over the route's limit", frame_head(0x81, kMessageLimit + 1), {}, 1009},
      {"fragments adding up to over it",
       client_frame(0x01, big.substr(10)) + frame_head(0x80, 11),
       {},
       1009},
      {"a fragmented ping", client_frame(0x09, "ping"), {}, 1002},
      {"a ping over 125 bytes", client_frame(0x89, std::string(126, 'p')), {}, 1002},
      {"a 64 KiB ping", frame_head(0x89, 65536), {}, 1002},
      {"a fragmented close", client_frame(0x08, "\x03\xe8"), {}, 1002},
      {"a continuation with no message begun", client_frame(0x80, "stray"), {}, 1002},
      {"a new text frame inside a fragmented message",
       client_frame(0x01, "first") + client_frame(0x81, "second"),
       {},
       1002},
      {"a new binary frame inside a fragmented message",
       client_frame(0x02, "first") + client_frame(0x82, "second"),
       {},
       1002},
      {"an unmasked frame", std::string("\x81\x02hi", 4), {}, 1002},
      {"a reserved bit", client_frame(0xC1, "hi"), {}, 1002},
      {"an unknown opcode", client_frame(0x83, "hi"), {}, 1002},
      {"a length with its top bit set",
       std::string("\x81\xff\x80\x00\x00\x00\x00\x00\x00\x00", 10) + std::string(4, '\0'),
       {},
       1002},
      {"a close with one byte", client_frame(0x88, "x"), {}, 1002},
      {"a close with a code no peer may send", client_frame(0x88, "\x03\xed"), {}, 1002},
      {"a text message that is not UTF-8", client_frame(0x81, "\xc3\x28"), {}, 1007},
      {"a close with a code of the application's", client_frame(0x88, "\x0f\xa0"), {}, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asio::io_context ioc;
    auto s = raw_ws(ioc, server.port(), "/");
    ASSERT_TRUE(s.is_open());
    asio::write(s, asio::buffer(c.sent));
    WsEnding end = read_until_closed(s);
    EXPECT_EQ(end.messages, c.echoed);
    EXPECT_EQ(end.close_code, c.close_code);
  }
  EXPECT_TRUE(eventually([&] { return server.held() == 0; }));
}

// A frame sent a byte at a time is one frame; a message left unfinished (its header, its
// payload, a fragment) is closed on once its time is up, and its bytes are given back.
TEST(WsConnection, AMessageBegunMustEndInItsTime) {
  EchoServer server(test_limits());
  {
    asio::io_context ioc;
    auto s = raw_ws(ioc, server.port(), "/");
    for (char b : client_frame(0x81, "slow but steady")) asio::write(s, asio::buffer(&b, 1));
    asio::write(s, asio::buffer(client_frame(0x88, "\x03\xe8")));
    EXPECT_EQ(read_until_closed(s).messages, std::vector<std::string>{"slow but steady"});
  }
  const std::string held[] = {
      frame_head(0x81, 1000).substr(0, 3),             // a header cut short
      frame_head(0x81, 1000) + std::string(500, 'x'),  // half a payload
      client_frame(0x01, "a first fragment"),          // a message without its last one
  };
  for (const auto& sent : held) {
    asio::io_context ioc;
    auto s = raw_ws(ioc, server.port(), "/");
    asio::write(s, asio::buffer(sent));
    EXPECT_EQ(read_until_closed(s).close_code, 1008);
    EXPECT_TRUE(eventually([&] { return server.held() == 0; }));
  }
  // A connection with nothing begun stays as long as it likes.
  asio::io_context ioc;
  auto quiet = raw_ws(ioc, server.port(), "/");
  set_timeout(quiet, std::chrono::milliseconds(1500));
  char c;
  EXPECT_EQ(::recv(quiet.native_handle(), &c, 1, 0), -1);  // nothing came, the wait ran out
  EXPECT_EQ(errno, EAGAIN);
}

// Messages in progress on all connections together stay within the server's budget: the one
// that would go over is told to try again later, the others go on, and what each held is
// given back as it ends.
TEST(WsConnection, MessagesInProgressShareOneBudget) {
  WsLimits limits = test_limits();
  limits.message_timeout = std::chrono::seconds(30);
  EchoServer server(limits);
  asio::io_context ioc;
  auto first = raw_ws(ioc, server.port(), "/");
  asio::write(first, asio::buffer(frame_head(0x81, 1800) + std::string(1500, 'a')));
  ASSERT_TRUE(eventually([&] { return server.held() >= 1500; }));
  auto second = raw_ws(ioc, server.port(), "/");
  asio::write(second, asio::buffer(frame_head(0x81, 1800) + std::string(1600, 'b')));
  EXPECT_EQ(read_until_closed(second).close_code, 1013);
  EXPECT_LE(server.held(), kBudget);
  asio::write(first, asio::buffer(std::string(300, 'a') + client_frame(0x88, "\x03\xe8")));
  EXPECT_EQ(read_until_closed(first).messages, std::vector<std::string>{std::string(1800, 'a')});
  EXPECT_TRUE(eventually([&] { return server.held() == 0; }));
}

}  // namespace
}  // namespace serverkit
