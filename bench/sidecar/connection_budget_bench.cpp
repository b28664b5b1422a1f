// What silent and slow peers can hold of a sidecar, for each sidecar named on the command line
// (e.g. the build before a change and this one, in the same run):
// - partial frames: 100 /ws clients each send a frame header declaring 4 MiB and all of it but
//   its last byte, then wait; the resident size right after, and 20 s later, beside the idle
//   sidecar's;
// - a stalled upload: a client announces a 100 MiB pack to /cinematics/install, sends 64 KiB
//   and stops; a second later the program (app origin) posts its own pack to the route. How
//   long until the stalled client is answered and with what, and the program's answer.
// `connection_budget_bench [tavrel ...]` (default: this build's). Prints figures, asserts
// nothing.
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "testing/tavrel_test_support.hpp"

namespace {

using namespace tavrel::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 100;
constexpr std::size_t kFrameBytes = 4 * 1024 * 1024;

double mib(long kib) { return static_cast<double>(kib) / 1024; }

void partial_frames(const std::string& program) {
  TempDir media;
  Tavrel server(media.path(), {}, program);
  if (!server.ready()) return (void)std::printf("  the sidecar did not start\n");
  long idle = server.rss_kib();
  asio::io_context ioc;
  std::vector<tcp::socket> clients;
  const std::string head = frame_head(0x82, kFrameBytes);
  const std::string body(kFrameBytes - 1, 'x');
  int held = 0;
  std::string why;
  for (int i = 0; i < kClients; ++i) {
    auto s = raw_ws(ioc, server.port(), "/ws");
    if (!s.is_open()) {
      why = "the handshake failed";
      continue;
    }
    beast::error_code ec;
    asio::write(s, asio::buffer(head), ec);
    if (!ec) asio::write(s, asio::buffer(body), ec);  // a sidecar that refused it has closed
    held += !ec;
    if (ec) why = ec.message();
    clients.push_back(std::move(s));
  }
  if (!why.empty()) std::printf("  (a client could not send its frame: %s)\n", why.c_str());
  std::this_thread::sleep_for(500ms);
  long at_once = server.rss_kib();
  std::this_thread::sleep_for(20s);
  long later = server.rss_kib();
  std::printf(
      "  %d clients, partial 4 MiB frames (%d sent whole): resident %.1f MiB idle, %.1f MiB "
      "(+%.1f) at once, %.1f MiB (+%.1f) after 20 s\n",
      kClients, held, mib(idle), mib(at_once), mib(at_once - idle), mib(later), mib(later - idle));
}

// The status line and body of what came on `fd` within `limit` (status 0: nothing came before
// the connection ended or the wait ran out).
std::pair<int, std::string> answer_on(int fd, std::chrono::seconds limit) {
  std::string in;
  auto end = Clock::now() + limit;
  char buf[4096];
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  if (in.rfind("HTTP/1.1 ", 0) != 0) return {0, {}};
  auto at = in.find("\r\n\r\n");
  return {std::atoi(in.c_str() + 9), at == std::string::npos ? "" : in.substr(at + 4)};
}

void stalled_upload(const std::string& program) {
  TempDir media;
  Tavrel server(media.path(), {}, program);
  if (!server.ready()) return (void)std::printf("  the sidecar did not start\n");
  asio::io_context ioc;
  auto stalled = connect_tcp(ioc, server.port());
  std::string head =
      "POST /cinematics/install?map=mirage&version=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Origin: app://localhost\r\nContent-Length: 104857600\r\n\r\n";
  auto started = Clock::now();
  asio::write(stalled, asio::buffer(head + std::string(64 * 1024, 'P')));
  std::thread program_upload([&] {
    std::this_thread::sleep_for(1s);
    auto r =
        http_request(server.port(), http::verb::post, "/cinematics/install?map=mirage&version=1",
                     "PK", {{"Origin", "app://localhost"}});
    std::printf("  the program's own upload meanwhile: %d %s\n", r.status, r.body.c_str());
  });
  auto [status, body] = answer_on(stalled.native_handle(), 150s);
  double took = std::chrono::duration<double>(Clock::now() - started).count();
  program_upload.join();
  if (status == 0)
    std::printf("  the stalled upload: no answer, held %.1f s until the connection ended\n", took);
  else
    std::printf("  the stalled upload: answered %d after %.1f s: %s\n", status, took, body.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("MOKREL_BIN_DIR")) setenv("MOKREL_BIN_DIR", SIDECAR_BENCH_BIN_DIR, 0);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
  std::vector<std::string> programs(argv + 1, argv + argc);
  if (programs.empty()) programs.push_back(tavrel_binary().string());
  for (const auto& p : programs) {
    std::printf("sidecar: %s\n", p.c_str());
    partial_frames(p);
    stalled_upload(p);
  }
  return 0;
}
