/*
 * Exercises the sidecar's line forwarding, environment, port setting, back-off and supervision.
 * The supervision tests run a real /bin/sh child with the options `shell` builds, collect the
 * supervisor's log in a `Lines` and compare it with exact texts. They wait for a line or a state
 * before acting, since the child and the supervisor run beside the test. Each test declares its
 * `Lines` before the supervisor, so the log callback never outlives the object it writes to.
 */
#include "app/sidecar_process.hpp"
#include "core/process_modes.hpp"
#include "base/sidecar_exit.hpp"
#include "broken_store_files.hpp"
#include "platform/stored_file.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using namespace mokrel;

namespace {
// The rewind both returns to the start and is what C requires between writing to a stream and
// reading from it.
std::string drained(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}
}  // namespace

TEST(SidecarOutput, PrefixesEachLineAndRepairsUtf8) {
  int out[2], errp[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(errp), 0);
  // "partial" has no newline, so it is forwarded only if the end of the pipe also ends a line. The
  // byte 0xFF can occur nowhere in valid UTF-8.
  std::string o = "ready\npartial", e = "bad \xFF byte\n";
  // These few bytes fit in the pipe's buffer, so the writes do not wait for a reader. Closing the
  // write ends afterwards gives the forwarder its end of file; without that the call below would
  // not return.
  ASSERT_EQ(::write(out[1], o.data(), o.size()), static_cast<ssize_t>(o.size()));
  ASSERT_EQ(::write(errp[1], e.data(), e.size()), static_cast<ssize_t>(e.size()));
  ::close(out[1]);
  ::close(errp[1]);
  std::FILE* fo = std::tmpfile();
  std::FILE* fe = std::tmpfile();
  forward_sidecar_output(out[0], errp[0], fo, fe);
  EXPECT_EQ(drained(fo), "[sidecar] ready\n[sidecar] partial\n");
  // EF BF BD is U+FFFD in UTF-8: one replacement character for the one bad byte, with the text
  // around it kept.
  EXPECT_EQ(drained(fe), "[sidecar:err] bad \xEF\xBF\xBD byte\n");
  std::fclose(fo);
  std::fclose(fe);
}

TEST(SidecarOutput, EnvironmentAndExitRendering) {
  // The entries are checked by index, so their order counts as well as their content. The port
  // goes in as a number and comes out as text.
  auto env = sidecar_env({"/d/app/mokrel.db", "/d/app/settings.json", "/d/mokrel"}, "vintor", 9942);
  ASSERT_EQ(env.size(), 5u);
  EXPECT_EQ(env[0], std::make_pair(std::string("MOKREL_DB_PATH"), std::string("/d/app/mokrel.db")));
  EXPECT_EQ(env[1].first, "MOKREL_SETTINGS_PATH");
  EXPECT_EQ(env[2], std::make_pair(std::string("MOKREL_MEDIA_DIR"), std::string("/d/mokrel")));
  EXPECT_EQ(env[3], std::make_pair(std::string("MOKREL_GSI_TOKEN"), std::string("vintor")));
  EXPECT_EQ(env[4], std::make_pair(std::string("TAVREL_PORT"), std::string("9942")));
  // The first field is the exit code and the second the signal; the one that is empty is rendered
  // as "none".
  EXPECT_EQ(describe_exit({3, std::nullopt}), "code 3, signal none");
  EXPECT_EQ(describe_exit({std::nullopt, 9}), "code none, signal 9");
}

// Whatever stands in the way of settings.json, the program reads the default port at once and
// leaves the thing as it is (the page sets it aside and says it).
TEST(SidecarSupervision, ConfiguredPortIsTheDefaultForEachBrokenSettingsFile) {
  for (const auto& c : mokrel::testing::stored_cases()) {
    SCOPED_TRACE(c.name);
    mokrel::testing::TempDir dir;
    auto file = dir.path() / "settings.json";
    mokrel::testing::make_stored(file, c.kind, platform::kStoreFileCap);
    // symlink_status does not follow a link, so a link replaced by a plain file would show up as a
    // changed type.
    auto before = std::filesystem::symlink_status(file).type();
    EXPECT_EQ(configured_gsi_port(file), kSidecarPort);
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
  }
}

TEST(SidecarSupervision, RestartDelayDoublesUpToHalfAMinute) {
  // The wait is 2^(n-1) seconds: attempt 5 gives 16 s, and attempt 6 would give 32 s but is held
  // at 30 s. Attempt 0 is treated like 1, and 40 checks that a long row of failures stays at the
  // limit instead of overflowing.
  struct Case {
    int attempt;
    long long ms;
  } cases[] = {{0, 1000},  {1, 1000},  {2, 2000},  {3, 4000},
               {5, 16000}, {6, 30000}, {7, 30000}, {40, 30000}};
  for (auto c : cases) EXPECT_EQ(restart_delay(c.attempt).count(), c.ms) << c.attempt;
}

TEST(SidecarSupervision, ConfiguredPortReadsGsiPortOrFallsBack) {
  // The process id keeps test runs going on at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("mokrel-port-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* body;  // nullptr: no file
    std::uint16_t port;
  } cases[] = {
      {R"({"gsiPort": 9942, "netconPort": 31340})", 9942},
      {nullptr, 9940},
      {R"({"netconPort": 31340})", 9940},
      {R"({"gsiPort": null})", 9940},
      {R"({"gsiPort": "9942"})", 9940},
      {R"({"gsiPort": 0})", 9940},
      {R"({"gsiPort": 70000})", 9940},
      {R"({"gsiPort": 9942.5})", 9940},
      // A whole number written with a fraction of zero or an exponent is still that number, as
      // the page reads it.
      {R"({"gsiPort": 9948.0})", 9948},
      {R"({"gsiPort": 9.948e3})", 9948},
      {R"({"gsiPort": -9948})", 9940},
      {R"({"gsiPort": 1e300})", 9940},
      {R"({"gsiPort": true})", 9940},
      {R"([9942])", 9940},
      {R"({"gsiPort": 99)", 9940},
  };
  int i = 0;
  for (auto c : cases) {
    // The number grows for the case without a file too, so that case cannot pick up a file left by
    // an earlier one.
    auto f = dir / ("settings-" + std::to_string(i++) + ".json");
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the port is read.
    if (c.body) std::ofstream(f) << c.body;
    EXPECT_EQ(configured_gsi_port(f), c.port) << (c.body ? c.body : "(no file)");
  }
  std::filesystem::remove_all(dir);
}

namespace {

// Collects the supervisor's lines and lets a test wait for one.
struct Lines {
  // Guards `v`; the sink runs on whichever thread logs.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> v;
  // The callback holds a plain pointer to this object, which must therefore stay in place while a
  // supervisor can still log.
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& l) {
      std::lock_guard<std::mutex> g(m);
      v.push_back(l);
      cv.notify_all();
    };
  }
  // Searches all lines collected so far, so a line logged before the call counts too. Gives false
  // after 10 s without a match.
  bool wait_for(const std::string& text) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(10), [&] {
      for (auto& s : v)
        if (s.find(text) != std::string::npos) return true;
      return false;
    });
  }
  // Returns a copy, so the caller can go through it without the lock.
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> g(m);
    return v;
  }
};

// True when the process ignores SIGTERM (its SigIgn mask in /proc).
bool ignores_term(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The mask is hexadecimal with signal n at bit n-1: SIGTERM is 15, so bit 14, and a mask of 4000
  // means ignored. The tab after "SigIgn:" is skipped by stoull.
  while (std::getline(in, line))
    if (line.rfind("SigIgn:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  // Also the answer for a process that is gone, as its status file cannot be opened.
  return false;
}

// The short grace and the 10 ms per attempt keep the tests quick. `stable` stays at its default of
// 30 s, so a script that ends at once counts as a failure.
SupervisorOptions shell(const std::string& script, Lines& lines) {
  SupervisorOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  o.port = 9940;
  o.grace = std::chrono::milliseconds(300);
  o.delay = [](int attempt) { return std::chrono::milliseconds(10 * attempt); };
  o.log = lines.sink();
  return o;
}

}  // namespace

TEST(SidecarSupervision, AnUnaskedEndIsLoggedAndStartedAgainWithGrowingDelays) {
  Lines lines;
  SidecarSupervisor s(shell("exit 3", lines));
  ASSERT_TRUE(s.start());
  // Each round logs three lines (started, ended, starting again), so attempt 3 is on the ninth
  // line and the ones compared below are all there.
  ASSERT_TRUE(lines.wait_for("(attempt 3)"));
  s.stop();
  auto v = lines.all();
  ASSERT_GE(v.size(), 7u);
  EXPECT_EQ(v[0], "[sidecar] started on port 9940");
  EXPECT_EQ(v[1], "[sidecar] ended unexpectedly: code 3, signal none");
  EXPECT_EQ(v[2], "[sidecar] starting it again in 10 ms (attempt 1)");
  EXPECT_EQ(v[3], "[sidecar] started on port 9940");
  EXPECT_EQ(v[4], "[sidecar] ended unexpectedly: code 3, signal none");
  EXPECT_EQ(v[5], "[sidecar] starting it again in 20 ms (attempt 2)");
  EXPECT_EQ(s.state().last_exit, "code 3, signal none");
}

// The sidecar's own code for "cannot listen" is told apart from any other end.
TEST(SidecarSupervision, AnEndForWantOfItsPortsIsToldApart) {
  // Pairs an exit code with the flag expected for it; 1 stands for an ordinary failure.
  for (auto [code, cannot] : {std::pair{kSidecarExitCannotListen, true}, {1, false}}) {
    Lines lines;
    SidecarSupervisor s(shell("exit " + std::to_string(code), lines));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(lines.wait_for("(attempt 1)"));
    EXPECT_EQ(s.state().cannot_listen, cannot) << code;
    s.stop();
  }
}

TEST(SidecarSupervision, AKilledSidecarComesBackAndAStableRunStartsTheBackOffOver) {
  struct Case {
    std::chrono::milliseconds stable;
    const char* second_attempt;
  } cases[] = {
      {std::chrono::milliseconds(0), "(attempt 1)"},      // each run was long enough
      {std::chrono::milliseconds(60000), "(attempt 2)"},  // killed again soon after its start
  };
  for (auto c : cases) {
    Lines lines;
    // With exec, sleep takes over the shell's process, so the pid in the state is sleep's own and
    // a signal sent there ends it directly.
    auto o = shell("exec sleep 30", lines);
    o.stable = c.stable;
    SidecarSupervisor s(std::move(o));
    ASSERT_TRUE(s.start());
    std::vector<pid_t> pids;
    for (int round = 0; round < 2; ++round) {
      std::unique_lock<std::mutex> l(lines.m);
      size_t starts = 0;
      // Counts the starts, because a plain search would find the first round's line again in the
      // second. The count cannot run past the round: another start needs another kill.
      ASSERT_TRUE(lines.cv.wait_for(l, std::chrono::seconds(10), [&] {
        starts = 0;
        for (auto& x : lines.v) starts += x == "[sidecar] started on port 9940";
        return starts == static_cast<size_t>(round + 1);
      }));
      // The sink takes this lock as well, so it is let go before calling into the supervisor.
      l.unlock();
      SidecarState st = s.state();
      ASSERT_TRUE(st.running);
      pids.push_back(st.pid);
      ::kill(st.pid, SIGKILL);  // what an operator's kill -9 does
    }
    ASSERT_TRUE(lines.wait_for(c.second_attempt));
    s.stop();
    auto v = lines.all();
    EXPECT_EQ(v[1], "[sidecar] ended unexpectedly: code none, signal 9");
    EXPECT_EQ(v[2], "[sidecar] starting it again in 10 ms (attempt 1)");
    EXPECT_NE(pids[0], pids[1]);
  }
}

TEST(SidecarSupervision, StopEndsPlainlyOnTermAndKillsOnlyWhatIgnoresIt) {
  // An ignored signal stays ignored across exec, so in the second case sleep itself does not react
  // to SIGTERM and the 300 ms grace from `shell` runs out.
  struct Case {
    const char* script;
    const char* last_line;
    bool killed;
  } cases[] = {
      {"exec sleep 30", "[sidecar] stopped", false},
      {"trap '' TERM; exec sleep 30", "[sidecar] did not stop within 300 ms and was killed", true},
  };
  for (auto c : cases) {
    Lines lines;
    SidecarSupervisor s(shell(c.script, lines));
    ASSERT_TRUE(s.start());
    // The trap must be set before the stop comes: wait until the child ignores the signal.
    if (c.killed) {
      // A stop that came before the trap would end the shell by signal 15 and the case would test
      // the wrong path. The deadline keeps a failed trap from hanging the test.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!ignores_term(s.state().pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(ignores_term(s.state().pid)) << c.script;
    }
    s.stop();
    auto v = lines.all();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.back(), c.last_line) << c.script;
    // An end that was asked for must not be reported as an unexpected one.
    for (auto& l : v) EXPECT_EQ(l.find("unexpectedly"), std::string::npos) << c.script << ": " << l;
    EXPECT_EQ(s.state().last_exit, c.killed ? "code none, signal 9" : "code none, signal 15")
        << c.script;
    EXPECT_FALSE(s.state().running);
  }
}

TEST(SidecarSupervision, APortChangeStartsItAgainWithTheNewPort) {
  Lines lines;
  auto out_path =
      std::filesystem::temp_directory_path() / ("mokrel-sidecar-out-" + std::to_string(::getpid()));
  // A real file lets the test read through a second stream while the supervisor still writes to
  // this one.
  std::FILE* out = std::fopen(out_path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  // The options carry no environment here, so the port the script prints is the one the supervisor
  // adds itself.
  auto o = shell("echo listening on $TAVREL_PORT; exec sleep 30", lines);
  o.out = out;
  SidecarSupervisor s(std::move(o));
  // The child's own lines arrive through the draining thread.
  auto output_has = [&](const std::string& text) {
    std::string seen;
    // Tries for about 5 s (500 times 10 ms) and returns what it read last even without the text,
    // so a failed comparison shows the actual output.
    for (int i = 0; i < 500 && seen.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream in(out_path);
      seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seen;
  };
  ASSERT_TRUE(s.start());
  // Without this wait the port change could end the first child before it has printed its line.
  output_has("9940");
  s.set_port(9942);
  EXPECT_EQ(s.state().port, 9942);
  EXPECT_TRUE(s.state().running);
  s.set_port(9942);  // the same port again changes nothing
  EXPECT_EQ(output_has("9942"), "[sidecar] listening on 9940\n[sidecar] listening on 9942\n");
  s.stop();
  auto v = lines.all();
  // The move logs its own line, then the stop and the new start. The repeated set_port adds
  // nothing, and the last line comes from stop().
  std::vector<std::string> want = {"[sidecar] started on port 9940",
                                   "[sidecar] moving to port 9942", "[sidecar] stopped",
                                   "[sidecar] started on port 9942", "[sidecar] stopped"};
  EXPECT_EQ(v, want);
  // Closed only after the stop, since the child's lines are written to it while the supervisor
  // runs.
  std::fclose(out);
  std::filesystem::remove(out_path);
}
