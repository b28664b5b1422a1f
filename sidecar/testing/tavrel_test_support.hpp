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

#include "fixtures.hpp"
#include "test_support.hpp"
#include "platform/process.hpp"
#include "serverkit/test_client.hpp"
#include "serverkit/test_process.hpp"

namespace tavrel::testing {

using namespace serverkit::testing;
using mokrel::testing::TempDir;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The token in the recorded game posts.
inline constexpr const char* kFixtureToken = "CCWJu64ZV3JHDT8hZc";

using mokrel::testing::build_dir;
using mokrel::testing::fixture;
using mokrel::testing::read_fixture;

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::filesystem::path> gsi_fixtures() {
  std::vector<std::filesystem::path> out;
  for (auto& e : std::filesystem::directory_iterator(fixture("gsi")))
    if (e.path().extension() == ".json") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A program folder of this test process's own, laid out as the build's (bin/tavrel,
// lib/libplovik.so, share/mokrel/plovik.offsets, each linked to the build's file or copied):
// the reader's offsets file belongs to the program folder, so the sidecars of test programs
// running at once must not share one.
inline const std::filesystem::path& test_installation() {
  namespace fs = std::filesystem;
  static const mokrel::testing::TempDir dir;
  static const bool laid_out = [] {
    fs::path bin = build_dir("MOKREL_BIN_DIR"), lib = bin.parent_path() / "lib";
    const std::pair<fs::path, fs::path> files[] = {
        {bin / "tavrel", "bin/tavrel"},
        {lib / "libplovik.so", "lib/libplovik.so"},
        {bin.parent_path() / "share" / "mokrel" / "plovik.offsets", "share/mokrel/plovik.offsets"}};
    for (const auto& [from, rel] : files) {
      std::error_code ec;
      if (!fs::exists(from, ec)) continue;
      fs::create_directories((dir.path() / rel).parent_path(), ec);
      fs::create_hard_link(from, dir.path() / rel, ec);
      if (ec) fs::copy_file(from, dir.path() / rel, ec);
    }
    return true;
  }();
  (void)laid_out;
  return dir.path();
}

inline std::filesystem::path tavrel_binary() { return test_installation() / "bin" / "tavrel"; }

// The running program, killed at the end of the test.
class Tavrel {
 public:
  // `program` and `args` start another server that prints the same two lines (the
  // benchmark's baseline).
  explicit Tavrel(const std::filesystem::path& media_dir,
                  std::vector<std::pair<std::string, std::string>> extra_env = {},
                  std::string program = tavrel_binary().string(),
                  std::vector<std::string> args = {}) {
    mokrel::platform::SpawnOptions o;
    o.program = std::move(program);
    o.args = std::move(args);
    o.env = {{"MOKREL_MEDIA_DIR", media_dir.string()},
             {"MOKREL_DB_PATH", (media_dir / "mokrel.db").string()},
             {"MOKREL_SETTINGS_PATH", (media_dir / "settings.json").string()},
             {"MOKREL_GSI_TOKEN", kFixtureToken},
             {"TAVREL_PORT", "0"},
             {"TAVREL_HARVESTER_PORT", "0"}};
    for (auto& kv : extra_env) o.env.push_back(kv);
    process_ = std::make_unique<ServerProcess>(std::move(o));
    std::smatch m;
    static const std::regex ports(R"(127\.0\.0\.1:(\d+), harvester on 127\.0\.0\.1:(\d+))");
    if (std::regex_search(process_->output(), m, ports)) {
      port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
      harvester_port_ = static_cast<std::uint16_t>(std::stoi(m[2]));
    }
  }

  bool ready() const { return port_ != 0 && process_->ready(); }
  std::uint16_t port() const { return port_; }
  std::uint16_t harvester_port() const { return harvester_port_; }
  pid_t pid() const { return process_->pid(); }
  std::optional<mokrel::platform::ExitStatus> ended() { return process_->ended(); }
  const std::string& output() const { return process_->output(); }

  // Resident memory of the process in KiB.
  long rss_kib() const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
  }

 private:
  std::unique_ptr<ServerProcess> process_;
  std::uint16_t port_ = 0, harvester_port_ = 0;
};

}  // namespace tavrel::testing
