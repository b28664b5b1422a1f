/*
 * Tests the updater end to end against a small HTTP server on the loopback address. The fixture
 * creates a signing key, a package and an old program file; a test sets the server's routes,
 * builds a service that points at it and runs operations through call_sync. The results are judged
 * by the returned value or error code, the progress events and the bytes of the program file. The
 * server's thread shares its routes and recorded paths with the test under a mutex, and the
 * fixture guards its events likewise.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "plugins/common/test_util.hpp"
#include "minisign_test_key.hpp"
#include "plugins/updater/updater_service.hpp"
#include "test_support.hpp"

namespace host::plugins {
namespace {

namespace fs = std::filesystem;
using mokrel::testing::b64;
using mokrel::testing::DevKey;
using mokrel::testing::edit_trusted_comment;
using ::testing::HasSubstr;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A loopback HTTP server answering fixed routes, one connection at a time.
class FakeServer {
 public:
  struct Route {
    int status;
    std::string body;
  };
  FakeServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The port was left 0, so the system picked a free one; getsockname reads it back for base().
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeServer() {
    // The loop sees this after at most one 50 ms poll when idle. The thread must be joined before
    // the socket it uses is closed.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  void set(const std::string& path, Route r) {
    std::lock_guard l(mu_);
    routes_[path] = std::move(r);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> paths() {
    std::lock_guard l(mu_);
    return paths_;
  }

 private:
  void loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The timeout is what lets the loop look at stop_ again when no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req;
      char buf[4096];
      // A request may arrive in several pieces; the blank line marks the end of its headers, and a
      // GET has no body after it.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // Skips the four characters of the method and its space: in GET /pkg HTTP/1.1 the next space
      // is at 8, so 8 - 4 gives the four characters /pkg.
      std::string path = req.substr(4, req.find(' ', 4) - 4);
      Route r{404, "missing"};
      {
        std::lock_guard l(mu_);
        paths_.push_back(path);
        // Copied under the lock, so the reply can be sent without holding it while a test changes
        // the routes.
        if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
      }
      // A 204 must not carry a body, so its length is 0 whatever the route holds.
      std::string resp = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                         std::to_string(r.status == 204 ? 0 : r.body.size()) +
                         "\r\nConnection: close\r\n\r\n" + (r.status == 204 ? "" : r.body);
      for (size_t off = 0; off < resp.size();) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error where SIGPIPE would end the test program.
        ssize_t n = ::send(c, resp.data() + off, resp.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }
  std::map<std::string, Route> routes_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> paths_;
  std::thread thread_;
};

// exe is a path inside tmp, so tmp has to be declared before it. events is filled from the
// service's worker thread and read by the test, which is why mu guards it.
struct UpdaterFixture : ::testing::Test {
  mokrel::testing::TempDir tmp;
  DevKey key{'k'};
  // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
  // the E of ELF is one. The package is 4 + 300000 = 300004 bytes.
  std::string package = std::string(
                            "\x7f"
                            "ELF") +
                        std::string(300000, 'n');
  fs::path exe = tmp / "mokrel_desktop";
  std::mutex mu;
  std::vector<Json> events;

  void SetUp() override {
    std::ofstream(exe, std::ios::binary) << "old program";
    // Sets mode 0700, so the install has an execute bit to carry over to the new file.
    fs::permissions(exe, fs::perms::owner_all);
  }
  std::unique_ptr<UpdaterService> service(const std::string& base) {
    UpdaterSettings s;
    s.endpoint = base + "/updates/{{target}}/{{current_version}}";
    s.public_key = b64(key.public_key_file());
    // This version and the target below fill the endpoint's placeholders, giving the path
    // /updates/linux-x86_64/1.1.1 that the tests serve.
    s.current_version = "1.1.1";
    s.target = "linux-x86_64";
    s.executable = exe;
    return std::make_unique<UpdaterService>(s, [this](const std::string& ev, const Json& p) {
      std::lock_guard l(mu);
      EXPECT_EQ(ev, kUpdaterProgressEvent);
      events.push_back(p);
    });
  }
  // What the update server would send. The field is pub_date here but date in the answer to check,
  // and the signature is the base64 of the signature file's text.
  static std::string reply(const std::string& base, const std::string& sig) {
    return Json{{"version", "1.2.0"},
                {"notes", "Fixes"},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"url", base + "/pkg"},
                {"signature", b64(sig)}}
        .dump();
  }
};

TEST_F(UpdaterFixture, ChecksDownloadsVerifiesAndInstalls) {
  FakeServer server;
  server.set("/updates/linux-x86_64/1.1.1", {200, reply(server.base(), key.sign(package, true))});
  server.set("/pkg", {200, package});
  auto svc = service(server.base());
  auto found = plugin_testing::call_sync(*svc, "check", Json::object());
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ((*found)["version"], "1.2.0");
  EXPECT_EQ((*found)["currentVersion"], "1.1.1");
  EXPECT_EQ((*found)["notes"], "Fixes");
  EXPECT_EQ((*found)["date"], "2026-12-01T00:00:00Z");
  auto done = plugin_testing::call_sync(*svc, "download_and_install", {{"rid", (*found)["rid"]}});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(slurp(exe), package);
  EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
  std::lock_guard l(mu);
  // At least Started, one Progress and Finished. With a step of 65536 bytes, 300004 bytes make at
  // most four full steps and one remainder.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.front()["contentLength"], package.size());
  EXPECT_EQ(events.back()["event"], "Finished");
  uint64_t total = 0;
  for (const auto& e : events)
    if (e["event"] == "Progress") total += e["chunkLength"].get<uint64_t>();
  // Holds only if the remainder below one step is reported as well.
  EXPECT_EQ(total, package.size());
}

TEST_F(UpdaterFixture, NeverInstallsAnUnverifiedPackage) {
  DevKey other('o');
  struct Case {
    const char* name;
    std::string sig;
    std::string served;
  };
  // Each case breaks one thing: the bytes differ from those signed, the signature's trusted
  // comment was changed while the package is intact, or the signature is valid but made with
  // another key.
  const Case cases[] = {
      {"changed file", key.sign(package, true), package + "tampered"},
      {"edited trusted comment", edit_trusted_comment(key.sign(package, false)), package},
      {"another key", other.sign(package, true), package},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.set("/updates/linux-x86_64/1.1.1", {200, reply(server.base(), c.sig)});
    server.set("/pkg", {200, c.served});
    auto svc = service(server.base());
    auto found = plugin_testing::call_sync(*svc, "check", Json::object());
    // The check itself succeeds in each case, since the signature is tested only once the package
    // has been downloaded.
    ASSERT_TRUE(found.ok()) << c.name << ": " << found.error();
    auto done = plugin_testing::call_sync(*svc, "download_and_install", {{"rid", (*found)["rid"]}});
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_THAT(done.error(), HasSubstr("signature")) << c.name;
    EXPECT_EQ(done.failure().code, "update.signature_invalid") << c.name;
    // install alone after the failed download refuses too.
    auto inst = plugin_testing::call_sync(*svc, "install", {{"rid", (*found)["rid"]}});
    ASSERT_FALSE(inst.ok()) << c.name;
    // The offer is still known, but no package was kept for it, so install answers with the same
    // code as for an unknown rid.
    EXPECT_EQ(inst.failure().code, "update.stale") << c.name;
    EXPECT_EQ(slurp(exe), "old program") << c.name;
  }
  // The failure comes before anything is written, so not even a temporary file may lie beside the
  // program.
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().filename(), "mokrel_desktop");
}

TEST_F(UpdaterFixture, NoUpdateAndFailedChecks) {
  FakeServer server;
  server.set("/updates/linux-x86_64/1.1.1", {204, ""});
  auto svc = service(server.base());
  auto none = plugin_testing::call_sync(*svc, "check", Json::object());
  ASSERT_TRUE(none.ok()) << none.error();
  // Having no update is a success with a null value, not an error.
  EXPECT_TRUE(none->is_null());
  // Exactly one request was made, with the target and the version filled into the path.
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/updates/linux-x86_64/1.1.1"});
  // A service down for maintenance says so with its status; one that answers what is no offer
  // (a missing route, a body of another kind) stays a reply the program cannot use.
  struct Answer {
    int status;
    const char* body;
    const char* code;
  } answers[] = {
      {503, "<html><h1>Down for maintenance</h1></html>", "update.service_unavailable"},
      {502, "bad gateway", "update.service_unavailable"},
      {404, "missing", "update.reply_invalid"},
      {200, "<html>a captive portal</html>", "update.reply_invalid"},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.status);
    // Replaces the earlier route, so the same service meets a different answer on each round.
    server.set("/updates/linux-x86_64/1.1.1", {a.status, a.body});
    auto failed = plugin_testing::call_sync(*svc, "check", Json::object());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.failure().code, a.code) << failed.error();
    if (a.status != 200) {
      EXPECT_THAT(failed.error(), HasSubstr("HTTP " + std::to_string(a.status)));
      // For 5xx answers the status is also given as a separate value, not only inside the message
      // text.
      if (a.status >= 500)
        EXPECT_EQ(failed.failure().values,
                  (mokrel::ErrorValues{{"status", std::to_string(a.status)}}));
    }
  }
  // No check has offered anything here, so no rid is valid.
  auto stale = plugin_testing::call_sync(*svc, "install", {{"rid", 99}});
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.failure().code, "update.stale");
  // A service that is not there at all is told apart from one that answered wrongly.
  auto gone = service("http://127.0.0.1:1");
  // Nothing is expected to listen on port 1, so the connection fails and there is no HTTP status
  // to report.
  auto unreachable = plugin_testing::call_sync(*gone, "check", Json::object());
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.failure().code, "update.unreachable");
}

}  // namespace
}  // namespace host::plugins
