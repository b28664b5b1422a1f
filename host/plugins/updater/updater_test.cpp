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

#include "platform/process.hpp"
#include "plugins/common/test_util.hpp"
#include "base/minisign.hpp"
#include "plugins/updater/updater_service.hpp"

namespace host::plugins {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A development key pair made in the test; the secret half never leaves memory.
struct DevKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string id;  // 8 bytes
  explicit DevKey(char tag) {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    id = std::string(8, tag);
  }
  std::string public_key_file() const {
    return "untrusted comment: minisign public key\n" +
           b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
  }
  std::string sign(std::string_view msg, bool prehash, const std::string& trusted = "timestamp:1 file:pkg") const {
    std::string signed_part(msg);
    if (prehash) {
      unsigned char h[64];
      crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), nullptr, 0);
      signed_part.assign(reinterpret_cast<char*>(h), sizeof h);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(signed_part.data()),
                         signed_part.size(), sk);
    std::string sig_s(reinterpret_cast<char*>(sig), 64);
    std::string global_msg = sig_s + trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                         global_msg.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" + b64((prehash ? "ED" : "Ed") + id + sig_s) +
           "\ntrusted comment: " + trusted + "\n" + b64(std::string(reinterpret_cast<char*>(global), 64)) + "\n";
  }
};

std::string edit_trusted_comment(std::string sig) {
  auto pos = sig.find("trusted comment: ");
  pos = sig.find("trusted comment: ", pos + 1);
  sig.insert(pos + 17, "x");
  return sig;
}

TEST(Minisign, VerifiesGoodSignaturesAndRefusesAlteredOnes) {
  DevKey key('k'), other('o'), same_id('k');
  const std::string pkg = "\x7f" "ELF new program";
  auto k = mokrel::parse_minisign_key(key.public_key_file());
  ASSERT_TRUE(k.ok()) << k.error();
  struct Case {
    const char* name;
    std::string sig;
    std::string message;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"Ed", key.sign(pkg, false), pkg, nullptr},
      {"ED", key.sign(pkg, true), pkg, nullptr},
      {"Ed changed file", key.sign(pkg, false), pkg + "!", "does not match"},
      {"ED changed file", key.sign(pkg, true), "x" + pkg.substr(1), "does not match"},
      {"edited trusted comment", edit_trusted_comment(key.sign(pkg, true)), pkg, "trusted comment"},
      {"another key", other.sign(pkg, true), pkg, "another key"},
      {"another key with the same id", same_id.sign(pkg, false), pkg, "does not match"},
      {"not a signature", "hello", pkg, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto st = mokrel::minisign_verify(*k, c.sig, c.message);
    if (c.error == nullptr) {
      EXPECT_TRUE(st.ok()) << c.name << ": " << st.error();
    } else {
      ASSERT_FALSE(st.ok()) << c.name;
      EXPECT_THAT(st.error(), HasSubstr(c.error)) << c.name;
    }
  }
  // The build setting is the base64 text of the whole public-key file.
  auto setting = mokrel::parse_minisign_key_setting(b64(key.public_key_file()));
  ASSERT_TRUE(setting.ok()) << setting.error();
  EXPECT_EQ(setting->public_key, k->public_key);
}

// Signatures made by the minisign tool itself, in both formats.
TEST(Minisign, AcceptsSignaturesOfTheMinisignTool) {
  auto tool = mokrel::platform::find_program("minisign");
  if (!tool) GTEST_SKIP() << "minisign is not installed";
  plugin_testing::TempDir tmp;
  auto run = [&](std::vector<std::string> args) {
    mokrel::platform::SpawnOptions o;
    o.program = tool->string();
    o.args = std::move(args);
    o.env = {{"HOME", tmp.path().string()}};
    o.capture_output = true;
    auto child = mokrel::platform::spawn(o);
    EXPECT_TRUE(child.ok());
    auto st = child->wait();
    return st.ok() && st->code == 0;
  };
  auto pub = tmp / "dev.pub", sec = tmp / "dev.key", file = tmp / "pkg";
  ASSERT_TRUE(run({"-G", "-W", "-p", pub.string(), "-s", sec.string()}));
  { std::ofstream(file, std::ios::binary) << std::string(100000, 'p'); }
  auto key = mokrel::parse_minisign_key_setting(b64(slurp(pub)));
  ASSERT_TRUE(key.ok()) << key.error();
  for (bool legacy : {false, true}) {
    auto sig = tmp / (legacy ? "pkg.Ed.minisig" : "pkg.ED.minisig");
    std::vector<std::string> args = {"-S", "-s", sec.string(), "-m", file.string(), "-x", sig.string(),
                                     "-t", "mokrel 1.2.0"};
    if (legacy) args.push_back("-l");
    ASSERT_TRUE(run(args));
    std::string sig_text = slurp(sig);
    auto parsed = mokrel::parse_minisign_signature(sig_text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->prehashed, !legacy);
    EXPECT_TRUE(mokrel::minisign_verify(*key, sig_text, slurp(file)).ok()) << legacy;
    EXPECT_FALSE(mokrel::minisign_verify(*key, sig_text, slurp(file) + "x").ok()) << legacy;
    EXPECT_FALSE(mokrel::minisign_verify(*key, edit_trusted_comment(sig_text), slurp(file)).ok()) << legacy;
  }
}

TEST(UpdateCheck, VersionsAndReplies) {
  struct V {
    const char* a;
    const char* b;
    int sign;
  };
  const V versions[] = {{"1.1.1", "1.1.1", 0}, {"1.2.0", "1.1.9", 1},  {"1.10.0", "1.9.2", 1},
                        {"v1.2", "1.2.0", 0},  {"1.2.0-beta", "1.2.0", -1}, {"1.2.0-beta.2", "1.2.0-beta.10", -1},
                        {"2", "10", -1}};
  for (const auto& v : versions) {
    int c = mokrel::compare_versions(v.a, v.b);
    EXPECT_EQ((c > 0) - (c < 0), v.sign) << v.a << " vs " << v.b;
  }
  EXPECT_EQ(mokrel::fill_endpoint("https://h/updates/{{target}}/{{current_version}}", "linux-x86_64", "1.1.1"),
            "https://h/updates/linux-x86_64/1.1.1");

  const std::string sig = b64("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n");
  auto none = mokrel::parse_update_reply(204, "", "1.1.1", "linux-x86_64");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  auto older = mokrel::parse_update_reply(200, R"({"version":"1.1.0","url":"u","signature":")" + sig + "\"}", "1.1.1", "t");
  ASSERT_TRUE(older.ok());
  EXPECT_FALSE(older->has_value());
  auto flat = mokrel::parse_update_reply(200, R"({"version":"1.2.0","notes":"n","url":"u","signature":")" + sig + "\"}",
                                 "1.1.1", "t");
  ASSERT_TRUE(flat.ok() && flat->has_value());
  EXPECT_EQ((*flat)->notes, "n");
  EXPECT_FALSE((*flat)->date.has_value());
  auto per_target = mokrel::parse_update_reply(
      200, R"({"version":"1.2.0","platforms":{"t":{"url":"u2","signature":")" + sig + "\"}}}", "1.1.1", "t");
  ASSERT_TRUE(per_target.ok() && per_target->has_value());
  EXPECT_EQ((*per_target)->url, "u2");
  for (const auto& [status, body] : std::vector<std::pair<long, std::string>>{
           {500, "oops"}, {200, "not json"}, {200, R"({"version":"1.2.0","url":"u"})"},
           {200, R"({"version":"1.2.0","platforms":{"other":{}}})"}}) {
    EXPECT_FALSE(mokrel::parse_update_reply(status, body, "1.1.1", "t").ok()) << body;
  }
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
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeServer() {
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
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      std::string path = req.substr(4, req.find(' ', 4) - 4);
      Route r{404, "missing"};
      {
        std::lock_guard l(mu_);
        paths_.push_back(path);
        if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
      }
      std::string resp = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                         std::to_string(r.status == 204 ? 0 : r.body.size()) + "\r\nConnection: close\r\n\r\n" +
                         (r.status == 204 ? "" : r.body);
      for (size_t off = 0; off < resp.size();) {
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

struct UpdaterFixture : ::testing::Test {
  plugin_testing::TempDir tmp;
  DevKey key{'k'};
  std::string package = std::string("\x7f" "ELF") + std::string(300000, 'n');
  fs::path exe = tmp / "mokrel_desktop";
  std::mutex mu;
  std::vector<Json> events;

  void SetUp() override {
    std::ofstream(exe, std::ios::binary) << "old program";
    fs::permissions(exe, fs::perms::owner_all);
  }
  std::unique_ptr<UpdaterService> service(const std::string& base) {
    UpdaterSettings s;
    s.endpoint = base + "/updates/{{target}}/{{current_version}}";
    s.public_key = b64(key.public_key_file());
    s.current_version = "1.1.1";
    s.target = "linux-x86_64";
    s.executable = exe;
    return std::make_unique<UpdaterService>(s, [this](const std::string& ev, const Json& p) {
      std::lock_guard l(mu);
      EXPECT_EQ(ev, kUpdaterProgressEvent);
      events.push_back(p);
    });
  }
  static std::string reply(const std::string& base, const std::string& sig) {
    return Json{{"version", "1.2.0"}, {"notes", "Fixes"}, {"pub_date", "2026-12-01T00:00:00Z"},
                {"url", base + "/pkg"}, {"signature", b64(sig)}}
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
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.front()["contentLength"], package.size());
  EXPECT_EQ(events.back()["event"], "Finished");
  uint64_t total = 0;
  for (const auto& e : events)
    if (e["event"] == "Progress") total += e["chunkLength"].get<uint64_t>();
  EXPECT_EQ(total, package.size());
}

TEST_F(UpdaterFixture, NeverInstallsAnUnverifiedPackage) {
  DevKey other('o');
  struct Case {
    const char* name;
    std::string sig;
    std::string served;
  };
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
    ASSERT_TRUE(found.ok()) << c.name << ": " << found.error();
    auto done = plugin_testing::call_sync(*svc, "download_and_install", {{"rid", (*found)["rid"]}});
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_THAT(done.error(), HasSubstr("signature")) << c.name;
    // install alone after the failed download refuses too.
    auto inst = plugin_testing::call_sync(*svc, "install", {{"rid", (*found)["rid"]}});
    EXPECT_FALSE(inst.ok()) << c.name;
    EXPECT_EQ(slurp(exe), "old program") << c.name;
  }
  for (const auto& e : fs::directory_iterator(tmp.path())) EXPECT_EQ(e.path().filename(), "mokrel_desktop");
}

TEST_F(UpdaterFixture, NoUpdateAndFailedChecks) {
  FakeServer server;
  server.set("/updates/linux-x86_64/1.1.1", {204, ""});
  auto svc = service(server.base());
  auto none = plugin_testing::call_sync(*svc, "check", Json::object());
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->is_null());
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/updates/linux-x86_64/1.1.1"});
  server.set("/updates/linux-x86_64/1.1.1", {503, "busy"});
  auto failed = plugin_testing::call_sync(*svc, "check", Json::object());
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), HasSubstr("HTTP 503"));
  EXPECT_FALSE(plugin_testing::call_sync(*svc, "install", {{"rid", 99}}).ok());
}

}  // namespace
}  // namespace host::plugins
