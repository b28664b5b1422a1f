// The memory reader's port (the harvester's): who may connect, which connection is the
// reader, how a refused one ends, and the reader's lines, counted and parsed, for the server.
// A connection shows what it is first (an HTTP request is refused), then its first line must
// be this run's secret within 3 s; a turned-away connection ends in order (we stop sending,
// drain what it still sends for a moment, then close). The port has a cap of its own.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "game/harvester_lines.hpp"
#include "serverkit/connections.hpp"

namespace tavrel {

class ReaderConnection;

class ReaderChannel {
 public:
  // Gets every line of the reader, parsed, before the channel counts it.
  using OnMessage = std::function<void(const HarvesterMessage&)>;

  ReaderChannel(boost::asio::io_context& ioc, OnMessage on_message);
  ReaderChannel(const ReaderChannel&) = delete;
  ReaderChannel& operator=(const ReaderChannel&) = delete;

  // Binds the port on 127.0.0.1 (0: any free one).
  mokrel::Status listen(std::uint16_t port);
  // Takes connections until close(). `self` is this channel, as shared by its owner: every
  // connection holds it.
  static void accept(const std::shared_ptr<ReaderChannel>& self);
  void close();

  std::uint16_t port() const { return port_; }
  bool connected() const { return reader_ != nullptr; }
  // What the reader said first on this connection, once it did.
  const std::optional<HarvesterHello>& hello() const { return hello_; }
  // What the reader must send first; never logged nor served.
  std::string_view secret() const { return secret_; }
  // For /status: port, connected, lines, badLines, lastTick.
  mokrel::Json status() const;

 private:
  friend class ReaderConnection;
  static constexpr std::size_t kConnections = 8;  // the reader, a newcomer and a few strays

  // The connection becomes the reader, unless another reader is still sending.
  bool admit(const std::shared_ptr<ReaderConnection>& conn);
  void on_line(std::string_view line);

  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  OnMessage on_message_;
  const std::string secret_;
  std::shared_ptr<serverkit::ConnectionSlots> slots_;
  std::shared_ptr<ReaderConnection> reader_;
  std::deque<std::weak_ptr<ReaderConnection>> openings_;  // not yet admitted, oldest first
  std::optional<HarvesterHello> hello_;
  std::uint64_t lines_ = 0, bad_lines_ = 0;
  std::optional<std::int64_t> last_tick_;
};

}  // namespace tavrel
