// One WebSocket client of a server. Beast answers the opening handshake; after it the
// connection frames messages itself, so that every message queued for a slow moment leaves
// in one gathered write, and a client that falls too far behind is dropped. Incoming frames
// are read as the protocol has them (masked, control frames whole and short, continuations
// only inside a fragmented message); a client that breaks a rule, sends more than its route
// takes, leaves a message unfinished past its deadline or finds the server's budget spent is
// sent a close frame with the code that says why, and the connection ends.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serverkit/connections.hpp"
#include "serverkit/replies.hpp"

namespace serverkit {

struct WsLimits {
  // One incoming message, all its fragments: the route's own limit (a route whose clients
  // send nothing it reads takes next to nothing).
  std::size_t message_bytes = 4 * 1024 * 1024;
  std::size_t queue_messages = 4096;  // waiting to be sent
  std::size_t queue_bytes = 16 * 1024 * 1024;
  std::chrono::seconds handshake_timeout{10};
  // A message (or a control frame) that has begun must be complete within this; a connection
  // with nothing in progress may stay silent as long as it likes.
  std::chrono::milliseconds message_timeout{5000};
  // How long a closing handshake may take before the socket is closed anyway.
  std::chrono::milliseconds close_timeout{2000};
  // What the messages in progress of all the server's connections may hold together; none:
  // only each message's own limit.
  std::shared_ptr<ByteBudget> incoming;
};

// Close codes a connection is ended with.
namespace ws_close {
inline constexpr std::uint16_t kNormal = 1000;
inline constexpr std::uint16_t kProtocolError = 1002;
inline constexpr std::uint16_t kInvalidText = 1007;    // a text message that is not UTF-8
inline constexpr std::uint16_t kPolicy = 1008;         // a message begun and not finished
inline constexpr std::uint16_t kTooBig = 1009;         // over the route's message limit
inline constexpr std::uint16_t kTryAgainLater = 1013;  // the server's budget is spent
}  // namespace ws_close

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
  using Clock = std::chrono::steady_clock;

  void start(Request req, boost::beast::flat_buffer buffer);
  void enqueue(unsigned char opcode, std::shared_ptr<const std::string> payload);
  void flush();
  void read();
  void take_in(const char* data, std::size_t n);
  std::size_t take_header(const char* data, std::size_t n);
  bool frame_may_start() const;
  void begin_frame();
  std::size_t take_payload(const char* data, std::size_t n);
  void end_frame();
  bool grow_message(std::size_t more);
  void drop_message();
  bool in_progress() const { return head_len_ > 0 || in_payload_ || fragmented_; }
  void arm(Clock::time_point at);
  void on_deadline();
  void close_with(std::uint16_t code);
  void fail();
  template <class F>
  void guarded(F&& f);

  std::unique_ptr<Handshake> handshake_;
  boost::asio::ip::tcp::socket sock_;
  boost::asio::steady_timer timer_;
  Handlers handlers_;
  WsLimits limits_;
  // The frame being read: its header's bytes so far, then what is left of its payload.
  std::array<unsigned char, 14> head_{};
  std::size_t head_len_ = 0;
  bool in_payload_ = false;
  bool fin_ = false;
  unsigned opcode_ = 0;
  std::uint64_t remaining_ = 0;
  std::size_t mask_at_ = 0;
  std::string control_;  // a control frame's payload (125 bytes at most)
  std::string message_;  // the data message being put together, unmasked
  bool fragmented_ = false;
  bool text_ = false;
  std::size_t charged_ = 0;  // what message_ holds of the server's budget
  Clock::time_point started_{};
  Clock::time_point close_due_{};
  Clock::time_point armed_at_{};
  bool armed_ = false;
  unsigned generation_ = 0;
  bool closing_ = false;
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
