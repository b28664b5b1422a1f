// One WebSocket client of a server. Beast answers the opening handshake; after it the
// connection frames messages itself, so that every message queued for a slow moment leaves
// in one gathered write, and a client that falls too far behind is dropped.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serverkit/connections.hpp"
#include "serverkit/replies.hpp"

namespace serverkit {

struct WsLimits {
  std::size_t message_bytes = 4 * 1024 * 1024;  // one incoming message, all its fragments
  std::size_t queue_messages = 4096;            // waiting to be sent
  std::size_t queue_bytes = 16 * 1024 * 1024;
  std::chrono::seconds handshake_timeout{10};
};

class WsConnection : public std::enable_shared_from_this<WsConnection> {
 public:
  using Ptr = std::shared_ptr<WsConnection>;
  struct Handlers {
    std::function<void(const Ptr&)> on_open;
    std::function<void(const Ptr&, std::string&& message, bool text)> on_message;
    std::function<void(const Ptr&)> on_close;  // once, however the connection ended
  };

  // Answers the upgrade request and starts the connection; `buffer` holds the bytes the
  // client sent behind its request. The connection holds `slots` until it ends. Whatever a
  // message makes a handler throw ends this connection only.
  static Ptr accept(boost::asio::ip::tcp::socket socket, boost::beast::flat_buffer buffer,
                    Request req, Handlers handlers, WsLimits limits = {},
                    std::vector<ConnectionSlots::Slot> slots = {});

  void send(std::shared_ptr<const std::string> text);
  void send_binary(std::shared_ptr<const std::string> bytes);
  // Starts the closing handshake; the socket closes once the close frame is out.
  void close();
  bool is_open() const { return open_; }

  WsConnection(boost::asio::ip::tcp::socket socket, Handlers handlers, WsLimits limits);
  ~WsConnection();

 private:
  struct Out {
    std::array<char, 10> header{};
    std::size_t header_len = 0;
    std::shared_ptr<const std::string> payload;
  };
  struct Handshake;

  void start(Request req, boost::beast::flat_buffer buffer);
  void enqueue(unsigned char opcode, std::shared_ptr<const std::string> payload);
  void flush();
  void read();
  void parse();
  void on_frame(bool fin, unsigned opcode, std::string payload);
  void fail();
  template <class F>
  void guarded(F&& f);

  std::unique_ptr<Handshake> handshake_;
  boost::asio::ip::tcp::socket sock_;
  Handlers handlers_;
  WsLimits limits_;
  std::string in_, message_;
  bool text_ = false;
  std::array<char, 16 * 1024> rbuf_{};
  std::deque<Out> queue_;
  std::vector<boost::asio::const_buffer> bufs_;
  std::size_t batch_ = 0;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool flush_due_ = false;
  bool open_ = false;
  bool gone_ = false;
  std::vector<ConnectionSlots::Slot> slots_;
};

}  // namespace serverkit
