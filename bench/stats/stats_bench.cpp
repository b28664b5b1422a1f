// The heat reply of a finished map of 30 rounds × 10 players sampled at 2 Hz (about 40,000
// positions, with kills and grenade paths), in one run:
// - over HTTP from the running tavrel: GET /stats/maps/<id>/heat on a kept-alive connection,
//   the whole body read; the first request after start (nothing kept yet) and the later ones;
// - the peer: the same bytes as a static file from the same server (/hud/<slug>/), what
//   sending that many bytes costs at least;
// - in process: our writer of the reply beside building it with the JSON library and dumping.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/atomic_file.hpp"
#include "stats/stats_figures.hpp"
#include "stats/stats_model.hpp"
#include "testing/tavrel_test_support.hpp"

namespace {

using namespace tavrel::testing;
using tavrel::Json;
using Clock = std::chrono::steady_clock;

// These numbers fix the load: 70 seconds at two samples a second give 140 samples, so 30 rounds ×
// 10 players × 140 make 42,000 positions. synthetic_map splits the teams at index 5 and names
// throwers up to index 5, so a smaller kPlayers breaks it.
constexpr int kRounds = 30, kPlayers = 10;
constexpr double kRoundSeconds = 70;
// The id serves as the record's own id, as the name of the stored JSON file and as part of the
// request address, so the three stay in step through this one constant.
const char* const kMapId = "bench-30";

// Builds the record from a fixed seed, so each call in a run gives the same map: what the server
// stores and what the in-process benchmarks write can be compared directly.
tavrel::MapRecord synthetic_map() {
  std::mt19937 rng(20);
  std::uniform_int_distribution<int> step(-30, 30), coin(0, 99);
  tavrel::MapRecord m;
  m.id = kMapId;
  m.map = "mirage";
  m.game_map = "de_mirage";
  m.status = "final";
  m.live = false;
  m.dll = true;
  m.teams = {{"a", "Nordlys", "NRD", "#5d79ae", ""}, {"b", "Ravenhold", "RVN", "#de9b35", ""}};
  std::vector<std::string> sids;
  for (int i = 0; i < kPlayers; ++i) {
    sids.push_back(std::to_string(76561198000000000ull + std::uint64_t(i) * 7919));
    m.players[sids.back()] = {"player" + std::to_string(i), i < 5 ? "a" : "b", i < 5 ? "a" : "b",
                              "", false};
  }
  for (int n = 1; n <= kRounds; ++n) {
    tavrel::RoundRecord r;
    r.n = n;
    r.live = false;
    // Side 3 wins rounds 3, 6, 9 and so on, 10 of the 30, and side 2 the other 20.
    r.winner = n % 3 ? 2 : 3;
    r.t0 = n * 100.0;
    for (int i = 0; i < kPlayers; ++i) {
      bool first_half = n <= 12;
      auto& rp = r.players[sids[i]];
      // The sides swap after round 12. Player 0 is on side 3 in round 1 (true == true) and on side
      // 2 in round 13 (true == false); player 7 goes the other way.
      rp.side = (i < 5) == first_half ? 3 : 2;
      rp.k = coin(rng) % 3, rp.d = coin(rng) % 2, rp.dmg = coin(rng) * 2;
      int x = -1500 + 300 * i, y = -800 + 120 * i, z = -160;
      auto& pos = r.pos[sids[i]];
      for (int s = 0; s < int(kRoundSeconds * 2); ++s) {
        x += step(rng), y += step(rng);
        // Four numbers per sample in one flat list: time, x, y, z. The time moves by 5 per half
        // second, so it counts tenths of a second and ends at 695. x and y wander from sample to
        // sample, while z only jitters by up to 3 around its start.
        pos.insert(pos.end(), {s * 5, x, y, z + step(rng) / 10});
      }
    }
    // Killer k and victim (k + 5) % 10 are always on opposite teams: player 2 kills player 7, and
    // player 5 kills player 0. The last kill is at 460, inside the sampled time.
    for (int k = 0; k < 7; ++k)
      r.kills.push_back({sids[k % kPlayers], sids[(k + 5) % kPlayers], 100 + 60 * k,
                         std::vector<int>{-400 + k * 10, -1200, -160},
                         std::vector<int>{-420, -1180 + k, -160}, "ak47", k % 2 == 0});
    for (int g = 0; g < 6; ++g) {
      tavrel::HeatNade nade{sids[g],
                            g % 4 == 0   ? "smoke"
                            : g % 4 == 1 ? "flash"
                            : g % 4 == 2 ? "he"
                                         : "molly",
                            50 + g * 30,
                            {}};
      // A path is flat too, but with three numbers a point, so 20 points make 60 numbers.
      for (int p = 0; p < 20; ++p)
        nade.path.insert(nade.path.end(), {-300 - p * 40, -1500 + p * 25, -100 - p});
      r.nades.push_back(std::move(nade));
    }
    m.rounds.push_back(std::move(r));
  }
  return m;
}

// Counts samples rather than numbers: each one takes four entries of the flat list, so a player's
// 560 entries in a round are 140 positions.
std::size_t positions(const tavrel::MapRecord& m) {
  std::size_t n = 0;
  for (const auto& r : m.rounds)
    for (const auto& [sid, v] : r.pos) n += v.size() / 4;
  return n;
}

// The same reply built member by member with the JSON library.
std::string library_reply(const tavrel::MapRecord& m) {
  Json rounds = Json::array();
  for (const auto& r : m.rounds) {
    Json sides = Json::object(), pos = Json::object(), kills = Json::array(), nades = Json::array();
    for (const auto& [sid, rp] : r.players) sides[sid] = rp.side;
    for (const auto& [sid, v] : r.pos) pos[sid] = v;
    // Both positions are dereferenced unchecked, which relies on synthetic_map giving every kill a
    // killer and a victim position.
    for (const auto& k : r.kills)
      kills.push_back({k.killer, k.victim, k.t, *k.killer_pos, *k.victim_pos, k.weapon, k.hs});
    for (const auto& n : r.nades) nades.push_back({n.thrower, n.kind, n.t, n.path});
    rounds.push_back({{"n", r.n},
                      {"live", r.live},
                      {"winner", r.winner},
                      {"sides", sides},
                      {"heat", {{"pos", pos}, {"kills", kills}, {"nades", nades}}}});
  }
  return Json{{"rounds", rounds}}.dump();
}

struct Server {
  // Declared before the server so that it is destroyed after it: the folder outlives the process
  // that works in it.
  TempDir dir;
  std::unique_ptr<Tavrel> tavrel;
  std::size_t body_size = 0;
  double first_ms = 0;
  Server() {
    auto m = synthetic_map();
    std::filesystem::create_directories(dir.path() / "tavrel" / "stats");
    // The stream is a temporary, closed at the end of this statement, so the whole record is on
    // disk before the server starts below.
    std::ofstream(dir.path() / "tavrel" / "stats" / (std::string(kMapId) + ".json"))
        << tavrel::map_to_json(m).dump();
    std::string reply;
    {
      std::vector<std::string> parts;
      for (const auto& r : m.rounds) parts.push_back(tavrel::heat_round_json(r));
      // The pointers are gathered only once all the parts are in place; taken while `parts` still
      // grew, they would dangle as soon as the vector moved its strings.
      std::vector<const std::string*> ptrs;
      for (const auto& p : parts) ptrs.push_back(&p);
      reply = tavrel::heat_reply(ptrs);
    }
    std::filesystem::create_directories(dir.path() / "huds" / "bench");
    // The very bytes our writer produces, so the static file request sends the same body as the
    // heat request.
    std::ofstream(dir.path() / "huds" / "bench" / "heat.json") << reply;
    // A folder already named in the environment wins over the built-in one.
    if (!std::getenv("MOKREL_BIN_DIR")) setenv("MOKREL_BIN_DIR", STATS_BENCH_BIN_DIR, 0);
    tavrel = std::make_unique<Tavrel>(dir.path());
    std::printf("heat: %zu positions over %d rounds × %d players, reply %zu bytes\n", positions(m),
                kRounds, kPlayers, reply.size());
  }
};
// Built on the first call and then shared by all the HTTP benchmarks. They call it before their
// timed loops, so writing the files and starting the server is not measured.
Server& server() {
  static Server s;
  return s;
}

// Requests on one kept-alive connection, as the page's fetch makes them.
class Client {
 public:
  explicit Client(std::uint16_t port) : port_(port), s_(connect_tcp(ioc_, port)) {}
  // Sends one request and reads the answer to its end, returning the body's size. Any status but
  // 200 throws, so an error page is never timed as a reply.
  std::size_t get(const std::string& target) {
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    req.keep_alive(true);
    http::write(s_, req);
    http::response_parser<http::string_body> parser;
    // Raises the parser's default limit, which would refuse a very long body.
    parser.body_limit(256 * 1024 * 1024);
    http::read(s_, buf_, parser);
    if (parser.get().result_int() != 200)
      throw std::runtime_error(target + " answered " + std::to_string(parser.get().result_int()));
    return parser.get().body().size();
  }

 private:
  std::uint16_t port_;
  // Must stay above the socket: members are initialised in the order they are declared, and
  // connecting needs the context.
  asio::io_context ioc_;
  tcp::socket s_;
  // Kept between requests, because a read may take in more than one message's bytes and the rest
  // belongs to the next.
  beast::flat_buffer buf_;
};

// Times `target` over one connection opened before the loop, so connecting is left out of every
// iteration.
void over_http(benchmark::State& state, const std::string& target) {
  Server& srv = server();
  if (!srv.tavrel->ready()) {
    state.SkipWithError("tavrel did not start");
    return;
  }
  Client c(srv.tavrel->port());
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    bytes = c.get(target);
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    // Manual time is given in seconds; the list beside it keeps milliseconds for the counters.
    state.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000);
  }
  std::sort(ms.begin(), ms.end());
  // Needs at least one iteration. With 200 sorted times the median is index 100 and p99 is index
  // 198, the second slowest.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["bytes"] = double(bytes);
}

void BM_HeatFirstRequest(benchmark::State& state) {
  // Once per run: a fresh server, nothing of the stored map's reply kept yet.
  Server& srv = server();
  for (auto _ : state) {
    Client c(srv.tavrel->port());
    auto t0 = Clock::now();
    c.get(std::string("/stats/maps/") + kMapId + "/heat");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}
// Has to be registered before the other heat request: benchmarks run in this order on one shared
// server, and a second iteration would also find the reply already asked for.
BENCHMARK(BM_HeatFirstRequest)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HeatRequest(benchmark::State& state) {
  over_http(state, std::string("/stats/maps/") + kMapId + "/heat");
}
BENCHMARK(BM_HeatRequest)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// The heat request's time above this one is what the server spends on the reply beyond sending it.
void BM_SameBytesAsAStaticFile(benchmark::State& state) {
  over_http(state, "/hud/bench/heat.json");
}
BENCHMARK(BM_SameBytesAsAStaticFile)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MapFiguresRequest(benchmark::State& state) {
  over_http(state, std::string("/stats/maps/") + kMapId);
}
BENCHMARK(BM_MapFiguresRequest)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// Goes through the same steps as the server's setup, a string per round and then the joined reply,
// with the map built outside the timing.
void BM_HeatReplyOurWriter(benchmark::State& state) {
  auto m = synthetic_map();
  for (auto _ : state) {
    std::vector<std::string> parts;
    for (const auto& r : m.rounds) parts.push_back(tavrel::heat_round_json(r));
    std::vector<const std::string*> ptrs;
    for (const auto& p : parts) ptrs.push_back(&p);
    benchmark::DoNotOptimize(tavrel::heat_reply(ptrs));
  }
}
BENCHMARK(BM_HeatReplyOurWriter)->Unit(benchmark::kMillisecond);

void BM_HeatReplyJsonLibrary(benchmark::State& state) {
  auto m = synthetic_map();
  for (auto _ : state) benchmark::DoNotOptimize(library_reply(m));
}
BENCHMARK(BM_HeatReplyJsonLibrary)->Unit(benchmark::kMillisecond);

// What the sidecar's one thread spends each time a round of the map is decided: the whole
// record written again (temporary file, sync, rename).
void BM_StoreTheMapAsARoundEnds(benchmark::State& state) {
  auto m = synthetic_map();
  TempDir dir;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Turning the record into text is inside the timing, as it is part of each store.
    std::string text = tavrel::map_to_text(m);
    bytes = text.size();
    if (!mokrel::platform::write_file_atomic(dir.path() / "map.json", text, 0600))
      state.SkipWithError("the map could not be written");
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_StoreTheMapAsARoundEnds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
