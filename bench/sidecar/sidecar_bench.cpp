// The game-state relay under load, tavrel beside a Node relay and the floor (a bare relay in
// C on epoll that makes only the system calls) in one run:
// - throughput: 4 keep-alive clients post a recorded game-state body as fast as answers
//   come, while 10 /ws subscribers read every state;
// - latency: one client posts one state at a time; the time from the post leaving to each
//   of the 10 subscribers having it, p50 and p99 over all deliveries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "testing/tavrel_test_support.hpp"

namespace {

using namespace tavrel::testing;
using Clock = std::chrono::steady_clock;

// Starts a relay as a child process, loads it with client threads over loopback and measures posts
// per second, delivery latency and server CPU time. BM_Relay connects the subscribers, runs the
// throughput phase and then the latency phase over the same sockets, so the first phase must have
// consumed exactly its own messages before the second begins, or a leftover would be timed as a
// later post. Each run leaves its Result in g_results, and main prints the comparison once the
// benchmarks are done.
constexpr int kSubscribers = 10;
constexpr int kPosters = 8;
// Must divide evenly by kPosters (20000 / 8 = 2500 each): the readers wait for this many messages,
// and a remainder would never be posted.
constexpr int kThroughputPosts = 20000;
constexpr int kLatencyPosts = 3000;

// BM_Relay fills this by position, so the order of the fields matters.
struct Result {
  // CPU per post under load (where a relay may gather queued messages into one write) and
  // one post at a time (where none can).
  double posts_per_s = 0, p50_us = 0, p99_us = 0, cpu_us_per_post = 0, cpu_us_per_single_post = 0;
};

// CPU time (user + system) the process has used so far, in microseconds.
double cpu_us(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or ')', so fields are
  // counted from the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  // The text after ") " begins with field 3; user time is field 14 and system time field 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  // The kernel counts in clock ticks. At 100 ticks a second one tick is 10,000 us, or about 3.3 us
  // per post over 3000 posts, so short runs give coarse figures.
  return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}
// Keyed by the relay name given to BM_Relay; a relay that was skipped or filtered out has no
// entry.
std::map<std::string, Result> g_results;

std::filesystem::path body_file() {
  const char* f = std::getenv("MOKREL_FIXTURES");
  std::filesystem::path dir = f ? f : SIDECAR_BENCH_FIXTURES;
  return dir / "gsi" / "04-round-live.json";
}

std::string body_bytes() { return read_bytes(body_file()); }

// Any name other than "tavrel" and "floor" starts the Node baseline script.
std::unique_ptr<Tavrel> start(const std::string& which, const std::filesystem::path& media) {
  if (which == "tavrel") {
    if (!std::getenv("MOKREL_BIN_DIR")) setenv("MOKREL_BIN_DIR", SIDECAR_BENCH_BIN_DIR, 0);
    return std::make_unique<Tavrel>(media);
  }
  if (which == "floor")
    return std::make_unique<Tavrel>(media, std::vector<std::pair<std::string, std::string>>{},
                                    SIDECAR_BENCH_FLOOR);
  return std::make_unique<Tavrel>(media, std::vector<std::pair<std::string, std::string>>{}, "node",
                                  std::vector<std::string>{SIDECAR_BENCH_BASELINE});
}

// A subscriber that only counts whole messages: a plain socket reading unmasked server
// frames, so the client side costs as little as it can and the servers are what is measured.
class CountingSubscriber {
 public:
  CountingSubscriber(std::uint16_t port) : s_(connect_tcp(ioc_, port)) {
    std::string req =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    asio::write(s_, asio::buffer(req));
    while (true) {
      fill();
      auto end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        ok_ = buf_.rfind("HTTP/1.1 101", 0) == 0;
        // The read that ended the headers may already hold the start of a frame, so only the
        // headers are removed.
        buf_.erase(0, end + 4);
        break;
      }
    }
  }
  bool ok() const { return ok_; }

  // Blocks until one more whole message has arrived.
  bool next() {
    while (true) {
      // Parses the frame at pos_ from scratch on each round; until header and payload are both
      // complete, nothing is consumed and fill adds more bytes.
      if (pos_ + 2 <= buf_.size()) {
        auto b0 = static_cast<unsigned char>(buf_[pos_]);
        std::uint64_t len = static_cast<unsigned char>(buf_[pos_ + 1]) & 0x7f;
        std::size_t hdr = 2;
        bool have = true;
        // 126 means the real length is in the next two bytes, 127 in the next eight, both
        // big-endian: 126, 1, 44 gives 300.
        if (len == 126) {
          have = pos_ + 4 <= buf_.size();
          if (have)
            len = (static_cast<unsigned char>(buf_[pos_ + 2]) << 8) |
                  static_cast<unsigned char>(buf_[pos_ + 3]);
          hdr = 4;
        } else if (len == 127) {
          have = pos_ + 10 <= buf_.size();
          len = 0;
          for (int i = 0; have && i < 8; ++i)
            len = (len << 8) | static_cast<unsigned char>(buf_[pos_ + 2 + i]);
          hdr = 10;
        }
        if (have && pos_ + hdr + len <= buf_.size()) {
          pos_ += hdr + len;
          // Consumed bytes are cut off only after a full MiB, so that the rest of the buffer is
          // not moved for every message.
          if (pos_ > (1 << 20)) {
            buf_.erase(0, pos_);
            pos_ = 0;
          }
          // Without the FIN bit this is a fragment; the message counts once, at its last frame.
          if (b0 & 0x80) return true;
          continue;
        }
      }
      if (!fill()) return false;
    }
  }

 private:
  // Blocks until at least one byte arrives; the peer closing the connection counts as an error and
  // returns false.
  bool fill() {
    char tmp[64 * 1024];
    beast::error_code ec;
    std::size_t n = s_.read_some(asio::buffer(tmp), ec);
    if (ec) return false;
    buf_.append(tmp, n);
    return true;
  }
  // Declared before s_, which is built from it and must be destroyed first.
  asio::io_context ioc_;
  tcp::socket s_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool ok_ = false;
};

// One keep-alive client with a single post in flight, since post reads the whole answer before it
// returns. buf stays with the connection because a read may take in bytes beyond the current
// response.
struct Poster {
  asio::io_context ioc;
  tcp::socket s;
  beast::flat_buffer buf;
  explicit Poster(std::uint16_t port) : s(connect_tcp(ioc, port)) {}
  bool post(const std::string& body) {
    http::request<http::string_body> req{http::verb::post, "/gsi", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    // Sets Content-Length, by which the floor relay finds the end of the body.
    req.prepare_payload();
    beast::error_code ec;
    http::write(s, req, ec);
    if (ec) return false;
    http::response<http::string_body> res;
    http::read(s, buf, res, ec);
    return !ec && res.result_int() == 200;
  }
};

void BM_Relay(benchmark::State& state, std::string which) {
  // Declared before the server so that the directory outlives the process using it.
  TempDir media;
  auto server = start(which, media.path());
  if (!server->ready()) {
    state.SkipWithError(
        (which + " did not start (for the Node baseline: npm ci in bench/sidecar/baseline)")
            .c_str());
    return;
  }
  const std::string body = body_bytes();
  for (auto _ : state) {
    std::vector<std::unique_ptr<CountingSubscriber>> subs;
    for (int i = 0; i < kSubscribers; ++i) {
      // The constructor returns after the handshake answer, so the subscribers are connected
      // before the first post.
      subs.push_back(std::make_unique<CountingSubscriber>(server->port()));
      if (!subs.back()->ok()) {
        state.SkipWithError("subscriber handshake failed");
        return;
      }
    }

    // Throughput.
    std::atomic<int> delivered{0};
    std::vector<std::thread> readers;
    for (auto& s : subs)
      readers.emplace_back([&, c = s.get()] {
        for (int n = 0; n < kThroughputPosts; ++n) {
          if (!c->next()) return;
          ++delivered;
        }
      });
    auto t0 = Clock::now();
    double cpu0 = cpu_us(server->pid());
    std::vector<std::thread> posters;
    std::atomic<int> failed{0};
    for (int p = 0; p < kPosters; ++p)
      posters.emplace_back([&] {
        Poster poster(server->port());
        for (int n = 0; n < kThroughputPosts / kPosters; ++n)
          if (!poster.post(body)) ++failed;
      });
    for (auto& t : posters) t.join();
    // Taken when the last post is answered, not when the last delivery is read.
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // Joined before the second CPU reading, so the work of delivering the remaining messages is
    // counted too.
    for (auto& t : readers) t.join();
    double cpu_per_post = (cpu_us(server->pid()) - cpu0) / kThroughputPosts;
    // Each post must reach each subscriber: 20000 * 10 = 200,000 deliveries.
    if (failed || delivered != kThroughputPosts * kSubscribers) {
      state.SkipWithError("lost posts or deliveries");
      return;
    }

    // Latency, one state at a time.
    std::vector<Clock::time_point> sent(kLatencyPosts);
    // Each reader writes only its own row, and the rows are read after the join, so no lock is
    // needed.
    std::vector<std::vector<Clock::time_point>> got(kSubscribers,
                                                    std::vector<Clock::time_point>(kLatencyPosts));
    std::atomic<int> ready_count{0};
    readers.clear();
    for (int i = 0; i < kSubscribers; ++i)
      readers.emplace_back([&, i] {
        for (int n = 0; n < kLatencyPosts; ++n) {
          if (!subs[i]->next()) return;
          got[i][n] = Clock::now();
          // Raised after the time is stored; the posting loop goes on once this reaches ten per
          // post sent.
          ++ready_count;
        }
      });
    Poster poster(server->port());
    double single_cpu0 = cpu_us(server->pid());
    for (int n = 0; n < kLatencyPosts; ++n) {
      int want = (n + 1) * kSubscribers;
      // Taken before the request is built and written, so the latency includes the client's own
      // sending.
      sent[n] = Clock::now();
      poster.post(body);
      while (ready_count < want) std::this_thread::yield();
    }
    for (auto& t : readers) t.join();
    double cpu_per_single_post = (cpu_us(server->pid()) - single_cpu0) / kLatencyPosts;
    std::vector<double> us;
    us.reserve(kLatencyPosts * kSubscribers);
    for (int i = 0; i < kSubscribers; ++i)
      for (int n = 0; n < kLatencyPosts; ++n)
        us.push_back(std::chrono::duration<double, std::micro>(got[i][n] - sent[n]).count());
    std::sort(us.begin(), us.end());
    // With 30,000 sorted deliveries p50 is the one at index 15,000 and p99 the one at 29,700.
    Result r{kThroughputPosts / secs, us[us.size() / 2], us[us.size() * 99 / 100], cpu_per_post,
             cpu_per_single_post};
    g_results[which] = r;
    state.counters["posts_per_s"] = r.posts_per_s;
    state.counters["p50_us"] = r.p50_us;
    state.counters["p99_us"] = r.p99_us;
    state.counters["server_cpu_us_per_post"] = r.cpu_us_per_post;
    state.counters["server_cpu_us_per_single_post"] = r.cpu_us_per_single_post;
  }
}

// One iteration already holds both phases with thousands of posts. Real time is used because the
// work happens in other threads and in the server process, not on the benchmark's own thread.
BENCHMARK_CAPTURE(BM_Relay, tavrel, std::string("tavrel"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Relay, node_baseline, std::string("node"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Relay, floor, std::string("floor"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Without the recorded post every post would be refused and the run would never end.
  std::error_code ec;
  // A missing file sets ec and an empty one has size 0; either stops the run.
  if (std::filesystem::file_size(body_file(), ec) == 0 || ec) {
    std::fprintf(stderr,
                 "sidecar_bench: the recorded game post %s is missing (set MOKREL_FIXTURES)\n",
                 body_file().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto t = g_results.find("tavrel"), n = g_results.find("node"), f = g_results.find("floor");
  // The ratios need all three results, so a filtered run or a skipped relay prints no table.
  if (t != g_results.end() && n != g_results.end() && f != g_results.end()) {
    const Result &tr = t->second, &nr = n->second, &fr = f->second;
    std::printf("\n%-8s %10s %8s %8s %30s\n", "", "posts/s", "p50 us", "p99 us",
                "server CPU us/post: load, single");
    for (auto& [name, r] : {std::pair{"tavrel", tr}, std::pair{"node", nr}, std::pair{"floor", fr}})
      std::printf("%-8s %10.0f %8.0f %8.0f %21.1f %8.1f\n", name, r.posts_per_s, r.p50_us, r.p99_us,
                  r.cpu_us_per_post, r.cpu_us_per_single_post);
    std::printf(
        "tavrel: CPU per post %.2fx the floor's under load, %.2fx one post at a time (goal <= "
        "1.5x); "
        "throughput %.2fx node's (goal >= 3x), %.2fx the floor's; p99 %.0f us (goal < 2000 us); "
        "%d subscribers\n",
        tr.cpu_us_per_post / fr.cpu_us_per_post,
        tr.cpu_us_per_single_post / fr.cpu_us_per_single_post, tr.posts_per_s / nr.posts_per_s,
        tr.posts_per_s / fr.posts_per_s, tr.p99_us, kSubscribers);
  }
  return 0;
}
