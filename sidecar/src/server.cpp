/*
 * Runs a loopback HTTP and WebSocket server next to a raw line feed from the memory reader, and
 * joins them through one shared Impl. A game post to /gsi becomes the latest state, goes out to
 * the /ws subscribers and can be read back at /state. Events from the mirv script and lines from
 * the reader update counters and fields that game_view() copies for the feature handlers, whose
 * replies may send messages back to the script. Sessions keep Impl alive through shared pointers,
 * and nothing is locked, so the io_context must be run by one thread.
 */
#include "server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "features.hpp"
#include "gsi_post.hpp"
#include "harvester_lines.hpp"
#include "host/json.hpp"
#include "http_checks.hpp"
#include "hud_files.hpp"
#include "toolkit_page.hpp"

namespace tavrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;            // JSON bodies, game posts
constexpr std::size_t kUploadLimit = 256 * 1024 * 1024;        // models and cinematics packs
// Bounds a whole incoming message: parse() adds a frame's length to the fragments already gathered
// before comparing.
constexpr std::size_t kWsMessageLimit = 4 * 1024 * 1024;
// A subscriber this far behind (messages or bytes waiting) is dropped.
constexpr std::size_t kWsQueueLimit = 4096;
// Counts payload bytes waiting, without frame headers. Payloads are shared between subscribers, so
// the same bytes count once in each queue that holds them.
constexpr std::size_t kWsQueueBytes = 16 * 1024 * 1024;
constexpr auto kRequestTimeout = std::chrono::seconds(10);
constexpr auto kUploadTimeout = std::chrono::seconds(120);
constexpr auto kWriteTimeout = std::chrono::seconds(120);  // a page may read a large file slowly

// Wall-clock milliseconds since the epoch, so values can jump when the system clock is set.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool is_upload_path(std::string_view path) {
  return path == "/aware/load" || path == "/ao2/load" || path == "/cinematics/install";
}
}  // namespace

// With an empty media_dir both media paths stay empty, and handle_hud() then answers 404 for HUD
// files. The library path is taken from the executable's grandparent: /opt/x/bin/app gives
// /opt/x/lib/libplovik.so.
ServerPaths server_paths(const Config& config, const fs::path& exe) {
  ServerPaths p;
  if (!config.media_dir.empty()) {
    p.huds_root = fs::path(config.media_dir) / "huds";
    p.store_dir = fs::path(config.media_dir) / "tavrel";
  }
  p.dll_path = exe.parent_path().parent_path() / "lib" / "libplovik.so";
  return p;
}

class WsSession;
class HarvesterConn;

// State shared by the sessions and both accept loops. Pending handlers hold it by shared_ptr, so
// it can outlive the Server object that made it; it must therefore be created with make_shared
// before a member calls shared_from_this().
struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  asio::io_context& ioc;
  Config config;
  ServerPaths paths;
  tcp::acceptor http_acceptor;
  tcp::acceptor harvester_acceptor;
  Features features;

  // Owning references: a session stays here until its fail() erases it. Sessions also own Impl, so
  // that erase is what breaks the reference cycle.
  std::set<std::shared_ptr<WsSession>> subscribers;  // /ws
  std::shared_ptr<WsSession> mirv;                   // the one mirv script
  std::int64_t mirv_connected_at = 0;
  // Time of the last "ao2ev" event from the current script; back to 0 when a new script connects.
  std::int64_t last_ao2_events = 0;
  std::uint64_t mirv_events = 0;
  std::deque<Json> recent_mirv_events;  // newest last

  // Immutable once built, so the same string can sit in many send queues while a newer post
  // replaces this pointer. Null until the first accepted post.
  std::shared_ptr<const std::string> latest_state_msg;  // the latest post, wrapped for /ws
  std::uint64_t posts = 0;
  std::string map_name;
  std::int64_t round = 0;

  std::shared_ptr<HarvesterConn> harvester;
  // Cleared when a new reader connects, not when the old one leaves, so it has to be read together
  // with whether a reader is connected.
  std::optional<HarvesterHello> hello;
  std::uint64_t harvester_lines = 0, harvester_bad_lines = 0, harvester_ticks = 0;
  // Empty until a tick line carries a number; /status shows that as null.
  std::optional<std::int64_t> last_tick;
  std::string roster;

  Impl(asio::io_context& c, Config cfg, ServerPaths p)
      : ioc(c),
        config(std::move(cfg)),
        paths(std::move(p)),
        http_acceptor(c),
        harvester_acceptor(c),
        features(paths.store_dir, paths.huds_root, paths.dll_path) {}

  void accept_http();
  void accept_harvester();
  std::uint16_t port() const { return http_acceptor.local_endpoint().port(); }

  GameView game_view() const;
  std::optional<Response> precheck(const Request& header) const;
  http::message_generator handle(Request& req);
  Response handle_gsi(const Request& req);
  http::message_generator handle_hud(const Request& req, std::string_view path);
  Response handle_action(const Request& req, std::string_view slug);
  void send_to_mirv(const std::vector<std::string>& messages);
  void on_mirv_message(const std::string& text);
  void on_harvester_line(std::string_view line);
  void upgrade(tcp::socket socket, beast::flat_buffer buffer, Request req);
};

namespace {

Response make_response(const Request& req, http::status status, std::string body,
                       std::string_view content_type) {
  Response res{status, req.version()};
  res.set(http::field::content_type, content_type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  // Must follow the body assignment, since it derives Content-Length from the body as it stands.
  res.prepare_payload();
  return res;
}

// Bytes that are not valid UTF-8 are replaced while dumping; the default handler would throw on
// them, and parts of these bodies can come from clients.
Response json_response(const Request& req, http::status status, const Json& body) {
  return make_response(req, status, body.dump(-1, ' ', false, Json::error_handler_t::replace),
                       "application/json");
}

Response error_response(const Request& req, http::status status, const std::string& text) {
  return json_response(req, status, Json{{"error", text}});
}

// Without a '?' find() gives npos, and substr() then returns the whole target. The result is a
// view into the request and must not outlive it.
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }
std::string_view query_of(std::string_view target) {
  auto q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

// Returns the decoded value of the first pair whose key matches. For "x=1&hud=main" and key "hud",
// the first pass drops four characters and the second returns "main". A missing key, a key without
// '=' and a value that cannot be decoded all give an empty string, so callers cannot tell them
// apart.
std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == key && eq != std::string_view::npos) {
      auto decoded = decode_url_path(pair.substr(eq + 1));
      return decoded ? *decoded : std::string();
    }
    // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix() would drop nothing and the
    // same pair would be read for ever.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace

// One WebSocket client: a /ws subscriber (optionally a HUD page) or the mirv script.
// Beast answers the opening handshake; after it the session frames messages itself, so
// that every message queued for a slow moment leaves in one gathered write.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  enum class Kind { state, mirv };

  // sock_ takes its io_context from the server argument before server_ moves that pointer away.
  // Members are built in declaration order, so sock_ must stay declared above server_.
  WsSession(tcp::socket socket, std::shared_ptr<Server::Impl> server, Kind kind, std::string slug)
      : handshake_(std::make_unique<websocket::stream<beast::tcp_stream>>(std::move(socket))),
        sock_(server->ioc),
        server_(std::move(server)),
        kind_(kind),
        slug_(std::move(slug)) {}

  Kind kind() const { return kind_; }
  const std::string& slug() const { return slug_; }

  // Lets Beast do the handshake, then takes the bare socket out of it and drops the Beast stream.
  // If the handshake fails, the session was never registered with the server and simply ends with
  // its last reference.
  void accept(Request req, beast::flat_buffer buffer) {
    // Bytes the client sent right behind its request are frames already.
    in_ = beast::buffers_to_string(buffer.data());
    beast::get_lowest_layer(*handshake_).expires_after(kRequestTimeout);
    handshake_->async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      auto& stream = beast::get_lowest_layer(*self->handshake_);
      // The deadline belongs to the handshake; a WebSocket may be quiet for long stretches
      // afterwards.
      stream.expires_never();
      self->sock_ = stream.release_socket();
      self->handshake_.reset();
      // Has to be set before on_open(), which may send at once: enqueue() discards everything
      // while open_ is false.
      self->open_ = true;
      self->on_open();
      // Handles frames that arrived with the request before waiting for more; otherwise they would
      // sit in in_ until the client sent something else.
      self->parse();
      // A close frame among those first bytes has already cleared open_. Its answer is queued by
      // then, and flush() ends the session once that is written.
      if (self->open_) self->read();
    });
  }

  void send(std::shared_ptr<const std::string> msg) { enqueue(0x1, std::move(msg)); }

  // Starts the closing handshake; the socket closes once the close frame is out.
  void close() {
    if (!open_) return;
    // The payload is the status code in network byte order: 0x03e8 is 3 * 256 + 232 = 1000. The
    // explicit length 2 makes the string exactly those two bytes.
    enqueue(0x8, std::make_shared<const std::string>("\x03\xe8", 2));  // 1000, normal
    // Cleared after queueing, because enqueue() refuses once it is false. From here nothing can be
    // queued behind the close frame.
    open_ = false;
  }

 private:
  // One frame waiting to be sent. The header belongs to this queue entry while the payload may be
  // shared with other sessions, which is why the two are separate buffers.
  struct Out {
    std::array<char, 10> header{};
    std::size_t header_len = 0;
    std::shared_ptr<const std::string> payload;
  };

  void on_open();
  void fail();

  // Frames a payload and queues it; nothing is written inside this call. A client over either
  // limit is dropped through fail(), which erases it from the subscriber set, so callers must not
  // be iterating over that set itself.
  void enqueue(unsigned char opcode, std::shared_ptr<const std::string> payload) {
    if (!open_) return;
    std::size_t n = payload->size();
    if (queue_.size() >= kWsQueueLimit || queued_bytes_ + n > kWsQueueBytes) return fail();
    queued_bytes_ += n;
    Out o;
    // 0x80 marks a final frame, as outgoing messages are never split: text gives 0x81, close gives
    // 0x88. The mask bit in the second byte stays clear, as the protocol requires from a server.
    o.header[0] = static_cast<char>(0x80 | opcode);
    // Lengths below 126 fit in the second byte. Up to 65535 the marker 126 is followed by two
    // bytes, high byte first: 300 becomes 126, 0x01, 0x2c. Beyond that, 127 is followed by eight:
    // 70000 ends in 0x01, 0x11, 0x70.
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
      for (int i = 0; i < 8; ++i) o.header[2 + i] = static_cast<char>(static_cast<std::uint64_t>(n) >> (56 - 8 * i));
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
        // The session may have failed between the post and this call, so the state is checked
        // again.
        if (!self->writing_ && !self->queue_.empty() && !self->gone_) self->flush();
      });
    }
  }

  // Writes up to 64 queued frames in one operation and calls itself until the queue is empty: 100
  // waiting frames leave as 64 and then 36. Must not be entered while a write is pending, since
  // batch_ and bufs_ describe the one in flight.
  void flush() {
    constexpr std::size_t kBatch = 64;
    batch_ = std::min(queue_.size(), kBatch);
    bufs_.clear();
    for (std::size_t i = 0; i < batch_; ++i) {
      // The buffers point into queue entries. That holds during the write because push_back on a
      // deque does not move existing elements, and entries are popped only after completion.
      bufs_.emplace_back(queue_[i].header.data(), queue_[i].header_len);
      bufs_.emplace_back(queue_[i].payload->data(), queue_[i].payload->size());
    }
    writing_ = true;
    asio::async_write(sock_, bufs_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->fail();
      bool closing = false;
      for (std::size_t i = 0; i < self->batch_; ++i) {
        // 0x88 is a final close frame. Once it has gone out the session ends, whether the close
        // was ours or an answer to the client's.
        closing = closing || static_cast<unsigned char>(self->queue_.front().header[0]) == 0x88;
        self->queued_bytes_ -= self->queue_.front().payload->size();
        self->queue_.pop_front();
      }
      if (closing) return self->fail();
      if (!self->queue_.empty()) self->flush();
    });
  }

  void read() {
    sock_.async_read_some(asio::buffer(rbuf_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->fail();
      self->in_.append(self->rbuf_.data(), n);
      self->parse();
      // Reading goes on after a close frame was queued, and stops only when fail() has marked the
      // session gone.
      if (!self->gone_) self->read();
    });
  }

  // Takes every complete frame out of in_.
  void parse() {
    std::size_t pos = 0;
    while (!gone_) {
      std::size_t avail = in_.size() - pos;
      if (avail < 2) break;
      auto b0 = static_cast<unsigned char>(in_[pos]), b1 = static_cast<unsigned char>(in_[pos + 1]);
      if (!(b1 & 0x80) || (b0 & 0x70)) return fail();  // clients must mask; no extensions
      // The low seven bits hold the length or one of the markers 126 and 127. With marker 126 and
      // bytes 0x01, 0x2c the length is 300, hdr is 4, and the frame takes 4 + 4 + 300 = 308 bytes
      // including its mask.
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
      // Checked before waiting for the payload, so an oversized frame is refused from its header
      // alone. The first test also keeps the sums here and below from wrapping on a huge 64-bit
      // length.
      if (len > kWsMessageLimit || message_.size() + len > kWsMessageLimit) return fail();
      if (avail < hdr + 4 + len) break;
      const char* mask = in_.data() + pos + hdr;
      std::string payload(in_.data() + pos + hdr + 4, static_cast<std::size_t>(len));
      // Unmasks by XOR with the four mask bytes in rotation; byte 5 of the payload uses mask byte
      // 1.
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
      pos += hdr + 4 + static_cast<std::size_t>(len);
      on_frame(b0 & 0x80, b0 & 0x0f, std::move(payload));
    }
    in_.erase(0, pos);
  }

  // Handles one unmasked frame. Control frames return early, so a ping between two fragments
  // leaves the message being gathered untouched. A text frame "ab" without fin followed by a
  // continuation "cd" with fin gives "abcd".
  void on_frame(bool fin, unsigned opcode, std::string payload) {
    switch (opcode) {
      case 0x8:  // close: answer it, then end
        if (open_) {
          // Echoes just the two-byte status code and leaves out the reason text; an empty payload
          // gives an empty answer.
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
        // Remembered from the first fragment, because continuation frames carry opcode 0 and no
        // type of their own.
        text_ = opcode == 0x1;
        break;
      case 0x0:
        message_ += payload;
        break;
      default:
        return fail();
    }
    if (!fin) return;
    // Text from /ws subscribers and binary messages are gathered within the size limit and then
    // dropped.
    if (kind_ == Kind::mirv && text_) server_->on_mirv_message(message_);
    message_.clear();
  }

  // Exists only during the opening handshake; afterwards sock_ holds the connection.
  std::unique_ptr<websocket::stream<beast::tcp_stream>> handshake_;
  tcp::socket sock_;
  std::shared_ptr<Server::Impl> server_;
  Kind kind_;
  std::string slug_;
  std::string in_, message_;
  bool text_ = false;
  std::array<char, 16 * 1024> rbuf_{};
  std::deque<Out> queue_;
  std::vector<asio::const_buffer> bufs_;
  std::size_t batch_ = 0;
  // Sum of payload sizes in queue_, raised in enqueue() and lowered when a written frame is
  // popped. Both must change together, or the byte limit drifts.
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool flush_due_ = false;
  bool open_ = false;
  // Set once by fail() and never cleared. open_ turns false earlier, when a close frame is queued,
  // while the socket still has to deliver it.
  bool gone_ = false;
};

void WsSession::on_open() {
  auto self = shared_from_this();
  if (kind_ == Kind::state) {
    server_->subscribers.insert(self);
    // Gives a page that joins between posts the current state at once.
    if (server_->latest_state_msg) send(server_->latest_state_msg);
    return;
  }
  // A new script connection takes over from an older one.
  if (server_->mirv && server_->mirv != self) server_->mirv->close();
  // Set before the messages below are sent, since send_to_mirv() addresses whatever session is
  // stored here. When the older session ends later, its fail() sees that it is no longer the
  // current one and leaves this alone.
  server_->mirv = self;
  server_->mirv_connected_at = now_ms();
  server_->last_ao2_events = 0;
  std::printf("mirv script connected\n");
  server_->send_to_mirv(server_->features.on_mirv_connected(server_->game_view()));
}

// The single way a session ends, for errors, limits and completed closes alike. It may be called
// repeatedly: closing the socket cancels pending operations, and their handlers come back here
// with an error.
void WsSession::fail() {
  if (gone_) return;
  gone_ = true;
  open_ = false;
  // Holds a reference for the rest of the call, as removing the server's one could otherwise
  // destroy the session while it runs.
  auto self = shared_from_this();
  if (kind_ == Kind::state) {
    server_->subscribers.erase(self);
  } else if (server_->mirv == self) {
    server_->mirv.reset();
    std::printf("mirv script disconnected\n");
  }
  beast::error_code ec;
  sock_.shutdown(tcp::socket::shutdown_both, ec);
  sock_.close(ec);
}

// The memory reader's connection: read every byte, keep what we need.
class HarvesterConn : public std::enable_shared_from_this<HarvesterConn> {
 public:
  HarvesterConn(tcp::socket s, std::shared_ptr<Server::Impl> server)
      : socket_(std::move(s)), server_(std::move(server)) {}

  void start() { read(); }
  void close() {
    beast::error_code ec;
    socket_.close(ec);
  }

 private:
  void read() {
    socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](beast::error_code ec,
                                                                            std::size_t n) {
      if (ec) {
        // A replaced connection also arrives here, when its cancelled read completes. The
        // comparison keeps it from clearing its successor.
        if (self->server_->harvester == self) {
          self->server_->harvester.reset();
          std::printf("memory reader disconnected\n");
        }
        return;
      }
      if (self->server_->harvester != self) return;  // replaced by a newer connection
      self->lines_.feed(std::string_view(self->buf_.data(), n),
                        [&](std::string_view line) { self->server_->on_harvester_line(line); });
      self->read();
    });
  }

  tcp::socket socket_;
  std::shared_ptr<Server::Impl> server_;
  std::array<char, 64 * 1024> buf_{};
  LineSplitter lines_;
};

namespace {

// One HTTP connection: header, check, body, answer, then the next header while keep-alive lasts.
// Each pending operation holds the session by shared_ptr, so it is destroyed when no handler is
// left.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Server::Impl> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}

  void run() { read_header(); }

 private:
  void read_header() {
    // A parser serves a single message, so a new one is made per request. buffer_ is kept, because
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kRequestTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->on_header(ec);
                            });
  }

  void on_header(beast::error_code ec) {
    if (ec) return fail_read(ec);
    const auto& h = parser_->get();
    // Refuses on the header alone, before a body is read. Upgrade requests pass through here too,
    // so /ws and /mirv get the same host and origin checks.
    if (auto refused = server_->precheck(h)) return reply_and_close(std::move(*refused));
    std::string_view path = path_of(h.target());
    if (is_upload_path(path)) {
      parser_->body_limit(kUploadLimit);
      stream_.expires_after(kUploadTimeout);
    }
    auto read_body = [self = shared_from_this()] {
      http::async_read(self->stream_, self->buffer_, *self->parser_,
                       [self](beast::error_code ec, std::size_t) { self->on_read(ec); });
    };
    // Such a client holds its body back until it hears this, so reading without answering would
    // stall. If the body has already arrived, the interim reply is skipped.
    if (beast::iequals(h[http::field::expect], "100-continue") && !parser_->is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared_from_this(), read_body](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 read_body();
                               });
    }
    read_body();
  }

  // Turns limit errors into 413 and other HTTP parse errors into 400. A peer that left, a timeout
  // or another socket error gets no answer, only a close. No usable request exists at this point,
  // so an empty HTTP/1.1 one stands in to build the response.
  void fail_read(beast::error_code ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      Request r;
      r.version(11);
      return reply_and_close(error_response(r, http::status::payload_too_large, "request too large"));
    }
    // Any HTTP error code would do here: bad_target is used to get at the category that Beast's
    // HTTP errors share.
    if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      Request r;
      r.version(11);
      return reply_and_close(error_response(r, http::status::bad_request, "malformed request"));
    }
    close();
  }

  void on_read(beast::error_code ec) {
    if (ec) return fail_read(ec);
    Request req = parser_->release();
    if (websocket::is_upgrade(req)) {
      stream_.expires_never();
      // The leftover buffer goes along, as it may hold WebSocket frames sent right behind the
      // request.
      return server_->upgrade(stream_.release_socket(), std::move(buffer_), std::move(req));
    }
    http::message_generator reply = server_->handle(req);
    // Read before the generator is moved into the write below.
    bool keep_alive = reply.keep_alive();
    stream_.expires_after(kWriteTimeout);
    beast::async_write(stream_, std::move(reply),
                       [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                         if (ec || !keep_alive) return self->close();
                         self->read_header();
                       });
  }

  // Answers, then reads and drops what the client still sends for a short while, so that
  // a client in the middle of sending a refused body gets to read the answer.
  void reply_and_close(Response res) {
    auto r = std::make_shared<Response>(std::move(res));
    r->keep_alive(false);
    stream_.expires_after(kRequestTimeout);
    http::async_write(stream_, *r, [self = shared_from_this(), r](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      beast::error_code ignored;
      // Closes just the sending side. Closing fully with unread data waiting could reset the
      // connection and lose the answer.
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      // One deadline for the whole drain; the reads do not renew it, so a slow sender cannot
      // stretch it.
      self->stream_.expires_after(std::chrono::seconds(2));
      self->drain();
    });
  }

  // Discards input until the peer stops, the deadline passes or more than 16 MiB have come in.
  void drain() {
    if (drained_ > kDrainLimit) return close();
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->drained_ += n;
      self->drain();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  static constexpr std::size_t kDrainLimit = 16 * 1024 * 1024;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::array<char, 16 * 1024> scratch_{};
  std::size_t drained_ = 0;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Server::Impl> server_;
};

// Binds to IPv4 loopback only, so other machines cannot connect. Each step runs only if the one
// before succeeded, and the first error is the one reported. The address-reuse option has to be
// set before bind() to have effect.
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
    // Closing the acceptor completes the pending accept with an error; returning here ends the
    // loop and releases its hold on Impl.
    if (!self->http_acceptor.is_open()) return;
    if (!ec) {
      // Turns off Nagle's delay so small frames leave at once. A failure here is ignored.
      s.set_option(tcp::no_delay(true), ec);
      std::make_shared<HttpSession>(std::move(s), self)->run();
    }
    self->accept_http();
  });
}

void Server::Impl::accept_harvester() {
  harvester_acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket s) {
    if (!self->harvester_acceptor.is_open()) return;
    if (!ec) {
      s.set_option(tcp::no_delay(true), ec);
      // A new connection takes over at any time; the old one is closed.
      if (self->harvester) self->harvester->close();
      self->harvester = std::make_shared<HarvesterConn>(std::move(s), self);
      // The previous reader's versions must not be taken for those of the new one, which has yet
      // to say hello.
      self->hello.reset();
      std::printf("memory reader connected\n");
      self->harvester->start();
    }
    self->accept_harvester();
  });
}

// A copy of the values at this moment, so feature code holds no references into Impl.
GameView Server::Impl::game_view() const {
  GameView g;
  g.mirv_connected = mirv != nullptr;
  g.mirv_connected_at_ms = mirv_connected_at;
  g.last_ao2_events_ms = last_ao2_events;
  g.harvester_connected = harvester != nullptr;
  g.hello = hello;
  g.map_name = map_name;
  g.round = round;
  g.now_ms = now_ms();
  return g;
}

// Returns a response to refuse with, or nothing to go on. The host must be loopback, a foreign
// origin is refused, and a preflight is accepted from the app's origin alone.
std::optional<Response> Server::Impl::precheck(const Request& h) const {
  if (!host_is_loopback(h[http::field::host]))
    return error_response(h, http::status::forbidden, "host not allowed");
  auto origin = classify_origin(h[http::field::origin], port());
  if (origin == OriginKind::foreign)
    return error_response(h, http::status::forbidden, "origin not allowed");
  if (h.method() == http::verb::options) {
    if (origin != OriginKind::app)
      return error_response(h, http::status::forbidden, "origin not allowed");
  }
  return std::nullopt;
}

// Routes a complete request. Fixed paths are tried first, then the features, then 404. The string
// views point into req, so req has to stay unchanged until this returns.
http::message_generator Server::Impl::handle(Request& req) {
  std::string_view target = req.target();
  std::string_view path = path_of(target);
  bool from_app = req[http::field::origin] == kAppOrigin;
  // Adds the headers that let the app's page read an answer; Vary keeps caches from reusing it for
  // another origin.
  auto with_cors = [&](Response res) {
    if (from_app) {
      res.set(http::field::access_control_allow_origin, kAppOrigin);
      res.set(http::field::vary, "Origin");
    }
    return res;
  };
  auto method = req.method();

  if (method == http::verb::options) {
    Response res = make_response(req, http::status::no_content, "", "text/plain");
    res.set(http::field::access_control_allow_methods, "GET, POST, PUT, DELETE, OPTIONS");
    res.set(http::field::access_control_allow_headers, "Content-Type");
    res.set(http::field::access_control_max_age, "600");
    return with_cors(std::move(res));
  }
  if (path == "/status") {
    if (method != http::verb::get) return with_cors(error_response(req, http::status::method_not_allowed, "method not allowed"));
    Json body = {{"port", port()},
                 {"subscribers", subscribers.size()},
                 {"mirv", {{"connected", mirv != nullptr}, {"events", mirv_events}}},
                 {"harvester",
                  {{"port", harvester_acceptor.local_endpoint().port()},
                   {"connected", harvester != nullptr},
                   {"lines", harvester_lines},
                   {"badLines", harvester_bad_lines},
                   {"lastTick", last_tick ? Json(*last_tick) : Json(nullptr)}}},
                 {"posts", posts}};
    return with_cors(json_response(req, http::status::ok, body));
  }
  if (path == "/gsi") {
    if (method != http::verb::post) return error_response(req, http::status::method_not_allowed, "method not allowed");
    return handle_gsi(req);
  }
  if (path == "/state") {
    if (method != http::verb::get) return with_cors(error_response(req, http::status::method_not_allowed, "method not allowed"));
    // The same text that /ws subscribers receive, or the same shape with a null raw value before
    // the first post.
    std::string body = latest_state_msg ? *latest_state_msg : R"({"type":"state","state":{"raw":null}})";
    return with_cors(make_response(req, http::status::ok, std::move(body), "application/json"));
  }
  if (path == "/hud" || path.substr(0, 5) == "/hud/") {
    if (method != http::verb::get)
      return with_cors(error_response(req, http::status::method_not_allowed, "method not allowed"));
    return handle_hud(req, path);
  }
  constexpr std::string_view api = "/api/hud/";
  if (path.substr(0, api.size()) == api) {
    std::string_view rest = path.substr(api.size());
    auto slash = rest.find('/');
    // Matches exactly one segment before "/action": for /api/hud/main/action, rest is
    // "main/action" and the slug "main". Other paths below the prefix fall through to the
    // features.
    if (slash != std::string_view::npos && rest.substr(slash) == "/action") {
      if (method != http::verb::post) return with_cors(error_response(req, http::status::method_not_allowed, "method not allowed"));
      return with_cors(handle_action(req, rest.substr(0, slash)));
    }
  }
  FeatureRequest freq{std::string_view(req.method_string()), path, query_of(target), req.body()};
  if (auto r = features.handle(freq, game_view())) {
    // Queued before the HTTP answer is written. With no script connected, these messages are
    // dropped.
    send_to_mirv(r->mirv_messages);
    return with_cors(json_response(req, static_cast<http::status>(r->status), r->body));
  }
  return with_cors(error_response(req, http::status::not_found, "not found"));
}

Response Server::Impl::handle_gsi(const Request& req) {
  const std::string& body = req.body();
  GsiPost post = read_gsi_post(body, config.gsi_token);
  // Returns before anything is changed, so a refused post leaves the last good state in place.
  if (post.status != 200) return error_response(req, static_cast<http::status>(post.status), post.error);
  map_name = std::move(post.map_name);
  round = post.round;
  ++posts;
  // The body goes out byte for byte: no re-serialising, so large numeric ids and member
  // order stay exactly as the game wrote them.
  std::string msg;
  // The wrapper adds 31 characters in front and 2 behind, so 40 spare bytes avoid a second
  // allocation.
  msg.reserve(body.size() + 40);
  msg.append(R"({"type":"state","state":{"raw":)").append(body).append("}}");
  latest_state_msg = std::make_shared<const std::string>(std::move(msg));
  // Iterates over a copy: send() can drop a slow subscriber, which erases it from the set and
  // would invalidate a live iterator.
  for (const auto& s : std::vector<std::shared_ptr<WsSession>>(subscribers.begin(), subscribers.end()))
    s->send(latest_state_msg);
  Response res = make_response(req, http::status::ok, "", "text/plain");
  return res;
}

http::message_generator Server::Impl::handle_hud(const Request& req, std::string_view path) {
  // The min() covers plain "/hud", which is shorter than the prefix; rest is then empty and the
  // answer is 404. For "/hud/main/a.js" the slug is "main" and the file "a.js".
  std::string_view rest = path.substr(std::min<std::size_t>(path.size(), 5));  // after "/hud/"
  auto slash = rest.find('/');
  std::string_view slug = rest.substr(0, slash);
  if (slug.empty()) return error_response(req, http::status::not_found, "not found");
  if (slash == std::string_view::npos) {
    // Pages use relative addresses: send them to the folder form.
    Response res = make_response(req, http::status::moved_permanently, "", "text/plain");
    // Built from the path alone, so a query string is not carried over to the new address.
    res.set(http::field::location, std::string(path) + "/");
    return res;
  }
  std::string_view file = rest.substr(slash + 1);
  // Served from memory and tested before huds_root, so it works without a media folder and hides a
  // HUD folder of the same name.
  if (slug == "toolkit") {
    if (!file.empty() && file != "index.html") return error_response(req, http::status::not_found, "not found");
    return make_response(req, http::status::ok, std::string(kToolkitPage), "text/html; charset=utf-8");
  }
  if (paths.huds_root.empty()) return error_response(req, http::status::not_found, "not found");
  auto resolved = resolve_hud_file(paths.huds_root, slug, file);
  if (!resolved) {
    // The error text doubles as a code here: exactly "not found" gives 404, anything else 403.
    // Changing that wording in the resolver changes the status.
    bool missing = resolved.error() == "not found";
    return error_response(req, missing ? http::status::not_found : http::status::forbidden,
                          resolved.error());
  }
  // Sent from the file as the socket takes it, so a large media file costs no memory.
  http::file_body::value_type body;
  beast::error_code ec;
  body.open(resolved->c_str(), beast::file_mode::scan, ec);
  if (ec) return error_response(req, http::status::internal_server_error, "read failed");
  http::response<http::file_body> res{http::status::ok, req.version()};
  res.set(http::field::content_type, content_type_for(*resolved));
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  // Takes Content-Length from the opened file's size, so it must come after the body is set.
  res.prepare_payload();
  return res;
}

// Passes a named action to the subscribers that connected with the same slug. value may be of any
// JSON type and defaults to an empty string. The count says how many sessions it was handed to,
// not how many received it; zero is still a success.
Response Server::Impl::handle_action(const Request& req, std::string_view slug) {
  if (!valid_slug(slug)) return error_response(req, http::status::bad_request, "bad slug");
  // With exceptions turned off, bad input gives a discarded value, which is_object() rejects like
  // other non-objects.
  auto j = Json::parse(req.body(), nullptr, false);
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
    return error_response(req, http::status::bad_request, "body must be {name, value}");
  Json msg = {{"type", "action"}, {"slug", slug}, {"name", j["name"]}, {"value", j.value("value", Json(""))}};
  auto text = std::make_shared<const std::string>(msg.dump(-1, ' ', false, Json::error_handler_t::replace));
  int delivered = 0;
  for (const auto& s : std::vector<std::shared_ptr<WsSession>>(subscribers.begin(), subscribers.end())) {
    if (s->slug() != slug) continue;
    s->send(text);
    ++delivered;
  }
  return json_response(req, http::status::ok, Json{{"ok", true}, {"delivered", delivered}});
}

void Server::Impl::send_to_mirv(const std::vector<std::string>& messages) {
  if (!mirv) return;
  for (const auto& m : messages) mirv->send(std::make_shared<const std::string>(m));
}

void Server::Impl::on_mirv_message(const std::string& text) {
  auto j = Json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("eventName") || !j["eventName"].is_string()) return;
  ++mirv_events;
  const std::string& name = j["eventName"].get_ref<const std::string&>();
  Json values = j.contains("values") && j["values"].is_array() ? j["values"] : Json::array();
  if (name == "ao2ev") last_ao2_events = now_ms();
  // The third value is itself a JSON document inside a string, so it is parsed a second time; text
  // that does not parse to an object is skipped.
  if (name == "onGameEvent" && values.size() >= 3 && values[2].is_string()) {
    auto death = Json::parse(values[2].get<std::string>(), nullptr, false);
    if (death.is_object()) features.on_kill(death, game_view());
  }
  // Must stay last: name refers into j, which is emptied by this move.
  recent_mirv_events.push_back(std::move(j));
  while (recent_mirv_events.size() > 256) recent_mirv_events.pop_front();
}

void Server::Impl::on_harvester_line(std::string_view line) {
  ++harvester_lines;
  auto m = parse_harvester_line(line);
  switch (m.kind) {
    case HarvesterKind::hello:
      hello = m.hello;
      std::printf("memory reader hello: version %lld, game build %lld, offsets build %lld\n",
                  static_cast<long long>(m.hello.version), static_cast<long long>(m.hello.game_build),
                  static_cast<long long>(m.hello.offsets_build));
      break;
    case HarvesterKind::tick:
      ++harvester_ticks;
      // A tick line without a number keeps the previous value.
      if (m.tick) last_tick = m.tick;
      break;
    case HarvesterKind::roster:
      roster.assign(line);
      break;
    case HarvesterKind::other:
      break;
    case HarvesterKind::invalid:
      ++harvester_bad_lines;
      break;
  }
}

// Takes over the socket of an upgrade request. The path decides the role, and an unknown path gets
// a plain 404 and a close.
void Server::Impl::upgrade(tcp::socket socket, beast::flat_buffer buffer, Request req) {
  std::string_view target = req.target();
  std::string_view path = path_of(target);
  std::shared_ptr<WsSession> session;
  if (path == "/ws") {
    std::string slug = query_value(query_of(target), "hud");
    // A bad slug does not refuse the client; it still receives state, just without a HUD name.
    if (!slug.empty() && !valid_slug(slug)) slug.clear();
    session = std::make_shared<WsSession>(std::move(socket), shared_from_this(),
                                          WsSession::Kind::state, std::move(slug));
  } else if (path == "/mirv") {
    session = std::make_shared<WsSession>(std::move(socket), shared_from_this(),
                                          WsSession::Kind::mirv, std::string());
  } else {
    beast::tcp_stream stream(std::move(socket));
    auto res = std::make_shared<Response>(error_response(req, http::status::not_found, "not found"));
    res->keep_alive(false);
    auto s = std::make_shared<beast::tcp_stream>(std::move(stream));
    s->expires_after(kRequestTimeout);
    // The handler's captures keep the stream and response alive until the write ends, as no
    // session object owns them.
    http::async_write(*s, *res, [s, res](beast::error_code, std::size_t) {
      beast::error_code ec;
      s->socket().close(ec);
    });
    return;
  }
  session->accept(std::move(req), std::move(buffer));
}

Server::Server(asio::io_context& ioc, Config config, ServerPaths paths)
    : impl_(std::make_shared<Impl>(ioc, std::move(config), std::move(paths))) {}

// Stops the accept loops. Connections already open hold Impl themselves and last until their
// sockets end.
Server::~Server() {
  beast::error_code ec;
  impl_->http_acceptor.close(ec);
  impl_->harvester_acceptor.close(ec);
}

mokrel::Status Server::start() {
  // A failure to load settings is reported but does not stop the start.
  if (auto st = impl_->features.load(); !st) std::printf("settings: %s\n", st.error().c_str());
  // A port given through the environment wins; otherwise the one in the offsets file beside the
  // library is used, so that both ends agree, with the configured port as fallback.
  if (!impl_->config.harvester_port_from_env) {
    if (auto p = offsets_file_port(impl_->paths.dll_path.parent_path() / "plovik.offsets"))
      impl_->config.harvester_port = *p;
  }
  if (auto st = listen_on(impl_->http_acceptor, impl_->config.port); !st) return st;
  if (auto st = listen_on(impl_->harvester_acceptor, impl_->config.harvester_port); !st) return st;
  // Accepting starts once both ports are bound, so no client is served if either is taken.
  impl_->accept_http();
  impl_->accept_harvester();
  return {};
}

// Reads the bound endpoint, so it gives the real port even if 0 was configured. It throws when the
// acceptor is not open, so call it after start().
std::uint16_t Server::port() const { return impl_->port(); }
std::uint16_t Server::harvester_port() const {
  return impl_->harvester_acceptor.local_endpoint().port();
}

}  // namespace tavrel
