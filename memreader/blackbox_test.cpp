// The real library loaded into a fake game process, against a loopback listener of our
// own playing the harvester.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string read_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Log lines without their time stamps; every stamp must have the HH:MM:SS.mmm form.
std::vector<std::string> log_lines(const std::string& path) {
  static const std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d (.*)$)");
  std::vector<std::string> lines;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, stamp)) << line;
    lines.push_back(m.size() > 1 ? m[1].str() : line);
  }
  return lines;
}

// The fake game with the real reader inside it.
struct FakeGame {
  FakeGame(uint16_t port, std::vector<std::string> extra) {
    char tmpl[] = "/tmp/plovik-blackbox-XXXXXX";
    dir = mkdtemp(tmpl);
    int in[2];
    if (pipe(in) != 0) std::abort();
    std::vector<std::string> args = {PLOVIK_FAKE_GAME, dir, PLOVIK_LIBRARY, PLOVIK_MODULES_DIR,
                                     std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      close(in[1]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    control = in[1];
  }
  ~FakeGame() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(control);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void tell(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(control, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  std::string log_path() const { return dir + "/plovik.log"; }
  // Waits until the log holds a line with `text`.
  bool wait_log(const std::string& text, int timeout_ms = 3000) {
    auto start = Clock::now();
    while (ms_since(start) < timeout_ms) {
      if (read_text(log_path()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string dir;
  pid_t pid = -1;
  int control = -1;
};

// The harvester's side: a loopback port, bound first and listening on demand.
struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (peer >= 0) close(peer);
    close(fd);
  }
  void start() { ASSERT_EQ(listen(fd, 4), 0); }
  bool accept_within(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    if (peer >= 0) close(peer);
    peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    buffered.clear();
    return peer >= 0;
  }
  void hang_up() {
    close(peer);
    peer = -1;
  }
  // The next line from the library, without its line feed; "" on time-out.
  std::string line(int timeout_ms = 2000) {
    auto start = Clock::now();
    for (;;) {
      size_t lf = buffered.find('\n');
      if (lf != std::string::npos) {
        std::string l = buffered.substr(0, lf);
        buffered.erase(0, lf + 1);
        return l;
      }
      int left = timeout_ms - static_cast<int>(ms_since(start));
      pollfd p{peer, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return "";
      char buf[65536];
      ssize_t n = recv(peer, buf, sizeof buf, 0);
      if (n <= 0) return "";
      buffered.append(buf, static_cast<size_t>(n));
    }
  }
  // The next tick message, skipping roster messages.
  json tick(int timeout_ms = 2000) {
    auto start = Clock::now();
    while (ms_since(start) < timeout_ms) {
      std::string l = line(timeout_ms);
      if (l.empty()) break;
      json j = json::parse(l);
      if (j.contains("tk")) return j;
      if (j.contains("roster")) rosters.push_back(j);
    }
    return json();
  }
  void send_text(const std::string& s) {
    ASSERT_EQ(send(peer, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // Tick distances of the next `n` tick messages.
  std::vector<int> distances(int n) {
    std::vector<int> d;
    json prev = tick();
    for (int i = 0; i < n && !prev.is_null(); ++i) {
      json next = tick();
      if (next.is_null()) break;
      d.push_back(next["tk"].get<int>() - prev["tk"].get<int>());
      prev = next;
    }
    return d;
  }
  int fd = -1, peer = -1;
  uint16_t port = 0;
  std::string buffered;
  std::vector<json> rosters;
};

int median(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

constexpr const char* kHello =
    R"({"hello":1,"version":1,"gameBuild":14100,"offsetsBuild":14070,"missing":""})";

TEST(PlovikLoaded, StaysDormantWithoutInsecure) {
  Listener harvester;
  harvester.start();
  FakeGame game(harvester.port, {});
  ASSERT_TRUE(game.wait_log("staying dormant"));
  EXPECT_FALSE(harvester.accept_within(500));
  EXPECT_EQ(log_lines(game.log_path()),
            std::vector<std::string>{"CS2 not started with -insecure: staying dormant"});
}

TEST(PlovikLoaded, WaitsForTheEngineModule) {
  Listener harvester;
  harvester.start();
  FakeGame game(harvester.port, {"late", "-insecure"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(read_text(game.log_path()), "");
  ASSERT_TRUE(game.wait_log("v1 loaded"));
  EXPECT_EQ(log_lines(game.log_path()).at(0),
            "v1 loaded: game build 14100, offsets build 14070, identity stride 104");
  ASSERT_TRUE(harvester.accept_within(2000));
  EXPECT_EQ(harvester.line(), kHello);
}

TEST(PlovikLoaded, StreamsToTheHarvester) {
  Listener harvester;  // bound, but refusing connections for now
  FakeGame game(harvester.port, {"-insecure"});
  ASSERT_TRUE(game.wait_log("v1 loaded"));
  auto loaded = Clock::now();

  // The first attempt failed at once; the next comes two seconds after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  harvester.start();
  ASSERT_TRUE(harvester.accept_within(2500));
  long waited = ms_since(loaded);
  EXPECT_GE(waited, 1700);
  EXPECT_LE(waited, 2600);
  auto accepted = Clock::now();
  EXPECT_EQ(harvester.line(), kHello);

  // Stride 4 while the observers stay the same.
  json first = harvester.tick();
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(first["p"].size(), 2u);
  ASSERT_EQ(first["o"].size(), 1u);
  EXPECT_EQ(first["o"][0]["i"], 5);
  EXPECT_EQ(first["o"][0]["tg"], 1);
  EXPECT_EQ(first["r"]["n"], 0);
  std::vector<int> d = harvester.distances(20);
  ASSERT_EQ(d.size(), 20u);
  EXPECT_EQ(median(d), 4);
  EXPECT_GE(*std::min_element(d.begin(), d.end()), 4);
  ASSERT_FALSE(harvester.rosters.empty());
  EXPECT_EQ(harvester.rosters[0]["roster"].size(), 3u);

  // A stride command split over two reads.
  harvester.send_text("stri");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  harvester.send_text("de 8\r\n");
  ASSERT_TRUE(game.wait_log("stride 8 ticks"));
  harvester.distances(2);  // messages already on their way
  d = harvester.distances(10);
  EXPECT_EQ(median(d), 8);
  EXPECT_GE(*std::min_element(d.begin(), d.end()), 8);

  // A change of the observer's target goes out at once with pov 1.
  harvester.send_text("stride 64\n");
  ASSERT_TRUE(game.wait_log("stride 64 ticks"));
  harvester.distances(2);
  json before = harvester.tick();
  game.tell("target 2");
  json after = harvester.tick();
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["pov"], 1);
  EXPECT_EQ(after["o"][0]["tg"], 2);
  EXPECT_LT(after["tk"].get<int>() - before["tk"].get<int>(), 64);
  EXPECT_EQ(before["pov"], 0);

  // Reconnection: hello first again, two seconds after the previous attempt; the stride
  // stays.
  harvester.hang_up();
  ASSERT_TRUE(harvester.accept_within(3000));
  long gap = ms_since(accepted);
  EXPECT_GE(gap, 1900);
  EXPECT_LE(gap, 3500);
  EXPECT_EQ(harvester.line(), kHello);
  d = harvester.distances(2);
  EXPECT_EQ(d.size(), 2u);
  for (int x : d) EXPECT_GE(x, 64);

  std::vector<std::string> log = log_lines(game.log_path());
  EXPECT_EQ(log, (std::vector<std::string>{
                     "v1 loaded: game build 14100, offsets build 14070, identity stride 104",
                     "connected to harvester", "stride 8 ticks", "stride 64 ticks",
                     "harvester connection lost", "connected to harvester"}));
}

}  // namespace
