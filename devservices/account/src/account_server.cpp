#include "account_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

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
constexpr const char* kAllowHeaders = "Authorization, Content-Type, X-Mokrel-Device, X-Mokrel-Device-Id";
}  // namespace

struct AccountServer::Impl {
  AccountService& service;
  tcp::acceptor acceptor;

  Impl(asio::io_context& ioc, AccountService& s) : service(s), acceptor(ioc) {}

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

  Response handle(const Request& req) {
    if (req.method() == http::verb::options) return serverkit::cors_preflight(req, kAllowMethods, kAllowHeaders);
    ApiRequest a;
    a.method = std::string(req.method_string());
    std::string_view target = req.target();
    a.path = std::string(serverkit::path_of(target));
    a.query = std::string(serverkit::query_of(target));
    a.body = req.body();
    a.authorization = std::string(req[http::field::authorization]);
    a.device_id = std::string(req["X-Mokrel-Device-Id"]);
    a.user_agent = std::string(req[http::field::user_agent]);
    a.base_url = "http://" + std::string(req[http::field::host]);
    ApiReply r = service.handle(a);
    Response res = serverkit::make_response(req, static_cast<http::status>(r.status), std::move(r.body),
                                            r.content_type.empty() ? "text/plain" : r.content_type);
    if (r.status == 204) {
      res.erase(http::field::content_type);
      res.body().clear();
      res.prepare_payload();
    }
    if (!r.location.empty()) res.set(http::field::location, r.location);
    if (r.content_type.rfind("text/html", 0) == 0) {
      res.set("Content-Security-Policy", r.content_security_policy.empty()
                                             ? "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"
                                             : r.content_security_policy);
      res.set("X-Frame-Options", "DENY");
    }
    serverkit::allow_app_origin(req, res);
    return res;
  }

  // /cams/ws: each connection is a peer of the camera relay. The checks before routing have
  // already refused foreign hosts and origins.
  void upgrade(tcp::socket socket, boost::beast::flat_buffer buffer, Request req) {
    if (serverkit::path_of(req.target()) != "/cams/ws") {
      auto res = serverkit::error_response(req, http::status::not_found, "not_found");
      return serverkit::reply_and_close(std::move(socket), std::move(res), std::chrono::seconds(10));
    }
    auto peer = std::make_shared<CameraRelay::PeerId>();
    serverkit::WsConnection::Handlers h;
    CameraRelay& relay = service.camera_relay();
    h.on_open = [&relay, peer](const serverkit::WsConnection::Ptr& c) {
      std::weak_ptr<serverkit::WsConnection> weak = c;
      *peer = relay.open({[weak](std::string text) {
                            if (auto conn = weak.lock()) conn->send(std::make_shared<const std::string>(std::move(text)));
                          },
                          [weak] {
                            if (auto conn = weak.lock()) conn->close();
                          }});
    };
    h.on_message = [&relay, peer](const serverkit::WsConnection::Ptr&, std::string&& message, bool text) {
      if (text) relay.message(*peer, message);
      else relay.message(*peer, "");  // binary frames are no relay message
    };
    h.on_close = [&relay, peer](const serverkit::WsConnection::Ptr&) {
      if (!peer->empty()) relay.closed(*peer);
    };
    serverkit::WsLimits limits;
    limits.message_bytes = kRelayMessageLimit;
    serverkit::WsConnection::accept(std::move(socket), std::move(buffer), std::move(req), std::move(h), limits);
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
  auto impl = impl_;
  handlers->on_header = [impl](const Request& h, serverkit::BodyRule&) { return impl->precheck(h); };
  handlers->on_request = [impl](Request& req) -> http::message_generator {
    Response res = impl->handle(req);
    return res;
  };
  handlers->on_upgrade = [impl](tcp::socket s, boost::beast::flat_buffer b, Request r) {
    impl->upgrade(std::move(s), std::move(b), std::move(r));
  };
  serverkit::accept_http(impl_->acceptor, std::move(handlers));
  return {};
}

std::uint16_t AccountServer::port() const { return impl_->port(); }

}  // namespace account
