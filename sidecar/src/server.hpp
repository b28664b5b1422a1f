// The HTTP/WebSocket server of tavrel on 127.0.0.1 and its harvester listener.
// Everything runs on the one io_context thread handed in.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>

#include "config.hpp"
#include "platform/result.hpp"

namespace tavrel {

class Server {
 public:
  Server(boost::asio::io_context& ioc, Config config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds both listeners and starts accepting.
  mokrel::Status start();
  std::uint16_t port() const;
  std::uint16_t harvester_port() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tavrel
