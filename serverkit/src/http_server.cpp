#include "serverkit/http_server.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cerrno>
#include <cstdio>

#include "base/error_codes.hpp"
#include "base/error_json.hpp"
#include "platform/atomic_file.hpp"
#include "platform/crash_point.hpp"

namespace serverkit {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

Response bare_error(http::status status, std::string_view code) {
  Request r;
  r.version(11);
  return error_response(r, status, code);
}

void log_dropped(const char* what) { std::printf("connection dropped: %s\n", what); }

// A file for an upload's body beside `like` ("upload.part" gives "upload-Ab12Cd.part"): made
// new, never an existing file nor where a link points, readable by this user alone, and its
// name removed at once, so that nothing of it outlives the request however the process ends,
// and two servers on one folder never share it.
beast::file_posix open_spool(const std::filesystem::path& like, beast::error_code& ec) {
  beast::file_posix file;
  std::error_code made;
  std::filesystem::create_directories(like.parent_path(), made);
  std::string ext = like.extension().string();
  std::string name = (like.parent_path() / like.stem()).string() + "-XXXXXX" + ext;
  int fd = ::mkostemps(name.data(), static_cast<int>(ext.size()), O_CLOEXEC);
  if (fd < 0) {
    ec.assign(errno, boost::system::system_category());
    return file;
  }
  ::unlink(name.c_str());
  file.native_handle(fd);
  mokrel::platform::crash_point("upload", "opened");
  return file;
}

// The disk could not take what a request sent: the client is told so, not cut off.
bool storage_full(const beast::error_code& ec) {
  return ec == boost::system::errc::no_space_on_device ||
         ec == boost::system::errc::file_too_large ||
         (ec.category() == boost::system::system_category() && ec.value() == EDQUOT);
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<const HttpHandlers> handlers,
              ConnectionSlots::Slot slot)
      : stream_(std::move(socket)),
        // What the parser has not taken yet stays in the buffer: the header, then the
        // trailer of a chunked body (whose fields the header limit does not cover), so its
        // size is what bounds both.
        buffer_(handlers->limits.header_bytes),
        handlers_(std::move(handlers)),
        slot_(std::move(slot)),
        watch_(stream_.get_executor()) {
    // Room for a whole usual request, so that one read takes what has arrived (the buffer
    // would otherwise start at 512 bytes and a game-state post take four reads).
    buffer_.reserve(std::min(kReadRoom, handlers_->limits.header_bytes));
  }

  ~HttpSession() { drop_spool(); }

  void run() {
    guarded([&] { read_header(); });
  }

 private:
  // The session's boundary: whatever a request makes the parser or a handler throw ends
  // this connection, never the server.
  template <class F>
  void guarded(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      log_dropped(e.what());
      close();
    } catch (...) {
      log_dropped("unknown error");
      close();
    }
  }

  const Limits& limits() const { return handlers_->limits; }

  void read_header() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().header_bytes));
    // The body's limit is set once the header is in (a route may raise it); a declared
    // length over it is refused then, with the header at hand.
    parser_->body_limit(boost::none);
    stream_.expires_after(limits().request_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->guarded([&] { self->on_header(ec); });
                            });
  }

  void on_header(beast::error_code ec) {
    if (ec) return fail_read(ec);
    const auto& h = parser_->get();
    if (h.count(http::field::host) > 1)  // which of them would a check read?
      return refuse(with_cors(bare_error(http::status::bad_request, handlers_->malformed_error)));
    BodyRule body;
    body.limit = limits().body_bytes;
    body.timeout = limits().request_timeout;
    if (handlers_->on_header) {
      if (auto refused = handlers_->on_header(h, body)) return refuse(std::move(*refused));
    }
    if (auto declared = parser_->content_length(); declared && *declared > body.limit)
      return refuse(
          with_cors(bare_error(http::status::payload_too_large, handlers_->too_large_error)));
    hold_ = std::move(body.hold);
    bool expects_continue =
        beast::iequals(h[http::field::expect], "100-continue") && !parser_->is_done();
    if (!body.spool.empty() && !parser_->is_done()) {
      beast::error_code spool_ec;
      start_spool(body.spool, spool_ec);
      if (spool_ec) return refuse_storage(spool_ec);
      file_parser_->body_limit(body.limit);
    } else {
      parser_->body_limit(body.limit);  // a chunked body is counted as it comes
    }
    body_deadline_ = Clock::now() + body.timeout;
    window_bytes_ = body.window_bytes;
    auto read_body = [self = shared_from_this()] { self->read_body(); };
    if (expects_continue) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(
          stream_, asio::buffer(kContinue.data(), kContinue.size()),
          [self = shared_from_this(), read_body](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->guarded(read_body);
          });
    }
    read_body();
  }

  // Reads the body a part at a time under the progress watch; the stream's own time-out
  // would close the socket, so the watch answers instead.
  void read_body() {
    if (parser_ ? parser_->is_done() : file_parser_->is_done()) return on_read({});
    stream_.expires_never();
    window_start_ = Clock::now();
    arrived_ = 0;
    watch_body();
    read_body_part();
  }

  void read_body_part() {
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->guarded([&] { self->on_body_part(ec, n); });
    };
    if (file_parser_) return http::async_read_some(stream_, buffer_, *file_parser_, done);
    http::async_read_some(stream_, buffer_, *parser_, done);
  }

  void on_body_part(beast::error_code ec, std::size_t n) {
    if (too_slow_) return refuse_too_slow();
    arrived_ += n;
    if (!ec && !(parser_ ? parser_->is_done() : file_parser_->is_done())) return read_body_part();
    watch_.cancel();
    on_read(ec);
  }

  // Every fifth of a window: a window that ended without its share, or a body past its
  // deadline, stops the read, and the client is told why.
  void watch_body() {
    watch_.expires_after(limits().body_window / 5);
    watch_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->too_slow_) return;
      auto now = Clock::now();
      bool window_over = now - self->window_start_ >= self->limits().body_window;
      if (now >= self->body_deadline_ || (window_over && self->arrived_ < self->window_bytes_)) {
        self->too_slow_ = true;
        beast::error_code ignored;
        self->stream_.socket().cancel(ignored);  // the read ends, and answers
        return;
      }
      if (window_over) {
        self->window_start_ = now;
        self->arrived_ = 0;
      }
      self->watch_body();
    });
  }

  // A body that stopped arriving, or came too slowly: its route is free at once, its file
  // gone, and the client is answered 408 with the code that says so.
  void refuse_too_slow() {
    hold_.reset();
    Request header;
    header.version(11);
    mokrel::Error e = mokrel::err(handlers_->too_slow_error);
    e.code = mokrel::codes::kRequestTooSlow;
    auto res =
        with_cors(json_response(header, http::status::request_timeout, mokrel::error_json(e)));
    drop_spool();
    refuse(std::move(res));
  }

  // The header parser goes over into one that writes the body to a file beside `like`.
  void start_spool(const std::filesystem::path& like, beast::error_code& ec) {
    spool_dir_ = like.parent_path();
    auto file = open_spool(like, ec);
    if (ec) return;
    file_parser_.emplace(std::move(*parser_));
    parser_.reset();
    file_parser_->get().body().reset(std::move(file), ec);
    if (ec) drop_spool();
  }

  // The finished upload goes to its handler with its file, never read into memory here; the
  // file closes, and so is gone, once the handler has answered.
  void answer_spooled() {
    auto msg = file_parser_->release();
    file_parser_.reset();
    Request req(std::move(msg.base()));
    auto& file = msg.body().file();
    beast::error_code ec;
    file.seek(0, ec);
    if (ec || !handlers_->on_upload) {
      auto res = error_response(req, http::status::internal_server_error,
                                "cannot read the upload: " + (ec ? ec.message() : "no handler"));
      allow_app_origin(req, res);
      return write(std::move(res));
    }
    mokrel::platform::crash_point("upload", "received");
    write(handlers_->on_upload(req, file.native_handle()));
  }

  // Closes an upload's file, which has no name: that is all it takes to remove it.
  void drop_spool() { file_parser_.reset(); }

  void fail_read(beast::error_code ec) {
    if (file_parser_ && storage_full(ec)) return refuse_storage(ec);
    std::optional<Response> refusal;
    if (ec == http::error::body_limit || ec == http::error::header_limit ||
        ec == http::error::buffer_overflow)
      refusal = with_cors(bare_error(http::status::payload_too_large, handlers_->too_large_error));
    else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
             ec != http::error::end_of_stream && ec != http::error::partial_message)
      refusal = with_cors(bare_error(http::status::bad_request, handlers_->malformed_error));
    drop_spool();
    if (refusal) return refuse(std::move(*refusal));
    close();
  }

  // An upload its file could not take: the reason goes to the client, with the code of a full
  // disk or a folder that cannot be written and that folder, and its body is then read and
  // dropped as for any refusal.
  void refuse_storage(const beast::error_code& ec) {
    bool full = storage_full(ec);
    mokrel::Error e = ec.category() == boost::system::system_category()
                          ? mokrel::platform::write_error(ec.value(), spool_dir_)
                          : mokrel::err(ec.message());
    e.text = "cannot store the upload: " + ec.message();
    Request header;
    header.version(11);
    auto res = with_cors(json_response(
        header, full ? http::status::insufficient_storage : http::status::internal_server_error,
        mokrel::error_json(e)));
    drop_spool();
    refuse(std::move(res));
  }

  // A page of the app reads the refusal of a request whose header came in whole.
  Response with_cors(Response res) {
    if (parser_ && parser_->is_header_done()) allow_app_origin(parser_->get(), res);
    if (file_parser_)
      allow_app_origin(Request(http::request_header<>(file_parser_->get().base())), res);
    return res;
  }

  void on_read(beast::error_code ec) {
    if (ec) return fail_read(ec);
    if (file_parser_) return answer_spooled();
    Request req = parser_->release();
    if (beast::websocket::is_upgrade(req)) {
      stream_.expires_never();
      if (!handlers_->on_upgrade) {
        auto res = error_response(req, http::status::not_found, "not found");
        return reply_and_close(stream_.release_socket(), std::move(res), limits().request_timeout);
      }
      return handlers_->on_upgrade(stream_.release_socket(), std::move(buffer_), std::move(req),
                                   std::move(slot_));
    }
    if (handlers_->on_request_async) {
      stream_.expires_never();  // the handler's own work bounds the wait
      auto self = shared_from_this();
      return handlers_->on_request_async(req, [self](http::message_generator reply) {
        self->guarded([&] { self->write(std::move(reply)); });
      });
    }
    write(handlers_->on_request(req));
  }

  void write(http::message_generator reply) {
    bool keep_alive = reply.keep_alive();
    stream_.expires_after(limits().write_timeout);
    beast::async_write(stream_, std::move(reply),
                       [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                         self->hold_.reset();
                         if (ec || !keep_alive) return self->close();
                         self->guarded([&] { self->read_header(); });
                       });
  }

  // Answers, then reads and drops what the client still sends for a short while, so that
  // a client in the middle of sending a refused body gets to read the answer.
  void refuse(Response res) {
    auto r = std::make_shared<Response>(std::move(res));
    r->keep_alive(false);
    stream_.expires_after(limits().request_timeout);
    http::async_write(stream_, *r,
                      [self = shared_from_this(), r](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                        self->stream_.expires_after(std::chrono::seconds(2));
                        self->drain();
                      });
  }

  void drain() {
    if (drained_ > kDrainLimit) return close();
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->drained_ += n;
                              self->drain();
                            });
  }

  void close() {
    watch_.cancel();
    drop_spool();
    hold_.reset();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kDrainLimit = 16 * 1024 * 1024;
  static constexpr std::size_t kReadRoom = 16 * 1024;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::array<char, 16 * 1024> scratch_{};
  std::size_t drained_ = 0;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::request_parser<http::file_body>> file_parser_;  // a spooled upload's
  std::filesystem::path spool_dir_;                                   // where it goes
  std::shared_ptr<const HttpHandlers> handlers_;
  ConnectionSlots::Slot slot_;
  std::shared_ptr<void> hold_;
  // The body's progress: its deadline, the share each window must bring, this window's.
  boost::asio::steady_timer watch_;
  Clock::time_point body_deadline_{}, window_start_{};
  std::size_t window_bytes_ = 0, arrived_ = 0;
  bool too_slow_ = false;
};

}  // namespace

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

void accept_http(tcp::acceptor& acceptor, std::shared_ptr<const HttpHandlers> handlers) {
  accept_loop(acceptor, [handlers](tcp::socket s) {
    ConnectionSlots::Slot slot;
    if (handlers->slots && !(slot = handlers->slots->take()))
      return refuse_busy(std::move(s), "too many connections");
    beast::error_code ec;
    s.set_option(tcp::no_delay(true), ec);
    serve_http(std::move(s), handlers, std::move(slot));
  });
}

void serve_http(tcp::socket socket, std::shared_ptr<const HttpHandlers> handlers,
                ConnectionSlots::Slot slot) {
  std::make_shared<HttpSession>(std::move(socket), std::move(handlers), std::move(slot))->run();
}

void refuse_busy(tcp::socket socket, std::string_view error) {
  Response res = bare_error(http::status::service_unavailable, error);
  res.set(http::field::retry_after, "1");
  reply_and_close(std::move(socket), std::move(res), std::chrono::seconds(1));
}

void reply_and_close(tcp::socket socket, Response res, std::chrono::seconds timeout) {
  auto s = std::make_shared<beast::tcp_stream>(std::move(socket));
  auto r = std::make_shared<Response>(std::move(res));
  r->keep_alive(false);
  s->expires_after(timeout);
  http::async_write(*s, *r, [s, r](beast::error_code, std::size_t) {
    beast::error_code ec;
    s->socket().close(ec);
  });
}

}  // namespace serverkit
