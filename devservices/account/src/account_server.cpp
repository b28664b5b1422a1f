#include "account_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http.hpp>
#include <string>

#include "say.hpp"
#include "serverkit/connections.hpp"
#include "serverkit/http_checks.hpp"
#include "serverkit/http_server.hpp"
#include "serverkit/replies.hpp"
#include "serverkit/ws_connection.hpp"

namespace account {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using serverkit::Request;
using serverkit::Response;
using tcp = asio::ip::tcp;

namespace {
constexpr std::size_t kBodyLimit = 1024 * 1024;  // JSON bodies, usage batches, form posts
constexpr const char* kAllowMethods = "GET, POST, PUT, DELETE, OPTIONS";
// Relay messages are small: session descriptions and candidates.
constexpr std::size_t kRelayMessageLimit = 64 * 1024;
constexpr std::size_t kRelayIncomingBytes = 16 * 1024 * 1024;
constexpr const char* kAllowHeaders =
    "Authorization, Content-Type, X-Mokrel-Device, X-Mokrel-Device-Id";
// Password hashing runs on a few threads of its own, each holding one hash's memory; the
// server's thread stays free for every other call. A queue longer than this is answered 503.
constexpr std::size_t kHashThreads = 2;
constexpr std::size_t kHashQueue = 256;
// A relay peer says which room it is for at once; one that does not is closed.
constexpr auto kJoinTimeout = std::chrono::seconds(10);
}  // namespace

struct AccountServer::Impl : std::enable_shared_from_this<AccountServer::Impl> {
  AccountService& service;
  asio::io_context& ioc;
  tcp::acceptor acceptor;
  asio::thread_pool hashing{kHashThreads};
  std::size_t hashes_waiting = 0;  // on the server's thread only
  std::shared_ptr<serverkit::ConnectionSlots> relay_slots;
  // What the relay's messages in progress hold together.
  std::shared_ptr<serverkit::ByteBudget> relay_incoming =
      serverkit::ByteBudget::make(kRelayIncomingBytes);

  Impl(asio::io_context& c, AccountService& s) : service(s), ioc(c), acceptor(c) {}

  ApiRequest api_request(const Request& req) const {
    ApiRequest a;
    a.method = std::string(req.method_string());
    std::string_view target = req.target();
    a.path = std::string(serverkit::path_of(target));
    a.query = std::string(serverkit::query_of(target));
    a.body = req.body();
    a.authorization = std::string(req[http::field::authorization]);
    a.device_id = std::string(req["X-Mokrel-Device-Id"]);
    a.user_agent = std::string(req[http::field::user_agent]);
    a.fetch_site = std::string(req["Sec-Fetch-Site"]);
    a.base_url = "http://" + std::string(req[http::field::host]);
    return a;
  }

  void reply_to(const Request& req, ApiReply r,
                const std::function<void(http::message_generator)>& reply) {
    reply(response(req, std::move(r)));
  }

  // Answers at once, or once the reply's slow step has run on the hashing threads.
  void handle_async(Request& req, std::function<void(http::message_generator)> reply) {
    if (req.method() == http::verb::options)
      return reply(serverkit::cors_preflight(req, kAllowMethods, kAllowHeaders));
    ApiReply r = service.begin(api_request(req));
    if (!r.slow) return reply(response(req, std::move(r)));
    if (hashes_waiting >= kHashQueue) return reply(response(req, error_reply(503, "server_busy")));
    ++hashes_waiting;
    auto head = std::make_shared<Request>();
    head->base() = req.base();
    auto slow = std::move(r.slow);
    asio::post(hashing,
               [self = shared_from_this(), head, slow, reply = std::move(reply)]() mutable {
                 try {
                   slow->work();
                 } catch (const std::exception& e) {
                   say(std::string("password work failed: ") + e.what());
                   slow->finish = [] { return error_reply(500, "server_error"); };
                 }
                 auto& ioc = self->ioc;
                 asio::post(ioc, [self = std::move(self), head, slow, reply = std::move(reply)] {
                   --self->hashes_waiting;
                   self->reply_to(*head, slow->finish(), reply);
                 });
               });
  }

  std::uint16_t port() const { return acceptor.local_endpoint().port(); }

  std::optional<Response> precheck(const Request& h) const {
    using serverkit::OriginKind;
    if (!serverkit::host_is_loopback(h[http::field::host]))
      return serverkit::error_response(h, http::status::forbidden, "host_not_allowed");
    // The app and the stand-in's own sign-in page; a browser's request from anywhere else
    // is refused before it can change anything.
    auto origin = serverkit::classify_origin(h[http::field::origin], port());
    if (origin == OriginKind::foreign ||
        (h.method() == http::verb::options && origin != OriginKind::app)) {
      auto res = serverkit::error_response(h, http::status::forbidden, "origin_not_allowed");
      return res;
    }
    return std::nullopt;
  }

  Response response(const Request& req, ApiReply r) {
    Response res =
        serverkit::make_response(req, static_cast<http::status>(r.status), std::move(r.body),
                                 r.content_type.empty() ? "text/plain" : r.content_type);
    if (r.status == 204) {
      res.erase(http::field::content_type);
      res.body().clear();
      res.prepare_payload();
    }
    if (!r.location.empty()) res.set(http::field::location, r.location);
    if (r.content_type.rfind("text/html", 0) == 0) {
      res.set("Content-Security-Policy",
              r.content_security_policy.empty()
                  ? "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"
                  : r.content_security_policy);
      res.set("X-Frame-Options", "DENY");
    }
    serverkit::allow_app_origin(req, res);
    return res;
  }

  // /cams/ws: each connection is a peer of the camera relay. The checks before routing have
  // already refused foreign hosts and origins.
  void upgrade(tcp::socket socket, boost::beast::flat_buffer buffer, Request req,
               serverkit::ConnectionSlots::Slot slot) {
    if (serverkit::path_of(req.target()) != "/cams/ws") {
      auto res = serverkit::error_response(req, http::status::not_found, "not_found");
      return serverkit::reply_and_close(std::move(socket), std::move(res),
                                        std::chrono::seconds(10));
    }
    auto route_slot = relay_slots->take();
    if (!route_slot) return serverkit::refuse_busy(std::move(socket), "too_many_connections");
    auto peer = std::make_shared<CameraRelay::PeerId>();
    serverkit::WsConnection::Handlers h;
    CameraRelay& relay = service.camera_relay();
    h.on_open = [this, &relay, peer](const serverkit::WsConnection::Ptr& c) {
      std::weak_ptr<serverkit::WsConnection> weak = c;
      *peer = relay.open({[weak](std::string text) {
                            if (auto conn = weak.lock())
                              conn->send(std::make_shared<const std::string>(std::move(text)));
                          },
                          [weak] {
                            if (auto conn = weak.lock()) conn->close();
                          }});
      auto timer = std::make_shared<asio::steady_timer>(ioc, kJoinTimeout);
      timer->async_wait([&relay, peer, weak, timer](boost::system::error_code) {
        if (weak.lock()) relay.drop_unjoined(*peer);
      });
    };
    h.on_message = [&relay, peer](const serverkit::WsConnection::Ptr&, std::string&& message,
                                  bool text) {
      if (text)
        relay.message(*peer, message);
      else
        relay.message(*peer, "");  // binary frames are no relay message
    };
    h.on_close = [&relay, peer](const serverkit::WsConnection::Ptr&) {
      if (!peer->empty()) relay.closed(*peer);
    };
    serverkit::WsLimits limits;
    limits.message_bytes = kRelayMessageLimit;
    limits.incoming = relay_incoming;
    serverkit::WsConnection::accept(std::move(socket), std::move(buffer), std::move(req),
                                    std::move(h), limits, {std::move(slot), std::move(route_slot)});
  }
};

AccountServer::AccountServer(asio::io_context& ioc, AccountService& service)
    : impl_(std::make_shared<Impl>(ioc, service)) {}

AccountServer::~AccountServer() {
  boost::system::error_code ec;
  impl_->acceptor.close(ec);
}

mokrel::Status AccountServer::start(std::uint16_t port) {
  if (auto st = serverkit::listen_on(impl_->acceptor, port); !st) return st;
  auto handlers = std::make_shared<serverkit::HttpHandlers>();
  handlers->limits.body_bytes = kBodyLimit;
  handlers->too_large_error = "payload_too_large";
  handlers->malformed_error = "malformed_request";
  handlers->too_slow_error = "request_too_slow";
  auto impl = impl_;
  handlers->on_header = [impl](const Request& h, serverkit::BodyRule&) {
    return impl->precheck(h);
  };
  handlers->on_request_async = [impl](Request& req,
                                      std::function<void(http::message_generator)> reply) {
    impl->handle_async(req, std::move(reply));
  };
  handlers->on_upgrade = [impl](tcp::socket s, boost::beast::flat_buffer b, Request r,
                                serverkit::ConnectionSlots::Slot slot) {
    impl->upgrade(std::move(s), std::move(b), std::move(r), std::move(slot));
  };
  std::size_t cap = serverkit::connection_cap(serverkit::raise_descriptor_limit());
  handlers->slots = serverkit::ConnectionSlots::make(cap);
  impl_->relay_slots = serverkit::ConnectionSlots::make(cap * 3 / 4);
  serverkit::accept_http(impl_->acceptor, std::move(handlers));
  return {};
}

std::uint16_t AccountServer::port() const { return impl_->port(); }

}  // namespace account
