// gamefeed: replays recorded traffic against a running sidecar on 127.0.0.1.
//
//   gamefeed [--port N] [--harvester-port N] [--gsi DIR|FILE]... [--mirv FILE]
//            [--harvester FILE] [--interval-ms N] [--loop]
//
// --gsi posts every *.json of a folder (in name order) or one file to /gsi, byte for byte.
// --mirv sends each line of a file as one message on /mirv?name=mokrel.
// --harvester sends the lines of a file to the memory-reader port, a hello first when the
// file has none. The three feeds go out interleaved, one item of each per interval.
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

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

struct Options {
  unsigned port = 9940;
  unsigned harvester_port = 9941;
  std::vector<fs::path> gsi;
  std::optional<fs::path> mirv, harvester;
  unsigned interval_ms = 500;
  bool loop = false;
};

void usage() {
  std::fprintf(stderr,
               "usage: gamefeed [--port N] [--harvester-port N] [--gsi DIR|FILE]... [--mirv FILE]\n"
               "                [--harvester FILE] [--interval-ms N] [--loop]\n");
}

bool parse_uint(const char* s, unsigned max, unsigned& out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 10);
  if (!*s || *end || v > max) return false;
  out = static_cast<unsigned>(v);
  return true;
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--loop") {
      o.loop = true;
    } else if ((a == "--port" || a == "--harvester-port" || a == "--interval-ms") && (v = value())) {
      unsigned* dst = a == "--port" ? &o.port : a == "--harvester-port" ? &o.harvester_port : &o.interval_ms;
      if (!parse_uint(v, a == "--interval-ms" ? 3600000u : 65535u, *dst)) return std::nullopt;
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

}  // namespace

int main(int argc, char** argv) {
  auto opts = parse_args(argc, argv);
  if (!opts) {
    usage();
    return 2;
  }
  auto bodies = gsi_bodies(opts->gsi);
  auto mirv_lines = opts->mirv ? read_lines(*opts->mirv) : std::vector<std::string>{};
  auto harvester_lines = opts->harvester ? read_lines(*opts->harvester) : std::vector<std::string>{};
  if (bodies.empty() && mirv_lines.empty() && harvester_lines.empty()) {
    std::fprintf(stderr, "gamefeed: nothing to send\n");
    usage();
    return 2;
  }
  if (!harvester_lines.empty() && harvester_lines.front().find("\"hello\"") == std::string::npos)
    harvester_lines.insert(harvester_lines.begin(),
                           R"({"hello":1,"version":1,"gameBuild":0,"offsetsBuild":0,"missing":""})");

  try {
    asio::io_context ioc;
    tcp::socket gsi(ioc);
    beast::flat_buffer gsi_buf;
    if (!bodies.empty()) {
      gsi.connect(loopback(opts->port));
      gsi.set_option(tcp::no_delay(true));
    }
    std::unique_ptr<websocket::stream<tcp::socket>> mirv;
    if (!mirv_lines.empty()) {
      mirv = std::make_unique<websocket::stream<tcp::socket>>(ioc);
      mirv->next_layer().connect(loopback(opts->port));
      mirv->handshake("127.0.0.1:" + std::to_string(opts->port), "/mirv?name=mokrel");
      mirv->text(true);
    }
    tcp::socket harvester(ioc);
    if (!harvester_lines.empty()) {
      harvester.connect(loopback(opts->harvester_port));
      harvester.set_option(tcp::no_delay(true));
    }

    std::size_t steps = std::max({bodies.size(), mirv_lines.size(), harvester_lines.size()});
    std::size_t posts = 0, refused = 0;
    do {
      for (std::size_t i = 0; i < steps; ++i) {
        if (i < bodies.size()) {
          http::request<http::string_body> req{http::verb::post, "/gsi", 11};
          req.set(http::field::host, "127.0.0.1:" + std::to_string(opts->port));
          req.set(http::field::content_type, "application/json");
          req.set(http::field::user_agent, "Valve/Steam HTTP Client 1.0 (730)");
          req.body() = bodies[i];
          req.prepare_payload();
          http::write(gsi, req);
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
        if (i < harvester_lines.size()) asio::write(harvester, asio::buffer(harvester_lines[i] + "\n"));
        if (opts->interval_ms) std::this_thread::sleep_for(std::chrono::milliseconds(opts->interval_ms));
      }
    } while (opts->loop);
    if (mirv) mirv->close(websocket::close_code::normal);
    std::printf("gamefeed: %zu posts (%zu refused), %zu mirv messages, %zu harvester lines\n", posts, refused,
                mirv_lines.size(), harvester_lines.size());
    return refused ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gamefeed: %s\n", e.what());
    return 1;
  }
}
