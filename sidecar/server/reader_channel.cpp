#include "server/reader_channel.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <cstdio>

#include "game/reader_secret.hpp"
#include "serverkit/http_server.hpp"

namespace tavrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// A connection to the reader port: first it shows what it is (an HTTP request is closed
// before any line counts), then its first line must be this run's secret, within a short
// while of connecting, then it may become the reader; only the reader's lines count. A
// connection turned away after it was read ends in order: we stop sending, read and drop what
// it still sends for a moment, then close, so the peer reads an end of stream, not a reset.
class ReaderConnection : public std::enable_shared_from_this<ReaderConnection> {
 public:
  ReaderConnection(tcp::socket s, std::shared_ptr<ReaderChannel> channel,
                   serverkit::ConnectionSlots::Slot slot)
      : socket_(std::move(s)),
        timer_(socket_.get_executor()),
        channel_(std::move(channel)),
        slot_(std::move(slot)) {}

  void start() {
    timer_.expires_after(kOpeningWithin);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->admitted_ || self->ending_) return;
      std::printf("reader port: a connection sent no opening line in time and was closed\n");
      self->end();
    });
    read();
  }
  // Ends the connection in order (see above); a read in progress goes on dropping.
  void end() {
    if (ending_) return;
    ending_ = true;
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    timer_.expires_after(kDrainFor);
    timer_.async_wait([self = shared_from_this()](beast::error_code e) {
      if (!e) self->close();
    });
    if (!reading_) read();
  }
  // Whether it still waits for its opening line.
  bool opening() const { return !admitted_ && !ending_; }
  // Closes a connection that has not shown its secret and hands over its slot.
  serverkit::ConnectionSlots::Slot evict() {
    ending_ = true;
    close();
    return std::move(slot_);
  }
  // Whether this reader sent anything of late: a reader that is still sending is not displaced.
  bool sending() const { return std::chrono::steady_clock::now() - last_bytes_ < kQuietAfter; }

 private:
  static constexpr auto kQuietAfter = std::chrono::seconds(5);
  static constexpr auto kOpeningWithin = std::chrono::seconds(3);  // the reader sends at once
  static constexpr auto kDrainFor = std::chrono::seconds(1);
  static constexpr std::size_t kDrainLimit = 1024 * 1024;
  static constexpr std::size_t kLongestOpening = 256;  // the secret line is far shorter

  void close() {
    beast::error_code ec;
    timer_.cancel();
    socket_.close(ec);
  }

  void read() {
    reading_ = true;
    socket_.async_read_some(
        asio::buffer(buf_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
          self->reading_ = false;
          if (ec) {
            if (self->channel_->reader_ == self) {
              self->channel_->reader_.reset();
              std::printf("memory reader disconnected\n");
            }
            return self->close();
          }
          if (self->ending_) {
            self->drained_ += n;
            if (self->drained_ > kDrainLimit) return self->close();
            return self->read();
          }
          std::string_view bytes(self->buf_.data(), n);
          std::string after_opening;
          if (!self->admitted_) {
            if (!self->open(bytes, after_opening)) return;
            bytes = after_opening;
          }
          if (self->channel_->reader_ != self) return self->end();  // replaced by a newer reader
          self->last_bytes_ = std::chrono::steady_clock::now();
          self->lines_.feed(bytes, [&](std::string_view line) { self->channel_->on_line(line); });
          self->read();
        });
  }

  // Takes the bytes of a connection not yet admitted. True once it is the reader, with the
  // bytes after its secret line in `rest`; otherwise it reads on or is ending.
  bool open(std::string_view bytes, std::string& rest) {
    std::size_t earlier = opening_.size();  // bytes of earlier reads, none of them a line feed
    opening_.append(
        bytes.substr(0, kLongestOpening + 1 - std::min(kLongestOpening + 1, opening_.size())));
    switch (classify_opening(opening_)) {
      case Opening::need_more:
        read();
        return false;
      case Opening::http:
        std::printf("reader port: an HTTP request was refused\n");
        end();
        return false;
      case Opening::reader:
        break;
    }
    auto nl = opening_.find('\n');
    if (nl == std::string::npos) {
      if (opening_.size() > kLongestOpening) {
        std::printf("reader port: a connection without the reader's secret was closed\n");
        end();
      } else {
        read();
      }
      return false;
    }
    std::string_view first(opening_.data(), nl);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (!is_secret_line(first, channel_->secret_)) {
      std::printf("reader port: a connection without the reader's secret was closed\n");
      end();
      return false;
    }
    if (!channel_->admit(shared_from_this())) {
      end();
      return false;
    }
    admitted_ = true;
    timer_.cancel();
    rest.assign(bytes.substr(nl - earlier + 1));  // what came after the secret line
    opening_.clear();
    return true;
  }

  tcp::socket socket_;
  asio::steady_timer timer_;  // the opening's deadline, then the drain's
  std::shared_ptr<ReaderChannel> channel_;
  serverkit::ConnectionSlots::Slot slot_;
  std::array<char, 64 * 1024> buf_{};
  LineSplitter lines_;
  std::string opening_;
  bool admitted_ = false;
  bool reading_ = false;
  bool ending_ = false;
  std::size_t drained_ = 0;
  std::chrono::steady_clock::time_point last_bytes_{};
};

ReaderChannel::ReaderChannel(asio::io_context& ioc, OnMessage on_message)
    : acceptor_(ioc),
      on_message_(std::move(on_message)),
      secret_(make_reader_secret()),
      slots_(serverkit::ConnectionSlots::make(kConnections)) {}

mokrel::Status ReaderChannel::listen(std::uint16_t port) {
  if (auto st = serverkit::listen_on(acceptor_, port); !st) return st;
  port_ = acceptor_.local_endpoint().port();
  return {};
}

void ReaderChannel::close() {
  beast::error_code ec;
  acceptor_.close(ec);
}

bool ReaderChannel::admit(const std::shared_ptr<ReaderConnection>& conn) {
  if (reader_ && reader_ != conn) {
    if (reader_->sending()) {
      std::printf("reader port: a second reader was refused while the first is sending\n");
      return false;
    }
    reader_->end();  // its connection went quiet or died
  }
  reader_ = conn;
  hello_.reset();
  std::printf("memory reader connected\n");
  return true;
}

void ReaderChannel::accept(const std::shared_ptr<ReaderChannel>& self) {
  serverkit::accept_loop(self->acceptor_, [self](tcp::socket s) {
    // The reader port has slots of its own: silent connections there cannot take the ones
    // the game, the HUD pages and the program need.
    auto slot = self->slots_->take();
    // At the cap the oldest connection still short of its opening line makes room: strays
    // that hold their slots silently cannot keep the reader out.
    auto& waiting = self->openings_;
    while (!slot && !waiting.empty()) {
      auto oldest = waiting.front().lock();
      waiting.pop_front();
      if (oldest && oldest->opening()) {
        std::printf("reader port: full, the oldest connection without a line was closed\n");
        slot = oldest->evict();
      }
    }
    if (!slot) return;  // closed: the reader tries again
    beast::error_code ec;
    s.set_option(tcp::no_delay(true), ec);
    auto conn = std::make_shared<ReaderConnection>(std::move(s), self, std::move(slot));
    std::erase_if(waiting, [](const auto& w) {
      auto c = w.lock();
      return !c || !c->opening();
    });
    waiting.push_back(conn);
    conn->start();
  });
}

void ReaderChannel::on_line(std::string_view line) {
  ++lines_;
  auto m = parse_harvester_line(line);
  on_message_(m);
  switch (m.kind) {
    case HarvesterKind::hello:
      hello_ = m.hello;
      std::printf("memory reader hello: version %lld, game build %lld, offsets build %lld\n",
                  static_cast<long long>(m.hello.version),
                  static_cast<long long>(m.hello.game_build),
                  static_cast<long long>(m.hello.offsets_build));
      break;
    case HarvesterKind::tick:
      if (m.tick) last_tick_ = m.tick;
      break;
    case HarvesterKind::invalid:
      ++bad_lines_;
      break;
    case HarvesterKind::roster:
    case HarvesterKind::other:
      break;
  }
}

mokrel::Json ReaderChannel::status() const {
  return {{"port", port_},
          {"connected", reader_ != nullptr},
          {"lines", lines_},
          {"badLines", bad_lines_},
          {"lastTick", last_tick_ ? mokrel::Json(*last_tick_) : mokrel::Json(nullptr)}};
}

}  // namespace tavrel
