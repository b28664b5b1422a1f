// The loopback servers while a neighbour loads them, each beside the same run without the load:
// - sign-ins: 200 concurrent logins to mokrel_account (each one Argon2id hash at the real
//   cost) while one client asks /auth/me one call after another; /auth/me p50/p99 (goal: p99
//   under 50 ms) beside /auth/me with nothing else running, and how long the logins took;
// - idle WebSockets: 1,000 /ws subscribers that never read, while one client posts game
//   states (20 a second) and one subscriber reads them; post-to-delivery and /status p50/p99
//   beside the same client with no idle connections.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdio>
#include <map>
#include <regex>
#include <thread>

#include "base/json.hpp"
#include "serverkit/test_client.hpp"
#include "serverkit/test_process.hpp"
#include "testing/tavrel_test_support.hpp"

namespace {

using namespace serverkit::testing;
using mokrel::testing::TempDir;
using Clock = std::chrono::steady_clock;
using Json = mokrel::Json;

constexpr int kLogins = 200;
constexpr int kIdleSockets = 1000;

std::filesystem::path bin(const char* name) {
  const char* dir = std::getenv("MOKREL_BIN_DIR");
  return std::filesystem::path(dir ? dir : SERVERS_BENCH_BIN_DIR) / name;
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Spread {
  double p50 = 0, p99 = 0;
  std::size_t n = 0;
};
Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.size()};
}

std::map<std::string, std::string> g_lines;

// ---- sign-ins ----

struct Account {
  TempDir data{"mokrel-bench-account"};
  std::unique_ptr<ServerProcess> process;
  std::uint16_t port = 0;
  Account() {
    mokrel::platform::SpawnOptions o;
    o.program = bin("mokrel_account").string();
    o.args = {"--port", "0", "--data", data.path().string()};
    process = std::make_unique<ServerProcess>(std::move(o));
    std::smatch m;
    if (std::regex_search(process->output(), m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))")))
      port = static_cast<std::uint16_t>(std::stoi(m[1]));
  }
};

HttpReply post_json(std::uint16_t port, const std::string& path, const Json& body) {
  return http_request(port, http::verb::post, path, body.dump(),
                      {{"Content-Type", "application/json"}});
}

void BM_SignIns(benchmark::State& state, bool with_logins) {
  Account account;
  if (account.port == 0) return state.SkipWithError("mokrel_account did not start");
  auto reg =
      post_json(account.port, "/auth/register",
                {{"email", "bench@example.com"}, {"handle", "bench"}, {"password", "password1"}});
  if (reg.status != 201) return state.SkipWithError(("register: " + reg.body).c_str());
  std::string token = Json::parse(reg.body)["accessToken"];
  for (auto _ : state) {
    std::atomic<int> done{0}, ok{0};
    std::vector<std::thread> logins;
    auto start = Clock::now();
    if (with_logins)
      for (int i = 0; i < kLogins; ++i)
        logins.emplace_back([&] {
          auto r = post_json(account.port, "/auth/login",
                             {{"email", "bench@example.com"}, {"password", "password1"}});
          ok += r.status == 200;
          ++done;
        });
    std::vector<double> me;
    // Alone: as many calls as the loaded run makes in its first seconds.
    while (with_logins ? done < kLogins : me.size() < 200) {
      auto t = Clock::now();
      if (get(account.port, "/auth/me", {{"Authorization", "Bearer " + token}}).status != 200)
        return state.SkipWithError("/auth/me failed");
      me.push_back(ms_since(t));
    }
    double total = ms_since(start);
    for (auto& t : logins) t.join();
    auto s = spread(me);
    char line[256];
    if (with_logins)
      std::snprintf(line, sizeof line,
                    "/auth/me p50 %6.2f ms  p99 %6.2f ms over %zu calls; %d/%d logins in %.0f ms",
                    s.p50, s.p99, s.n, ok.load(), kLogins, total);
    else
      std::snprintf(line, sizeof line, "/auth/me p50 %6.2f ms  p99 %6.2f ms over %zu calls", s.p50,
                    s.p99, s.n);
    g_lines[with_logins ? "a: 200 logins meanwhile" : "b: alone"] = line;
  }
}

// ---- idle WebSockets ----

void BM_IdleSockets(benchmark::State& state, int idle) {
  tavrel::testing::TempDir media;
  tavrel::testing::Tavrel server(media.path(), {}, bin("tavrel").string());
  if (!server.ready()) return state.SkipWithError("tavrel did not start");
  for (auto _ : state) {
    std::vector<std::unique_ptr<WsClient>> sleepers;
    for (int i = 0; i < idle; ++i) {
      sleepers.push_back(std::make_unique<WsClient>(server.port(), "/ws"));
      if (!sleepers.back()->ok())
        return state.SkipWithError(("idle socket " + std::to_string(i) + " refused").c_str());
    }
    WsClient reader(server.port(), "/ws");
    if (!reader.ok()) return state.SkipWithError("the working subscriber was refused");
    // Nothing is posted yet, so a new subscriber gets nothing: no read here (a blocking read
    // ignores the socket's time-out and would wait for ever).
    std::vector<double> delivery, status;
    for (int i = 0; i < 100; ++i) {
      auto t = Clock::now();
      std::string body = R"({"provider":{"name":"bench"},"seq":)" + std::to_string(i) +
                         R"(,"auth":{"token":")" + tavrel::testing::kFixtureToken + "\"}}";
      if (http_request(server.port(), http::verb::post, "/gsi", body).status != 200)
        return state.SkipWithError("post refused");
      if (!reader.read()) return state.SkipWithError("the working subscriber got nothing");
      delivery.push_back(ms_since(t));
      t = Clock::now();
      if (get(server.port(), "/status").status != 200) return state.SkipWithError("/status failed");
      status.push_back(ms_since(t));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto d = spread(delivery), s = spread(status);
    char line[256];
    std::snprintf(line, sizeof line,
                  "post to delivery p50 %5.2f ms  p99 %5.2f ms; /status p50 %5.2f ms  p99 %5.2f ms",
                  d.p50, d.p99, s.p50, s.p99);
    g_lines[idle ? "c: 1,000 idle WebSockets" : "d: no idle WebSockets"] = line;
  }
}

BENCHMARK_CAPTURE(BM_SignIns, logins_meanwhile, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SignIns, alone, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_IdleSockets, idle_1000, kIdleSockets)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_IdleSockets, no_idle, 0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a refused client's write reports an error instead
  // 1,000 client sockets in this process too.
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
  for (const char* name : {"mokrel_account", "tavrel"})
    if (!std::filesystem::exists(bin(name))) {
      std::fprintf(stderr, "servers_bench: %s is not built (%s)\n", name, bin(name).c_str());
      return 1;
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n");
  for (auto& [name, line] : g_lines)
    std::printf("%-28s %s\n", name.substr(3).c_str(), line.c_str());
  std::printf("goal: /auth/me p99 under 50 ms while 200 logins run\n");
  return 0;
}
