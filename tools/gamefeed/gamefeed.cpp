// gamefeed: game traffic against a running sidecar on 127.0.0.1.
//
//   gamefeed --match [--rounds N] [--speed X] [--loop] [--port N] [--harvester-port N] [--token T]
//   gamefeed --match [--rounds N] --out DIR [--forward ao2,stats]
//   gamefeed [--port N] [--harvester-port N] [--gsi DIR|FILE]... [--mirv FILE]
//            [--harvester FILE] [--interval-ms N] [--loop]
//
// --match plays the synthetic match on mirage on all three channels at once: game-state
// posts to /gsi, our mirv script's messages on /mirv?name=mokrel (following the switches
// the sidecar sends it, and the spectate commands it runs: the posts then show the player the
// camera was sent to) and the memory reader's lines to the harvester port. --speed 1 is
// real time (a frame every 93.75 ms), 0 as fast as the sidecar answers. --rounds N (1 to 30)
// plays N rounds, the sides changed after twelve, and ends the match. A channel whose
// connection fails is connected again a second later, so a restarted sidecar is fed again.
// --out writes the three channels to files instead (gsi/NNNNNN.json, mirv.jsonl,
// harvester.jsonl, and script-steps.jsonl: what the game hands the mirv script, frame by
// frame), as if the sidecar had sent the switches named by --forward.
//
// Without --match it replays recorded traffic: --gsi posts every *.json of a folder (in name
// order) or one file, byte for byte; --mirv sends each line of a file as one message;
// --harvester sends the lines of a file, a hello first when the file has none. The three go
// out interleaved, one item of each per interval.
//
// Before it connects to the harvester port it has the sidecar prepare the memory reader, as
// the program does before a launch, and opens with the secret of the offsets file placed
// beside the library, as the reader does.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channels.hpp"
#include "base/plovik_offsets.hpp"
#include "serverkit/http_checks.hpp"
#include "match.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  unsigned port = 9940;
  unsigned harvester_port = 9941;
  std::vector<fs::path> gsi;
  std::optional<fs::path> mirv, harvester, out;
  unsigned interval_ms = 500;
  bool loop = false;
  bool match = false;
  double speed = 1.0;
  int rounds = 0;  // 0: the scripted three, no end
  std::string token;
  std::vector<std::string> forward;
};

void usage() {
  std::fprintf(stderr,
               "usage: gamefeed --match [--rounds N] [--speed X] [--loop] [--port N] "
               "[--harvester-port N] [--token T]\n"
               "       gamefeed --match [--rounds N] --out DIR [--forward ao2,stats]\n"
               "       gamefeed [--port N] [--harvester-port N] [--gsi DIR|FILE]... [--mirv FILE]\n"
               "                [--harvester FILE] [--interval-ms N] [--loop]\n");
}

bool parse_uint(const char* s, unsigned max, unsigned& out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 10);
  if (!*s || *end || v > max) return false;
  out = static_cast<unsigned>(v);
  return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string part;
  while (std::getline(ss, part, sep))
    if (!part.empty()) out.push_back(part);
  return out;
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  const char* env_token = std::getenv("MOKREL_GSI_TOKEN");
  o.token = env_token && *env_token ? env_token : MOKREL_GSI_TOKEN_DEFAULT;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--loop") {
      o.loop = true;
    } else if (a == "--match") {
      o.match = true;
    } else if ((a == "--port" || a == "--harvester-port" || a == "--interval-ms") &&
               (v = value())) {
      unsigned* dst = a == "--port"             ? &o.port
                      : a == "--harvester-port" ? &o.harvester_port
                                                : &o.interval_ms;
      if (!parse_uint(v, a == "--interval-ms" ? 3600000u : 65535u, *dst)) return std::nullopt;
    } else if (a == "--speed" && (v = value())) {
      char* end = nullptr;
      o.speed = std::strtod(v, &end);
      if (!*v || *end || !(o.speed >= 0) || o.speed > 1000) return std::nullopt;
    } else if (a == "--rounds" && (v = value())) {
      unsigned n = 0;
      if (!parse_uint(v, gamefeed::kMaxRounds, n) || n == 0) return std::nullopt;
      o.rounds = int(n);
    } else if (a == "--token" && (v = value())) {
      o.token = v;
    } else if (a == "--forward" && (v = value())) {
      o.forward = split(v, ',');
      for (const auto& f : o.forward)
        if (f != "ao2" && f != "stats") return std::nullopt;
    } else if (a == "--out" && (v = value())) {
      o.out = v;
    } else if (a == "--gsi" && (v = value())) {
      o.gsi.emplace_back(v);
    } else if (a == "--mirv" && (v = value())) {
      o.mirv = v;
    } else if (a == "--harvester" && (v = value())) {
      o.harvester = v;
    } else {
      return std::nullopt;
    }
  }
  if (o.out && !o.match) return std::nullopt;
  return o;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::vector<std::string> gsi_bodies(const std::vector<fs::path>& sources) {
  std::vector<std::string> out;
  for (const auto& src : sources) {
    std::vector<fs::path> files;
    if (fs::is_directory(src)) {
      for (auto& e : fs::directory_iterator(src))
        if (e.path().extension() == ".json") files.push_back(e.path());
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(src);
    }
    for (auto& f : files) out.push_back(read_bytes(f));
  }
  return out;
}

tcp::endpoint loopback(unsigned port) {
  return tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
}

http::request<http::string_body> gsi_request(unsigned port, std::string body) {
  http::request<http::string_body> req{http::verb::post, "/gsi", 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::content_type, "application/json");
  req.set(http::field::user_agent, "Valve/Steam HTTP Client 1.0 (730)");
  req.body() = std::move(body);
  req.prepare_payload();
  return req;
}

// The line the memory reader opens a connection with: the sidecar prepares the reader (the
// program's call) and its offsets file then holds this run's secret. Empty when the sidecar
// cannot prepare it.
std::string reader_secret_line(unsigned port) {
  try {
    asio::io_context ioc;
    tcp::socket s(ioc);
    s.connect(loopback(port));
    http::request<http::string_body> req{http::verb::post, "/ao2/prepare", 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.set(http::field::origin, std::string(serverkit::kAppOrigin));
    req.prepare_payload();
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    if (res.result() != http::status::ok) return "";
    auto reply = gamefeed::OJson::parse(res.body(), nullptr, false);
    if (!reply.is_object() || !reply["dllPath"].is_string()) return "";
    fs::path offsets =
        fs::path(reply["dllPath"].get<std::string>()).parent_path() / "plovik.offsets";
    plovik::Offsets parsed;
    plovik::parse_offsets(read_bytes(offsets), parsed);
    if (parsed.secret.empty()) return "";
    return R"({"secret":")" + parsed.secret + "\"}\n";
  } catch (const std::exception&) {
    return "";
  }
}

std::string switch_message(const std::string& name) {
  return R"({"eventName":")" + name + R"(","values":[true]})";
}

// What the game hands the mirv script in one frame: its entities and time, then its events.
std::string script_step(const gamefeed::Frame& f) {
  gamefeed::OJson ents = gamefeed::OJson::array();
  for (const auto& p : f.state.players)
    ents.push_back({{"i", p.slot},
                    {"steamId", std::to_string(p.steam_id)},
                    {"name", p.name},
                    {"team", gamefeed::side_team_number(p.team)},
                    {"health", p.health},
                    {"origin", {p.pos.x, p.pos.y, p.pos.z}}});
  ents.push_back({{"i", gamefeed::kObserverSlot},
                  {"steamId", std::to_string(gamefeed::kObserverSteamId)},
                  {"name", gamefeed::kObserverName},
                  {"team", 1},
                  {"health", 0},
                  {"origin", {0, 0, 0}}});
  gamefeed::OJson events = gamefeed::OJson::array();
  for (const auto& e : f.events)
    events.push_back({{"id", e.id}, {"name", e.name}, {"data", e.data}});
  gamefeed::OJson step{{"time", f.cur_time}, {"entities", ents}, {"events", events}};
  return step.dump();
}

int write_match(const Options& o) {
  auto frames = gamefeed::synthetic_match(o.rounds);
  std::error_code ec;
  fs::create_directories(*o.out / "gsi", ec);
  if (ec) {
    std::fprintf(stderr, "gamefeed: %s: %s\n", o.out->c_str(), ec.message().c_str());
    return 1;
  }
  std::ofstream mirv(*o.out / "mirv.jsonl", std::ios::binary),
      harvester(*o.out / "harvester.jsonl", std::ios::binary),
      steps(*o.out / "script-steps.jsonl", std::ios::binary);
  gamefeed::MirvScript script;
  for (const auto& f : o.forward) script.receive(switch_message(f));
  gamefeed::MemoryReader reader;
  harvester << reader.hello();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.json", i + 1);
    std::ofstream(*o.out / "gsi" / name, std::ios::binary)
        << gamefeed::gsi_body(frames[i], i ? &frames[i - 1] : nullptr, o.token);
    for (const auto& m : script.frame(frames[i])) mirv << m << '\n';
    for (const auto& l : reader.frame(frames[i])) harvester << l;
    steps << script_step(frames[i]) << '\n';
  }
  if (!mirv || !harvester || !steps) {
    std::fprintf(stderr, "gamefeed: writing %s failed\n", o.out->c_str());
    return 1;
  }
  std::printf("gamefeed: %zu frames written to %s\n", frames.size(), o.out->c_str());
  return 0;
}

// One connection of the live feed, connected again a second after it failed.
struct Link {
  std::optional<Clock::time_point> failed_at;
  bool due() const { return !failed_at || Clock::now() - *failed_at >= std::chrono::seconds(1); }
};

class LiveFeed {
 public:
  explicit LiveFeed(const Options& o) : o_(o), gsi_(ioc_), harvester_(ioc_) {}

  int run() {
    auto frames = gamefeed::synthetic_match(o_.rounds);
    auto frame_time =
        std::chrono::duration<double>(double(gamefeed::kTicksPerFrame) / gamefeed::kTickRate);
    auto next = Clock::now();
    do {
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const gamefeed::Frame* prev = i ? &frames[i - 1] : (loops_ ? &frames.back() : nullptr);
        // The camera is where the latest spectate command put it.
        gamefeed::Frame shown = frames[i];
        if (watched_) gamefeed::spectate_account(shown.state, *watched_);
        post(shown, posted_ ? &*posted_ : prev);
        posted_ = std::move(shown);
        mirv(frames[i]);
        if (script_ && script_->spectated_account()) watched_ = script_->spectated_account();
        memory_reader(frames[i]);
        if (o_.speed > 0) {
          next += std::chrono::duration_cast<Clock::duration>(frame_time / o_.speed);
          std::this_thread::sleep_until(next);
        }
      }
      ++loops_;
    } while (o_.loop);
    drop_mirv();
    std::printf(
        "gamefeed: %zu posts (%zu refused, %zu not delivered), %zu mirv messages, %zu harvester "
        "lines\n",
        posts_, refused_, undelivered_, mirv_sent_, lines_sent_);
    return refused_ ? 1 : 0;
  }

 private:
  const Options& o_;
  asio::io_context ioc_;
  tcp::socket gsi_;
  beast::flat_buffer gsi_buf_;
  bool gsi_open_ = false;
  Link gsi_link_, mirv_link_, harvester_link_;
  std::unique_ptr<websocket::stream<tcp::socket>> ws_;
  beast::flat_buffer ws_in_;
  unsigned ws_generation_ = 0;
  bool ws_failed_ = false;
  std::unique_ptr<gamefeed::MirvScript> script_;
  std::optional<std::uint32_t> watched_;   // the account the game's camera was sent to
  std::optional<gamefeed::Frame> posted_;  // the frame as the latest post showed it
  tcp::socket harvester_;
  bool harvester_open_ = false;
  std::unique_ptr<gamefeed::MemoryReader> reader_;
  std::size_t posts_ = 0, refused_ = 0, undelivered_ = 0, mirv_sent_ = 0, lines_sent_ = 0,
              loops_ = 0;

  void post(const gamefeed::Frame& f, const gamefeed::Frame* prev) {
    std::string body = gamefeed::gsi_body(f, prev, o_.token);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (!gsi_open_) {
          if (!gsi_link_.due()) break;
          beast::error_code ec;
          gsi_.close(ec);
          gsi_ = tcp::socket(ioc_);
          gsi_.connect(loopback(o_.port));
          gsi_.set_option(tcp::no_delay(true));
          gsi_open_ = true;
          gsi_link_.failed_at.reset();
        }
        http::write(gsi_, gsi_request(o_.port, body));
        http::response<http::string_body> res;
        http::read(gsi_, gsi_buf_, res);
        ++posts_;
        if (res.result_int() != 200) {
          ++refused_;
          std::fprintf(stderr, "gamefeed: post answered %d %s\n", res.result_int(),
                       res.body().c_str());
        }
        if (!res.keep_alive()) gsi_open_ = false;
        return;
      } catch (const std::exception&) {
        // A kept-alive connection the sidecar closed is tried once more on a fresh one.
        bool was_open = gsi_open_;
        gsi_open_ = false;
        gsi_buf_.clear();
        if (!was_open || attempt == 1) gsi_link_.failed_at = Clock::now();
        if (!was_open) break;
      }
    }
    ++undelivered_;
  }

  void mirv(const gamefeed::Frame& f) {
    try {
      if (!ws_) {
        if (!mirv_link_.due()) return;
        auto ws = std::make_unique<websocket::stream<tcp::socket>>(ioc_);
        ws->next_layer().connect(loopback(o_.port));
        ws->handshake("127.0.0.1:" + std::to_string(o_.port), "/mirv?name=mokrel");
        ws->text(true);
        ws_ = std::move(ws);
        script_ = std::make_unique<gamefeed::MirvScript>();  // a new connection starts with nothing
                                                             // switched on
        mirv_link_.failed_at.reset();
        ws_failed_ = false;
        read_mirv(++ws_generation_);
      }
      // The sidecar's messages that have arrived are handled at the frame start, as the
      // script does. They are read as they come: the handshake may already have taken the
      // first ones off the socket.
      ioc_.restart();
      ioc_.poll();
      if (ws_failed_) throw std::runtime_error("mirv connection lost");
      for (const auto& m : script_->frame(f)) {
        ws_->write(asio::buffer(m));
        ++mirv_sent_;
      }
    } catch (const std::exception&) {
      drop_mirv();
      mirv_link_.failed_at = Clock::now();
    }
  }

  void read_mirv(unsigned generation) {
    ws_->async_read(ws_in_, [this, generation](beast::error_code ec, std::size_t) {
      if (generation != ws_generation_) return;
      if (ec) {
        ws_failed_ = true;
        return;
      }
      script_->receive(beast::buffers_to_string(ws_in_.data()));
      ws_in_.consume(ws_in_.size());
      read_mirv(generation);
    });
  }

  void drop_mirv() {
    ++ws_generation_;
    if (ws_) {
      beast::error_code ec;
      ws_->next_layer().close(ec);
      ioc_.restart();
      ioc_.poll();  // lets the pending read finish before the stream goes
    }
    ws_.reset();
    ws_in_.clear();
  }

  void memory_reader(const gamefeed::Frame& f) {
    try {
      if (!harvester_open_) {
        if (!harvester_link_.due()) return;
        beast::error_code ec;
        harvester_.close(ec);
        harvester_ = tcp::socket(ioc_);
        harvester_.connect(loopback(o_.harvester_port));
        harvester_.set_option(tcp::no_delay(true));
        harvester_open_ = true;
        harvester_link_.failed_at.reset();
        reader_ = std::make_unique<gamefeed::MemoryReader>();
        asio::write(harvester_, asio::buffer(reader_secret_line(o_.port) + reader_->hello()));
      }
      while (std::size_t n = harvester_.available()) {
        std::string bytes(n, '\0');
        harvester_.read_some(asio::buffer(bytes));
        reader_->receive(bytes);
      }
      for (const auto& line : reader_->frame(f)) {
        asio::write(harvester_, asio::buffer(line));
        ++lines_sent_;
      }
    } catch (const std::exception&) {
      harvester_open_ = false;
      harvester_link_.failed_at = Clock::now();
    }
  }
};

int replay(const Options& o) {
  auto bodies = gsi_bodies(o.gsi);
  auto mirv_lines = o.mirv ? read_lines(*o.mirv) : std::vector<std::string>{};
  auto harvester_lines = o.harvester ? read_lines(*o.harvester) : std::vector<std::string>{};
  if (bodies.empty() && mirv_lines.empty() && harvester_lines.empty()) {
    std::fprintf(stderr, "gamefeed: nothing to send\n");
    usage();
    return 2;
  }
  if (!harvester_lines.empty() && harvester_lines.front().find("\"hello\"") == std::string::npos)
    harvester_lines.insert(
        harvester_lines.begin(),
        R"({"hello":1,"version":1,"gameBuild":0,"offsetsBuild":0,"missing":""})");

  asio::io_context ioc;
  tcp::socket gsi(ioc);
  beast::flat_buffer gsi_buf;
  if (!bodies.empty()) {
    gsi.connect(loopback(o.port));
    gsi.set_option(tcp::no_delay(true));
  }
  std::unique_ptr<websocket::stream<tcp::socket>> mirv;
  if (!mirv_lines.empty()) {
    mirv = std::make_unique<websocket::stream<tcp::socket>>(ioc);
    mirv->next_layer().connect(loopback(o.port));
    mirv->handshake("127.0.0.1:" + std::to_string(o.port), "/mirv?name=mokrel");
    mirv->text(true);
  }
  tcp::socket harvester(ioc);
  if (!harvester_lines.empty()) {
    harvester.connect(loopback(o.harvester_port));
    harvester.set_option(tcp::no_delay(true));
    asio::write(harvester, asio::buffer(reader_secret_line(o.port)));
  }

  std::size_t steps = std::max({bodies.size(), mirv_lines.size(), harvester_lines.size()});
  std::size_t posts = 0, refused = 0;
  do {
    for (std::size_t i = 0; i < steps; ++i) {
      if (i < bodies.size()) {
        http::write(gsi, gsi_request(o.port, bodies[i]));
        http::response<http::string_body> res;
        http::read(gsi, gsi_buf, res);
        ++posts;
        if (res.result_int() != 200) {
          ++refused;
          std::fprintf(stderr, "gamefeed: post %zu answered %d %s\n", i + 1, res.result_int(),
                       res.body().c_str());
        }
      }
      if (mirv && i < mirv_lines.size()) mirv->write(asio::buffer(mirv_lines[i]));
      if (i < harvester_lines.size())
        asio::write(harvester, asio::buffer(harvester_lines[i] + "\n"));
      if (o.interval_ms) std::this_thread::sleep_for(std::chrono::milliseconds(o.interval_ms));
    }
  } while (o.loop);
  if (mirv) mirv->close(websocket::close_code::normal);
  std::printf("gamefeed: %zu posts (%zu refused), %zu mirv messages, %zu harvester lines\n", posts,
              refused, mirv_lines.size(), harvester_lines.size());
  return refused ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto opts = parse_args(argc, argv);
  if (!opts) {
    usage();
    return 2;
  }
  try {
    if (opts->match && opts->out) return write_match(*opts);
    if (opts->match) return LiveFeed(*opts).run();
    return replay(*opts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gamefeed: %s\n", e.what());
    return 1;
  }
}
