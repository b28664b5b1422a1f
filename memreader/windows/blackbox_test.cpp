// The real plovik.dll inside a fake game process on Windows, against a loopback listener of
// our own playing the harvester.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/folders.hpp"
#include "platform/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace fs = std::filesystem;

long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A file that cannot be opened gives an empty string, which lets wait_log poll before the log
// exists.
std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Everything the test runs sits beside it: the fake game, its modules and the reader.
fs::path beside(const char* name) { return mokrel::platform::executable_dir() / name; }

// Owns one fake game process and its work folder. Destruction kills the process first and then
// removes the folder, log included.
struct FakeGame {
  FakeGame(uint16_t port, bool insecure) {
    static int serial = 0;
    // The process id keeps parallel test runs apart, and the serial keeps apart the games started
    // within one run.
    dir = fs::temp_directory_path() /
          ("plovik-blackbox-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial));
    // Clears what an earlier process with the same id may have left, so that an old log cannot
    // satisfy wait_log.
    fs::remove_all(dir);
    fs::create_directories(dir);
    mokrel::platform::SpawnOptions o;
    o.program = beside("plovik_fake_game.exe").string();
    o.args = {dir.string(), beside("plovik.dll").string(), beside("fake_modules").string(),
              std::to_string(port)};
    if (insecure) o.args.push_back("-insecure");
    auto c = mokrel::platform::spawn(o);
    // The failure is recorded without leaving the constructor; the test itself stops later, when
    // its wait for the log times out.
    if (!c) ADD_FAILURE() << c.error();
    else child = std::move(*c);
  }
  ~FakeGame() {
    (void)child.kill();
    std::error_code ec;
    // Up to 50 tries with 20 ms after each failure, so about a second of waiting. The error_code
    // overloads report failures without throwing, which matters in a destructor.
    for (int i = 0; i < 50 && fs::exists(dir, ec); ++i) {  // the log closes with the process
      fs::remove_all(dir, ec);
      if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  fs::path log_path() const { return dir / "plovik.log"; }
  bool wait_log(const std::string& text, int timeout_ms = 5000) {
    auto start = Clock::now();
    while (ms_since(start) < timeout_ms) {
      if (read_text(log_path()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  fs::path dir;
  mokrel::platform::Child child;
};

// Listens from construction on, so the reader's connection can wait in the queue until
// accept_within takes it. Tests declare it before the game: its port goes on the game's command
// line, and it outlives the process.
struct Listener {
  Listener() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one, and getsockname then tells
    // which.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    int len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(fd, 4);
  }
  ~Listener() {
    if (peer != INVALID_SOCKET) closesocket(peer);
    closesocket(fd);
  }
  bool accept_within(int timeout_ms) {
    WSAPOLLFD p{fd, POLLRDNORM, 0};
    if (WSAPoll(&p, 1, timeout_ms) <= 0) return false;
    peer = accept(fd, nullptr, nullptr);
    return peer != INVALID_SOCKET;
  }
  // Returns the first buffered line and keeps the rest for later calls: after "a\nb" arrives it
  // returns "a" and holds "b" until its line feed comes. An empty result means a time-out, a
  // closed or failed connection, or an empty line.
  std::string line(int timeout_ms = 3000) {
    auto start = Clock::now();
    for (;;) {
      size_t lf = buffered.find('\n');
      if (lf != std::string::npos) {
        std::string l = buffered.substr(0, lf);
        buffered.erase(0, lf + 1);
        return l;
      }
      // The time-out covers the whole call, so each wait gets only what earlier ones left of it.
      int left = timeout_ms - static_cast<int>(ms_since(start));
      WSAPOLLFD p{peer, POLLRDNORM, 0};
      if (left <= 0 || WSAPoll(&p, 1, left) <= 0) return "";
      char buf[65536];
      int n = recv(peer, buf, sizeof buf, 0);
      if (n <= 0) return "";
      buffered.append(buf, static_cast<size_t>(n));
    }
  }
  // Skips messages without "tk", such as the hello, and looks at 50 lines at most. A null result
  // means that no tick came; text that is not JSON makes parse throw.
  json tick() {
    for (int i = 0; i < 50; ++i) {
      std::string l = line();
      if (l.empty()) break;
      json j = json::parse(l);
      if (j.contains("tk")) return j;
    }
    return json();
  }
  SOCKET fd = INVALID_SOCKET, peer = INVALID_SOCKET;
  uint16_t port = 0;
  std::string buffered;
};

TEST(PlovikDll, StaysDormantWithoutInsecure) {
  Listener harvester;
  FakeGame game(harvester.port, false);
  ASSERT_TRUE(game.wait_log("staying dormant"));
  // The log line shows that the reader has already decided, so half a second without a connection
  // is a meaningful check.
  EXPECT_FALSE(harvester.accept_within(500));
  std::string log = read_text(game.log_path());
  EXPECT_NE(log.find(" CS2 not started with -insecure: staying dormant\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;  // that one line only
}

TEST(PlovikDll, FindsTheModulesAndStreamsToTheHarvester) {
  Listener harvester;
  FakeGame game(harvester.port, true);
  ASSERT_TRUE(game.wait_log("v1 loaded")) << read_text(game.log_path());
  EXPECT_NE(read_text(game.log_path())
                .find("v1 loaded: game build 14100, offsets build 14070, identity stride 104"),
            std::string::npos);
  ASSERT_TRUE(harvester.accept_within(3000));
  // The hello must be the first line on the connection, and it is compared as exact text, so the
  // order of its keys counts too.
  EXPECT_EQ(harvester.line(),
            R"({"hello":1,"version":1,"gameBuild":14100,"offsetsBuild":14070,"missing":""})");
  json first = harvester.tick();
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(first["p"].size(), 2u);
  // Fatal on a wrong size, because the next checks index element 0.
  ASSERT_EQ(first["o"].size(), 1u);
  EXPECT_EQ(first["o"][0]["i"], 5);
  EXPECT_EQ(first["o"][0]["tg"], 1);
  json next = harvester.tick();
  ASSERT_FALSE(next.is_null());
  // Only growth is required, so ticks may be skipped between the two messages.
  EXPECT_GT(next["tk"].get<int>(), first["tk"].get<int>());
}

}  // namespace
