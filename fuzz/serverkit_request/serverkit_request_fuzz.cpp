// Any bytes a client sends (request lines, headers, chunked bodies with trailers, pipelined
// requests) reach a real session of the shared HTTP layer with small limits; the session
// answers or closes, and whatever the parser or a handler throws ends only that connection.
// The handler reads a JSON body the way both servers do and writes it back.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "serverkit/http_server.hpp"
#include "serverkit/network_json.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A run that cannot reach the session (loopback down, no descriptors) tests nothing: it fails
// rather than pass with no byte parsed.
[[noreturn]] void cannot_run(const std::string& why) {
  std::fprintf(stderr, "fuzz_serverkit_request cannot run: %s\n", why.c_str());
  std::abort();
}

struct World {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::shared_ptr<serverkit::HttpHandlers> handlers = std::make_shared<serverkit::HttpHandlers>();

  World() {
    if (auto st = serverkit::listen_on(acceptor, 0); !st) cannot_run(st.error());
    handlers->limits.header_bytes = 1024;
    handlers->limits.body_bytes = 4096;
    handlers->limits.request_timeout = std::chrono::seconds(2);
    handlers->slots = serverkit::ConnectionSlots::make(4);
    handlers->on_request = [](serverkit::Request& req) -> boost::beast::http::message_generator {
      auto j = serverkit::parse_network_json(req.body());
      if (j.is_discarded())
        return serverkit::error_response(req, boost::beast::http::status::bad_request, "bad");
      serverkit::Json copy = j;
      return serverkit::json_response(req, boost::beast::http::status::ok, copy);
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World w;
  boost::system::error_code ec;
  tcp::socket client(w.ioc);
  client.connect(w.acceptor.local_endpoint(), ec);
  if (ec) cannot_run("connect: " + ec.message());
  tcp::socket server = w.acceptor.accept(ec);
  if (ec) cannot_run("accept: " + ec.message());
  serverkit::serve_http(std::move(server), w.handlers, w.handlers->slots->take());
  asio::write(client, asio::buffer(data, size), ec);
  client.shutdown(tcp::socket::shutdown_send, ec);
  // Read every reply until the session closes.
  auto buf = std::make_shared<std::array<char, 4096>>();
  std::function<void()> read = [&] {
    client.async_read_some(asio::buffer(*buf), [&](boost::system::error_code e, std::size_t) {
      if (!e) read();
    });
  };
  read();
  w.ioc.run();
  w.ioc.restart();
  return 0;
}
