#include "serverkit/ws_connection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <cstdio>

#include "base/utf8.hpp"

namespace serverkit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WsConnection::Handshake {
  websocket::stream<beast::tcp_stream> ws;
  explicit Handshake(tcp::socket s) : ws(std::move(s)) {}
};

WsConnection::WsConnection(tcp::socket socket, Handlers handlers, WsLimits limits)
    : sock_(socket.get_executor()),
      timer_(socket.get_executor()),
      handlers_(std::move(handlers)),
      limits_(std::move(limits)) {
  handshake_ = std::make_unique<Handshake>(std::move(socket));
}

WsConnection::~WsConnection() = default;

WsConnection::Ptr WsConnection::accept(tcp::socket socket, beast::flat_buffer buffer, Request req,
                                       Handlers handlers, WsLimits limits,
                                       std::vector<ConnectionSlots::Slot> slots) {
  auto c = std::make_shared<WsConnection>(std::move(socket), std::move(handlers), limits);
  c->slots_ = std::move(slots);
  c->start(std::move(req), std::move(buffer));
  return c;
}

template <class F>
void WsConnection::guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::printf("connection dropped: %s\n", e.what());
    fail();
  } catch (...) {
    std::printf("connection dropped: unknown error\n");
    fail();
  }
}

void WsConnection::start(Request req, beast::flat_buffer buffer) {
  beast::get_lowest_layer(handshake_->ws).expires_after(limits_.handshake_timeout);
  // Bytes the client sent right behind its request are frames already.
  auto early = std::make_shared<std::string>(beast::buffers_to_string(buffer.data()));
  handshake_->ws.async_accept(req, [self = shared_from_this(), early](beast::error_code ec) {
    if (ec) {
      self->gone_ = true;
      self->slots_.clear();
      return;
    }
    auto& stream = beast::get_lowest_layer(self->handshake_->ws);
    stream.expires_never();
    self->sock_ = stream.release_socket();
    self->handshake_.reset();
    self->open_ = true;
    self->guarded([&] {
      if (self->handlers_.on_open) self->handlers_.on_open(self);
      self->take_in(early->data(), early->size());
      if (!self->gone_) self->read();
    });
  });
}

void WsConnection::send(std::shared_ptr<const std::string> text) { enqueue(0x1, std::move(text)); }
void WsConnection::send_binary(std::shared_ptr<const std::string> bytes) {
  enqueue(0x2, std::move(bytes));
}

void WsConnection::close() {
  if (open_) close_with(ws_close::kNormal);
}

void WsConnection::enqueue(unsigned char opcode, std::shared_ptr<const std::string> payload) {
  if (!open_) return;
  std::size_t n = payload->size();
  if (queue_.size() >= limits_.queue_messages || queued_bytes_ + n > limits_.queue_bytes)
    return fail();
  queued_bytes_ += n;
  Out o;
  o.header[0] = static_cast<char>(0x80 | opcode);
  if (n < 126) {
    o.header[1] = static_cast<char>(n);
    o.header_len = 2;
  } else if (n <= 0xffff) {
    o.header[1] = 126;
    o.header[2] = static_cast<char>(n >> 8);
    o.header[3] = static_cast<char>(n);
    o.header_len = 4;
  } else {
    o.header[1] = 127;
    for (int i = 0; i < 8; ++i)
      o.header[2 + i] = static_cast<char>(static_cast<std::uint64_t>(n) >> (56 - 8 * i));
    o.header_len = 10;
  }
  o.payload = std::move(payload);
  queue_.push_back(std::move(o));
  // The write starts after the handlers already due have run, so messages queued in the
  // meantime (several posts read at once) share one write.
  if (!writing_ && !flush_due_) {
    flush_due_ = true;
    asio::post(sock_.get_executor(), [self = shared_from_this()] {
      self->flush_due_ = false;
      if (!self->writing_ && !self->queue_.empty() && !self->gone_) self->flush();
    });
  }
}

void WsConnection::flush() {
  constexpr std::size_t kBatch = 64;
  batch_ = std::min(queue_.size(), kBatch);
  bufs_.clear();
  for (std::size_t i = 0; i < batch_; ++i) {
    bufs_.emplace_back(queue_[i].header.data(), queue_[i].header_len);
    bufs_.emplace_back(queue_[i].payload->data(), queue_[i].payload->size());
  }
  writing_ = true;
  asio::async_write(sock_, bufs_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    if (ec) return self->fail();
    bool closing = false;
    for (std::size_t i = 0; i < self->batch_; ++i) {
      closing = closing || static_cast<unsigned char>(self->queue_.front().header[0]) == 0x88;
      self->queued_bytes_ -= self->queue_.front().payload->size();
      self->queue_.pop_front();
    }
    if (closing) return self->fail();
    if (!self->queue_.empty()) self->flush();
  });
}

void WsConnection::read() {
  sock_.async_read_some(asio::buffer(rbuf_),
                        [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                          if (ec) return self->fail();
                          self->guarded([&] {
                            self->take_in(self->rbuf_.data(), n);
                            if (!self->gone_) self->read();
                          });
                        });
}

// Reads frames out of what arrived, as far as it goes; a frame cut between reads is taken up
// where it stopped. Once closing, what the client still sends is dropped.
void WsConnection::take_in(const char* data, std::size_t n) {
  while (n > 0 && !closing_ && !gone_) {
    std::size_t used = in_payload_ ? take_payload(data, n) : take_header(data, n);
    data += used;
    n -= used;
  }
  // A message that has begun must end within its time, counted from its first byte.
  if (!closing_ && !gone_ && in_progress()) arm(started_ + limits_.message_timeout);
}

// Takes header bytes until the header is whole (2 to 14 bytes: lengths past 125 and the mask
// follow the first two), then starts the frame.
std::size_t WsConnection::take_header(const char* data, std::size_t n) {
  std::size_t used = 0;
  if (head_len_ == 0 && !fragmented_) started_ = Clock::now();  // a message or control frame
  auto needed = [&] {
    if (head_len_ < 2) return std::size_t{2};
    unsigned len = head_[1] & 0x7f;
    return std::size_t{2} + (len == 126 ? 2 : len == 127 ? 8 : 0) + 4;
  };
  while (used < n && head_len_ < needed()) {
    head_[head_len_++] = static_cast<unsigned char>(data[used++]);
    if (head_len_ == 2 && !frame_may_start()) {
      close_with(ws_close::kProtocolError);
      return n;
    }
  }
  if (head_len_ == needed()) begin_frame();
  return used;
}

// What the first two bytes of a frame tell: clients mask every frame; no extension was
// agreed, so no reserved bit may be set; a control frame is whole and carries 125 bytes at
// most; a continuation belongs to a fragmented message, and a new message waits until the
// one in fragments has ended.
bool WsConnection::frame_may_start() const {
  unsigned b0 = head_[0], b1 = head_[1], opcode = b0 & 0x0f;
  bool fin = (b0 & 0x80) != 0, control = (opcode & 0x8) != 0;
  bool known = opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
  if (!(b1 & 0x80) || (b0 & 0x70) || !known) return false;
  if (control) return fin && (b1 & 0x7f) <= 125;
  return opcode == 0x0 ? fragmented_ : !fragmented_;
}

void WsConnection::begin_frame() {
  unsigned b0 = head_[0];
  std::size_t ext = head_len_ - 6;
  std::uint64_t len = head_[1] & 0x7fu;
  if (ext > 0) {
    len = 0;
    for (std::size_t i = 0; i < ext; ++i) len = (len << 8) | head_[2 + i];
  }
  head_len_ = 0;
  fin_ = (b0 & 0x80) != 0;
  opcode_ = b0 & 0x0f;
  bool control = (opcode_ & 0x8) != 0;
  if (len >> 63) return close_with(ws_close::kProtocolError);  // the top bit stays clear
  if (!control && len > limits_.message_bytes - message_.size())
    return close_with(ws_close::kTooBig);
  std::copy_n(head_.begin() + 2 + ext, 4, head_.begin());  // the mask, kept at the front
  if (opcode_ == 0x1 || opcode_ == 0x2) {
    text_ = opcode_ == 0x1;
    fragmented_ = true;  // until its last fragment ends
  }
  control_.clear();
  remaining_ = len;
  mask_at_ = 0;
  in_payload_ = true;
  if (len == 0) end_frame();
}

// Unmasks payload bytes into the control frame or the message they belong to.
std::size_t WsConnection::take_payload(const char* data, std::size_t n) {
  std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining_));
  bool control = (opcode_ & 0x8) != 0;
  if (!control && !grow_message(k)) {
    close_with(ws_close::kTryAgainLater);
    return n;
  }
  std::string& into = control ? control_ : message_;
  std::size_t at = into.size();
  into.resize(at + k);
  for (std::size_t i = 0; i < k; ++i)
    into[at + i] = static_cast<char>(data[i] ^ static_cast<char>(head_[(mask_at_ + i) % 4]));
  mask_at_ += k;
  remaining_ -= k;
  if (remaining_ == 0) end_frame();
  return k;
}

// Room for `more` bytes of the message, taken from the server's budget as the message grows
// (what is charged is what the message holds, its spare room included).
bool WsConnection::grow_message(std::size_t more) {
  std::size_t want = message_.size() + more;
  if (want <= message_.capacity()) return true;
  std::size_t room = std::min(std::max(want, message_.capacity() * 2), limits_.message_bytes);
  room = std::max(room, want);
  if (limits_.incoming && !limits_.incoming->take(room - charged_)) return false;
  message_.reserve(room);
  charged_ = room;
  return true;
}

// Lets go of the message and gives its bytes back.
void WsConnection::drop_message() {
  message_ = std::string();
  if (limits_.incoming) limits_.incoming->give(charged_);
  charged_ = 0;
  fragmented_ = false;
}

void WsConnection::end_frame() {
  in_payload_ = false;
  switch (opcode_) {
    case 0x8: {  // close: answer with the client's code, then end
      if (control_.size() == 1) return close_with(ws_close::kProtocolError);
      std::uint16_t code = ws_close::kNormal;
      if (control_.size() >= 2)
        code = static_cast<std::uint16_t>((static_cast<unsigned char>(control_[0]) << 8) |
                                          static_cast<unsigned char>(control_[1]));
      // Codes a peer may send: those the protocol defines for the wire, and the ranges kept
      // for libraries and applications; a reason is text.
      bool sendable =
          (code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006) ||
          (code >= 3000 && code <= 4999);
      std::string_view reason =
          std::string_view(control_).substr(std::min<std::size_t>(2, control_.size()));
      if (!sendable || !mokrel::is_valid_utf8(reason)) return close_with(ws_close::kProtocolError);
      return close_with(code);
    }
    case 0x9:  // ping
      return enqueue(0xA, std::make_shared<const std::string>(std::move(control_)));
    case 0xA:
      return;
    default:
      break;
  }
  if (!fin_) return;
  if (text_ && !mokrel::is_valid_utf8(message_)) return close_with(ws_close::kInvalidText);
  std::string message = std::move(message_);
  drop_message();
  if (handlers_.on_message) handlers_.on_message(shared_from_this(), std::move(message), text_);
}

// One timer serves both deadlines (a message in progress, a closing handshake); it is set
// again for the earlier one when that comes sooner.
void WsConnection::arm(Clock::time_point at) {
  if (armed_ && at >= armed_at_) return;
  armed_ = true;
  armed_at_ = at;
  unsigned generation = ++generation_;
  timer_.expires_at(at);
  timer_.async_wait([self = shared_from_this(), generation](beast::error_code) {
    if (generation != self->generation_) return;  // set again since
    self->armed_ = false;
    self->guarded([&] { self->on_deadline(); });
  });
}

void WsConnection::on_deadline() {
  if (gone_) return;
  auto now = Clock::now();
  if (closing_) {
    if (now >= close_due_) return fail();
    return arm(close_due_);
  }
  if (!in_progress()) return;
  auto due = started_ + limits_.message_timeout;
  if (now >= due) return close_with(ws_close::kPolicy);
  arm(due);
}

// Sends a close frame with `code` and stops reading messages; the socket closes once the
// frame is out, or when the closing handshake has taken too long.
void WsConnection::close_with(std::uint16_t code) {
  if (gone_) return;
  if (closing_) return fail();
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  if (open_) enqueue(0x8, std::make_shared<const std::string>(std::move(payload)));
  open_ = false;
  closing_ = true;
  drop_message();
  in_payload_ = false;
  head_len_ = 0;
  if (gone_) return;
  close_due_ = Clock::now() + limits_.close_timeout;
  arm(close_due_);
}

void WsConnection::fail() {
  if (gone_) return;
  gone_ = true;
  open_ = false;
  try {
    if (handlers_.on_close) handlers_.on_close(shared_from_this());
  } catch (const std::exception& e) {
    std::printf("connection dropped: %s\n", e.what());
  }
  drop_message();
  timer_.cancel();
  beast::error_code ec;
  sock_.shutdown(tcp::socket::shutdown_both, ec);
  sock_.close(ec);
  slots_.clear();
}

}  // namespace serverkit
