#include "serverkit/ws_connection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>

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
    : sock_(socket.get_executor()), handlers_(std::move(handlers)), limits_(limits) {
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
  // Bytes the client sent right behind its request are frames already.
  in_ = beast::buffers_to_string(buffer.data());
  beast::get_lowest_layer(handshake_->ws).expires_after(limits_.handshake_timeout);
  handshake_->ws.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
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
      self->parse();
      if (self->open_) self->read();
    });
  });
}

void WsConnection::send(std::shared_ptr<const std::string> text) { enqueue(0x1, std::move(text)); }
void WsConnection::send_binary(std::shared_ptr<const std::string> bytes) {
  enqueue(0x2, std::move(bytes));
}

void WsConnection::close() {
  if (!open_) return;
  enqueue(0x8, std::make_shared<const std::string>("\x03\xe8", 2));  // 1000, normal
  open_ = false;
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
                            self->in_.append(self->rbuf_.data(), n);
                            self->parse();
                            if (!self->gone_) self->read();
                          });
                        });
}

// Takes every complete frame out of in_.
void WsConnection::parse() {
  std::size_t pos = 0;
  while (!gone_) {
    std::size_t avail = in_.size() - pos;
    if (avail < 2) break;
    auto b0 = static_cast<unsigned char>(in_[pos]), b1 = static_cast<unsigned char>(in_[pos + 1]);
    if (!(b1 & 0x80) || (b0 & 0x70)) return fail();  // clients must mask; no extensions
    std::uint64_t len = b1 & 0x7f;
    std::size_t hdr = 2;
    if (len == 126) {
      if (avail < 4) break;
      len = (static_cast<std::uint64_t>(static_cast<unsigned char>(in_[pos + 2])) << 8) |
            static_cast<unsigned char>(in_[pos + 3]);
      hdr = 4;
    } else if (len == 127) {
      if (avail < 10) break;
      len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(in_[pos + 2 + i]);
      hdr = 10;
    }
    if (len > limits_.message_bytes || message_.size() + len > limits_.message_bytes) return fail();
    if (avail < hdr + 4 + len) break;
    const char* mask = in_.data() + pos + hdr;
    std::string payload(in_.data() + pos + hdr + 4, static_cast<std::size_t>(len));
    for (std::size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    pos += hdr + 4 + static_cast<std::size_t>(len);
    on_frame(b0 & 0x80, b0 & 0x0f, std::move(payload));
  }
  in_.erase(0, pos);
}

void WsConnection::on_frame(bool fin, unsigned opcode, std::string payload) {
  switch (opcode) {
    case 0x8:  // close: answer it, then end
      if (open_) {
        enqueue(0x8, std::make_shared<const std::string>(payload.substr(0, 2)));
        open_ = false;
      }
      return;
    case 0x9:  // ping
      return enqueue(0xA, std::make_shared<const std::string>(std::move(payload)));
    case 0xA:
      return;
    case 0x1:
    case 0x2:
      message_ = std::move(payload);
      text_ = opcode == 0x1;
      break;
    case 0x0:
      message_ += payload;
      break;
    default:
      return fail();
  }
  if (!fin) return;
  if (handlers_.on_message) handlers_.on_message(shared_from_this(), std::move(message_), text_);
  message_.clear();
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
  beast::error_code ec;
  sock_.shutdown(tcp::socket::shutdown_both, ec);
  sock_.close(ec);
  slots_.clear();
}

}  // namespace serverkit
