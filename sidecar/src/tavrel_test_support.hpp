// Test helpers: start the real tavrel on free loopback ports and talk HTTP, WebSocket and
// plain TCP to it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace tavrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The token in the recorded game posts.
inline constexpr const char* kFixtureToken = "CCWJu64ZV3JHDT8hZc";

// With MOKREL_FIXTURES unset the path is empty, so appending "gsi" gives a folder relative to the
// working directory.
inline std::filesystem::path fixtures_dir() {
  const char* f = std::getenv("MOKREL_FIXTURES");
  return f ? std::filesystem::path(f) : std::filesystem::path();
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Directory iteration has no fixed order; sorting puts the numbered recordings (01-, 02-, ...) in
// sequence. A missing folder throws.
inline std::vector<std::filesystem::path> gsi_fixtures() {
  std::vector<std::filesystem::path> out;
  for (auto& e : std::filesystem::directory_iterator(fixtures_dir() / "gsi"))
    if (e.path().extension() == ".json") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  // The random suffix keeps the folders of separate tests and runs apart.
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("tavrel-test-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor. Declare
  // the folder before the server that uses it, so that the server is destroyed first.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::filesystem::path tavrel_binary() {
  const char* bin = std::getenv("MOKREL_BIN_DIR");
  return std::filesystem::path(bin ? bin : ".") / "tavrel";
}

// The running program, killed at the end of the test.
class Tavrel {
 public:
  // `program` and `args` start another server that prints the same two lines (the
  // benchmark's baseline).
  explicit Tavrel(const std::filesystem::path& media_dir,
                  std::vector<std::pair<std::string, std::string>> extra_env = {},
                  std::string program = tavrel_binary().string(), std::vector<std::string> args = {}) {
    mokrel::platform::SpawnOptions o;
    o.program = std::move(program);
    o.args = std::move(args);
    // Port 0 lets the system pick free ports; the real numbers are read from the program's output
    // below. All files of the program lie in the test's own folder.
    o.env = {{"MOKREL_MEDIA_DIR", media_dir.string()},
             {"MOKREL_DB_PATH", (media_dir / "mokrel.db").string()},
             {"MOKREL_SETTINGS_PATH", (media_dir / "settings.json").string()},
             {"MOKREL_GSI_TOKEN", kFixtureToken},
             {"TAVREL_PORT", "0"},
             {"TAVREL_HARVESTER_PORT", "0"}};
    for (auto& kv : extra_env) o.env.push_back(kv);
    o.capture_output = true;
    o.die_with_parent = true;
    auto child = mokrel::platform::spawn(o);
    // After a failed start both ports stay 0 and no thread runs, so ready() is false and the
    // destructor has nothing to join.
    if (!child) return;
    child_ = std::move(*child);
    // Wait for "ready", picking up the ports from the line before it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Searches everything gathered so far, since a read may end in the middle of "ready". The poll
    // of 100 ms lets the deadline be checked again while the program is silent.
    while (std::chrono::steady_clock::now() < deadline && output_.find("ready\n") == std::string::npos) {
      pollfd p{child_.stdout_fd(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(child_.stdout_fd(), buf, sizeof buf);
      // End of the output or a read error: the program will not become ready. What it printed
      // stays in output() for the test's failure message.
      if (n <= 0) break;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    std::smatch m;
    static const std::regex ports(R"(127\.0\.0\.1:(\d+), harvester on 127\.0\.0\.1:(\d+))");
    if (std::regex_search(output_, m, ports)) {
      port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
      harvester_port_ = static_cast<std::uint16_t>(std::stoi(m[2]));
    }
    // Keep reading its output so the program never blocks on a full pipe.
    int fd = child_.stdout_fd();
    // The descriptor is captured by value and the bytes are dropped, so the thread touches no
    // member and output() needs no lock. It therefore holds only what came during the start.
    drain_ = std::thread([fd] {
      char buf[4096];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
    });
  }
  // Kill first: the drain thread leaves its loop only when the pipe ends, so joining before that
  // would wait on a program that is still running.
  ~Tavrel() {
    if (child_.pid() > 0) (void)child_.kill();
    if (drain_.joinable()) drain_.join();
  }

  // Needs both the ports line and the "ready" line; either one alone does not count as started.
  bool ready() const { return port_ != 0 && output_.find("ready\n") != std::string::npos; }
  std::uint16_t port() const { return port_; }
  std::uint16_t harvester_port() const { return harvester_port_; }
  pid_t pid() const { return child_.pid(); }
  const std::string& output() const { return output_; }

  // Resident memory of the process in KiB.
  long rss_kib() const {
    std::ifstream in("/proc/" + std::to_string(child_.pid()) + "/status");
    std::string line;
    // For "VmRSS:   5120 kB" the six characters of the label are skipped and strtol passes the
    // blanks, giving 5120. The result is -1 when the process or the line is gone.
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
  }

 private:
  mokrel::platform::Child child_;
  std::thread drain_;
  std::string output_;
  std::uint16_t port_ = 0, harvester_port_ = 0;
};

inline void set_timeout(tcp::socket& s, std::chrono::milliseconds t) {
  // Splits the milliseconds into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval tv{static_cast<time_t>(t.count() / 1000), static_cast<suseconds_t>((t.count() % 1000) * 1000)};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Throws when the connection fails. The socket refers to `ioc`, which must outlive it.
inline tcp::socket connect_tcp(asio::io_context& ioc, std::uint16_t port) {
  tcp::socket s(ioc);
  s.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  s.set_option(tcp::no_delay(true));
  set_timeout(s, std::chrono::seconds(5));
  return s;
}

struct HttpReply {
  int status = 0;  // 0 when no reply came
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// One request over a fresh connection.
inline HttpReply http_request(std::uint16_t port, http::verb method, const std::string& target,
                              const std::string& body = {},
                              std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpReply out;
  try {
    asio::io_context ioc;
    auto s = connect_tcp(ioc, port);
    // 11 is Beast's notation for HTTP/1.1.
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    // Derives Content-Length from the body, so it has to come after the body is set.
    req.prepare_payload();
    beast::error_code wec;
    http::write(s, req, wec);  // a refused body may be cut off; the answer still comes
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit for response bodies to 1 GiB, so that large replies are not
    // refused.
    parser.body_limit(1024 * 1024 * 1024);
    http::read(s, buf, parser);
    auto res = parser.release();
    // Set only after the whole reply was read; any exception before this leaves the status at 0.
    out.status = res.result_int();
    for (auto& f : res) {
      std::string name(f.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A header that occurs more than once keeps its last value.
      out.headers[name] = std::string(f.value());
    }
    out.body = res.body();
  } catch (const std::exception&) {
  }
  return out;
}

inline HttpReply get(std::uint16_t port, const std::string& target,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
  return http_request(port, http::verb::get, target, {}, std::move(headers));
}

// A WebSocket client with blocking reads bounded by a time-out.
class WsClient {
 public:
  // Never throws for a failed connection or a refused handshake; ask ok() before using the client.
  // An empty `origin` sends no Origin header at all.
  WsClient(std::uint16_t port, const std::string& target, std::string origin = {})
      : ws_(ioc_) {
    try {
      auto& sock = ws_.next_layer();
      sock.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
      sock.set_option(tcp::no_delay(true));
      set_timeout(sock, std::chrono::seconds(5));
      ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
        if (!origin.empty()) r.set(http::field::origin, origin);
      }));
      ws_.handshake("127.0.0.1:" + std::to_string(port), target);
      ok_ = true;
    } catch (const std::exception&) {
    }
  }
  bool ok() const { return ok_; }

  // Returns one whole message, however many frames it came in. A closed connection and a failed
  // read both give nullopt.
  std::optional<std::string> read() {
    try {
      beast::flat_buffer buf;
      ws_.read(buf);
      return beast::buffers_to_string(buf.data());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // Waits at most `t` for a message.
  std::optional<std::string> read_within(std::chrono::milliseconds t) {
    // The other limit is set for this one read; afterwards the constructor's five seconds are put
    // back.
    set_timeout(ws_.next_layer(), t);
    auto m = read();
    set_timeout(ws_.next_layer(), std::chrono::seconds(5));
    return m;
  }
  // True means that the message was written to the socket, not that the server has handled it.
  bool send(const std::string& text) {
    try {
      ws_.text(true);
      ws_.write(asio::buffer(text));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  // Declared before ws_, which is built on it and must be destroyed before it.
  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
  bool ok_ = false;
};

// Polls `pred` until it holds or `limit` passes; for effects of another process.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    ::usleep(10 * 1000);
  }
  // One last try after the deadline, so `pred` runs at least once even with a limit of zero, and
  // an effect that arrived during the last sleep still counts.
  return pred();
}

}  // namespace tavrel::testing
