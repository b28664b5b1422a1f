#include "server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <string>

#include "host/json.hpp"

namespace tavrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Json = host::Json;

namespace {
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kBodyLimit = 4 * 1024 * 1024;
constexpr auto kRequestTimeout = std::chrono::seconds(10);
}  // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  asio::io_context& ioc;
  Config config;
  tcp::acceptor http_acceptor;
  tcp::acceptor harvester_acceptor;

  Impl(asio::io_context& c, Config cfg)
      : ioc(c), config(std::move(cfg)), http_acceptor(c), harvester_acceptor(c) {}

  void accept_http();
  http::response<http::string_body> handle(const http::request<http::string_body>& req);
};

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response json_response(const Request& req, http::status status, const Json& body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "application/json");
  res.keep_alive(req.keep_alive());
  res.body() = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  res.prepare_payload();
  return res;
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Server::Impl> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}

  void run() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->on_read(ec);
                     });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream) return close();
    if (ec) return close();
    Request req = parser_->release();
    auto res = std::make_shared<Response>(server_->handle(req));
    stream_.expires_after(kRequestTimeout);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                        if (ec || !res->keep_alive()) return self->close();
                        self->read();
                      });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Server::Impl> server_;
};

mokrel::Status listen_on(tcp::acceptor& acceptor, std::uint16_t port) {
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(ep.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return mokrel::err("listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  return {};
}

}  // namespace

void Server::Impl::accept_http() {
  http_acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket s) {
    if (!ec) {
      s.set_option(tcp::no_delay(true), ec);
      std::make_shared<HttpSession>(std::move(s), self)->run();
    }
    if (self->http_acceptor.is_open()) self->accept_http();
  });
}

Response Server::Impl::handle(const Request& req) {
  std::string_view target = req.target();
  std::string_view path = target.substr(0, target.find('?'));
  if (req.method() == http::verb::get && path == "/status") {
    Json body = {{"port", http_acceptor.local_endpoint().port()},
                 {"subscribers", 0},
                 {"mirv", {{"connected", false}}}};
    return json_response(req, http::status::ok, body);
  }
  return json_response(req, http::status::not_found, {{"error", "not found"}});
}

Server::Server(asio::io_context& ioc, Config config)
    : impl_(std::make_shared<Impl>(ioc, std::move(config))) {}

Server::~Server() {
  beast::error_code ec;
  impl_->http_acceptor.close(ec);
  impl_->harvester_acceptor.close(ec);
}

mokrel::Status Server::start() {
  if (auto st = listen_on(impl_->http_acceptor, impl_->config.port); !st) return st;
  if (auto st = listen_on(impl_->harvester_acceptor, impl_->config.harvester_port); !st) return st;
  impl_->accept_http();
  return {};
}

std::uint16_t Server::port() const { return impl_->http_acceptor.local_endpoint().port(); }
std::uint16_t Server::harvester_port() const {
  return impl_->harvester_acceptor.local_endpoint().port();
}

}  // namespace tavrel
