// Runs the real tavrel on free loopback ports and speaks HTTP, WebSocket and TCP to it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <signal.h>

#include <atomic>
#include <optional>
#include <thread>

#include "base/error_codes.hpp"
#include "base/json.hpp"
#include "base/plovik_offsets.hpp"
#include "base/zip/zip_reader.hpp"
#include "base/zip/zip_writer.hpp"
#include "serverkit/http_checks.hpp"
#include "testing/tavrel_test_support.hpp"
#include "test_support.hpp"

namespace tavrel::testing {
namespace {

using Json = mokrel::Json;
namespace fs = std::filesystem;

std::string state_message(const std::string& raw) {
  return R"({"type":"state","state":{"raw":)" + raw + "}}";
}

std::string post_body(int seq, const std::string& token = kFixtureToken) {
  return R"({"provider":{"name":"test"},"seq":)" + std::to_string(seq) + R"(,"auth":{"token":")" +
         token + "\"}}";
}

// Changes come from the program, which names its origin; the origin rules have tests of their own.
HttpReply post(std::uint16_t port, const std::string& target, const std::string& body,
               std::vector<std::pair<std::string, std::string>> headers = {}) {
  bool named = std::any_of(headers.begin(), headers.end(),
                           [](const auto& h) { return beast::iequals(h.first, "Origin"); });
  if (!named) headers.push_back({"Origin", std::string(serverkit::kAppOrigin)});
  return http_request(port, http::verb::post, target, body, std::move(headers));
}

HttpReply put(std::uint16_t port, const std::string& target, const std::string& body) {
  return http_request(
      port, http::verb::put, target, body,
      {{"Content-Type", "application/json"}, {"Origin", std::string(serverkit::kAppOrigin)}});
}

Json json_of(const HttpReply& r) { return Json::parse(r.body, nullptr, false); }

// The line the memory reader opens with: the secret the sidecar puts into the offsets file
// it prepares for the reader, as the program has it prepared before a launch.
std::string reader_opening(std::uint16_t port) {
  auto prep = post(port, "/ao2/prepare", "");
  if (prep.status != 200) return "";
  plovik::Offsets placed;
  auto dll = fs::path(json_of(prep)["dllPath"].get<std::string>());
  plovik::parse_offsets(read_bytes(dll.parent_path() / "plovik.offsets"), placed);
  return R"({"secret":")" + placed.secret + "\"}\n";
}

tcp::socket connect_reader(asio::io_context& ioc, const Tavrel& server) {
  auto s = connect_tcp(ioc, server.harvester_port());
  asio::write(s, asio::buffer(reader_opening(server.port())));
  return s;
}

// Whether a refused peer read an orderly end: what it sent unread must not turn into a reset.
bool reads_orderly_end(tcp::socket& s) {
  char c;
  beast::error_code ec;
  s.read_some(asio::buffer(&c, 1), ec);
  return ec == asio::error::eof;
}

class TavrelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(media_.path() / "huds");
    server_ = std::make_unique<Tavrel>(media_.path());
    ASSERT_TRUE(server_->ready()) << server_->output();
  }
  std::uint16_t port() const { return server_->port(); }
  std::string reader_opening() const { return tavrel::testing::reader_opening(port()); }
  tcp::socket connect_reader(asio::io_context& ioc) const {
    return tavrel::testing::connect_reader(ioc, *server_);
  }

  TempDir media_;
  std::unique_ptr<Tavrel> server_;
};

TEST_F(TavrelTest, StatusReportsPortSubscribersAndMirv) {
  WsClient a(port(), "/ws"), b(port(), "/ws");
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["subscribers"] == 2; }));
  Json s = json_of(get(port(), "/status"));
  EXPECT_EQ(s["port"], port());
  EXPECT_EQ(s["mirv"]["connected"], false);
  EXPECT_EQ(s["keptAside"], Json::array());  // nothing was broken at this start
}

TEST_F(TavrelTest, RecordedGamePostsReachStateAndEverySubscriberUnchangedInOrder) {
  auto files = gsi_fixtures();
  ASSERT_EQ(files.size(), 7u);
  std::vector<std::unique_ptr<WsClient>> subs;
  for (int i = 0; i < 3; ++i) {
    subs.push_back(std::make_unique<WsClient>(port(), "/ws"));
    ASSERT_TRUE(subs.back()->ok());
  }
  ASSERT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["subscribers"] == 3; }));

  std::vector<std::string> bodies;
  for (auto& f : files) {
    bodies.push_back(read_bytes(f));
    auto r = post(port(), "/gsi", bodies.back(),
                  {{"Content-Type", "application/json"},
                   {"User-Agent", "Valve/Steam HTTP Client 1.0 (730)"}});
    ASSERT_EQ(r.status, 200) << f;
  }
  for (auto& s : subs)
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      auto m = s->read();
      ASSERT_TRUE(m) << "message " << i;
      EXPECT_EQ(*m, state_message(bodies[i])) << files[i];
    }
  auto state = get(port(), "/state");
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.body, state_message(bodies.back()));

  // A subscriber that joins later gets the latest state at once.
  WsClient late(port(), "/ws");
  EXPECT_EQ(late.read().value_or(""), state_message(bodies.back()));
}

TEST_F(TavrelTest, PostsWithoutTheTokenAreRefusedAndNotRelayed) {
  WsClient sub(port(), "/ws");
  ASSERT_TRUE(sub.ok());
  ASSERT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["subscribers"] == 1; }));
  std::string real = read_bytes(gsi_fixtures().front());
  std::string wrong = real;
  wrong.replace(wrong.find(kFixtureToken), std::string(kFixtureToken).size(), "CCWJu64ZV3JHDT8hZd");
  struct Case {
    const char* name;
    std::string body;
    int status;
  } cases[] = {
      {"wrong token", wrong, 401},
      {"no auth", R"({"provider":{"name":"x"}})", 401},
      {"token not text", R"({"auth":{"token":12}})", 401},
      {"auth not object", R"({"auth":"CCWJu64ZV3JHDT8hZc"})", 401},
      {"empty token", R"({"auth":{"token":""}})", 401},
      {"not json", "\x01\x02garbage{", 400},
      {"array", "[1,2]", 400},
      {"truncated", real.substr(0, real.size() / 2), 400},
      {"a byte-order mark first", "\xEF\xBB\xBF" + real, 400},
      {"a NUL byte after the object", real + std::string("\0{\"x\":1}", 8), 400},
  };
  for (auto& c : cases) EXPECT_EQ(post(port(), "/gsi", c.body).status, c.status) << c.name;
  EXPECT_EQ(json_of(get(port(), "/state"))["state"]["raw"], nullptr);

  // The next accepted post is the first thing the subscriber sees.
  ASSERT_EQ(post(port(), "/gsi", real).status, 200);
  EXPECT_EQ(sub.read().value_or(""), state_message(real));
}

class HudFilesTest : public TavrelTest {
 protected:
  void SetUp() override {
    auto huds = media_.path() / "huds";
    auto demo = huds / "demo";
    fs::create_directories(demo / "_media");
    fs::create_directories(demo / "assets");
    fs::create_directories(huds / "other");
    write(demo / "manifest.json", R"({"name":"Demo","slug":"demo","entry":"main.html"})");
    write(demo / "main.html", "<html>demo</html>");
    write(demo / "assets" / "app.js", "console.log(1)");
    write(demo / "assets" / "style.css", "body{}");
    write(demo / "preview.png", "\x89PNG");
    write(demo / "_media" / "intro.webm", "webm");
    write(demo / "colors.json", R"({"colors":[]})");
    write(huds / "other" / "index.html", "<html>other</html>");
    write(media_.path() / "outside.txt", "secret");
    fs::create_symlink(media_.path() / "outside.txt", demo / "leak.txt");
    fs::create_directory_symlink(media_.path(), demo / "up");
    fs::create_symlink(demo / "main.html", demo / "alias.html");  // stays inside: allowed
    // A HUD folder that is itself a link, to a folder outside.
    fs::create_directories(media_.path() / "elsewhere");
    write(media_.path() / "elsewhere" / "index.html", "<html>secret</html>");
    fs::create_directory_symlink(media_.path() / "elsewhere", huds / "linked");
    TavrelTest::SetUp();
  }
  static void write(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
  }
};

TEST_F(HudFilesTest, ServesFilesWithTheirContentTypes) {
  struct Case {
    const char* path;
    const char* body;
    const char* type;
  } cases[] = {
      {"/hud/demo/", "<html>demo</html>", "text/html; charset=utf-8"},
      {"/hud/demo/assets/app.js", "console.log(1)", "text/javascript; charset=utf-8"},
      {"/hud/demo/assets/style.css", "body{}", "text/css; charset=utf-8"},
      {"/hud/demo/preview.png", "\x89PNG", "image/png"},
      {"/hud/demo/_media/intro.webm", "webm", "video/webm"},
      {"/hud/demo/colors.json", R"({"colors":[]})", "application/json"},
      {"/hud/demo/alias.html", "<html>demo</html>", "text/html; charset=utf-8"},
      {"/hud/demo/assets/%61pp.js", "console.log(1)", "text/javascript; charset=utf-8"},
      {"/hud/other/", "<html>other</html>", "text/html; charset=utf-8"},
  };
  for (auto& c : cases) {
    auto r = get(port(), c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_EQ(r.headers["content-type"], c.type) << c.path;
  }
  auto toolkit = get(port(), "/hud/toolkit/");
  EXPECT_EQ(toolkit.status, 200);
  // The page file itself, byte for byte.
  EXPECT_EQ(toolkit.body,
            read_bytes(mokrel::testing::source_file("sidecar/server/toolkit_page.html")));
  EXPECT_EQ(get(port(), "/hud/demo/banner.png").status, 404);
  EXPECT_EQ(get(port(), "/hud/missing/").status, 404);
  auto redirect = get(port(), "/hud/demo");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.headers["location"], "/hud/demo/");
}

TEST_F(HudFilesTest, NothingOutsideTheHudFolderIsReachable) {
  const char* paths[] = {
      "/hud/demo/../outside.txt",
      "/hud/demo/../../outside.txt",
      "/hud/demo/%2e%2e/%2e%2e/outside.txt",
      "/hud/demo/..%2f..%2foutside.txt",
      "/hud/demo/..%2F..%2Foutside.txt",
      "/hud/demo/%2e%2e%5coutside.txt",
      "/hud/demo/..\\..\\outside.txt",
      "/hud/demo/leak.txt",
      "/hud/demo/up/outside.txt",
      "/hud/demo/../other/index.html",
      "/hud/demo/main.html%00.png",
      "/hud/demo/%zz",
      "/hud/..%2fdemo/main.html",
      "/hud/Demo/main.html",
      "/hud/linked/",
      "/hud/linked/index.html",
  };
  for (auto* p : paths) {
    auto r = get(port(), p);
    EXPECT_TRUE(r.status == 403 || r.status == 404 || r.status == 400) << p << " -> " << r.status;
    EXPECT_EQ(r.body.find("secret"), std::string::npos) << p;
    EXPECT_EQ(r.body.find("other</html>"), std::string::npos) << p;
  }
}

TEST_F(TavrelTest, ActionReachesThatHudsPagesAndNoOther) {
  WsClient demo1(port(), "/ws?hud=demo"), demo2(port(), "/ws?hud=demo"),
      other(port(), "/ws?hud=other"), plain(port(), "/ws");
  ASSERT_TRUE(demo1.ok() && demo2.ok() && other.ok() && plain.ok());
  ASSERT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["subscribers"] == 4; }));
  auto r = post(port(), "/api/hud/demo/action", R"({"name":"toggle-scoreboard","value":""})",
                {{"Content-Type", "application/json"}});
  ASSERT_EQ(r.status, 200);
  for (auto* c : {&demo1, &demo2}) {
    Json m = Json::parse(c->read().value_or(""), nullptr, false);
    EXPECT_EQ(m["type"], "action");
    EXPECT_EQ(m["slug"], "demo");
    EXPECT_EQ(m["name"], "toggle-scoreboard");
    EXPECT_EQ(m["value"], "");
  }
  // The others' next message is the following state, not the action.
  std::string body = post_body(1);
  ASSERT_EQ(post(port(), "/gsi", body).status, 200);
  EXPECT_EQ(other.read().value_or(""), state_message(body));
  EXPECT_EQ(plain.read().value_or(""), state_message(body));
  EXPECT_EQ(demo1.read().value_or(""), state_message(body));

  EXPECT_EQ(post(port(), "/api/hud/Bad%20Slug/action", R"({"name":"x"})").status, 400);
  EXPECT_EQ(post(port(), "/api/hud/demo/action", "not json").status, 400);
}

TEST_F(TavrelTest, BadHostAndForeignOriginAreRefused) {
  std::string p = std::to_string(port());
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {{{"Host", "evil.example"}}, 403},
      {{{"Host", "127.0.0.1.evil.example"}}, 403},
      {{{"Host", "localhost.evil.example:" + p}}, 403},
      {{{"Host", "10.0.0.5:" + p}}, 403},
      {{{"Host", ""}}, 403},
      {{{"Host", "localhost:" + p}}, 200},
      {{{"Host", "[::1]:" + p}}, 200},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://127.0.0.1:1"}}, 403},
      {{{"Origin", "app://localhost.evil"}}, 403},
      {{{"Origin", "app://localhost"}}, 200},
      {{{"Origin", "http://127.0.0.1:" + p}}, 200},
  };
  for (auto& c : cases) {
    auto r = get(port(), "/status", c.headers);
    EXPECT_EQ(r.status, c.status) << c.headers[0].first << ": " << c.headers[0].second;
  }
  auto app = get(port(), "/status", {{"Origin", "app://localhost"}});
  EXPECT_EQ(app.headers["access-control-allow-origin"], "app://localhost");
  EXPECT_EQ(get(port(), "/status").headers.count("access-control-allow-origin"), 0u);

  auto preflight = [&](const std::string& origin) {
    std::vector<std::pair<std::string, std::string>> h = {
        {"Access-Control-Request-Method", "PUT"},
        {"Access-Control-Request-Headers", "content-type"}};
    if (!origin.empty()) h.push_back({"Origin", origin});
    return http_request(port(), http::verb::options, "/xray/settings", {}, h);
  };
  auto ok = preflight("app://localhost");
  EXPECT_EQ(ok.status, 204);
  EXPECT_EQ(ok.headers["access-control-allow-origin"], "app://localhost");
  EXPECT_NE(ok.headers["access-control-allow-methods"].find("PUT"), std::string::npos);
  EXPECT_EQ(preflight("http://evil.example").status, 403);
  EXPECT_EQ(preflight("").status, 403);
  EXPECT_EQ(preflight("http://127.0.0.1:" + p).status, 403);

  // Another site's page may change nothing, even without an Origin (an image's GET).
  struct CrossSite {
    http::verb method;
    const char* path;
    int status;
  } cross[] = {
      {http::verb::get, "/replays/play-last", 403},
      {http::verb::post, "/replays/play-last", 403},
      {http::verb::post, "/replays/stop", 403},
      {http::verb::put, "/xray/settings", 403},
      {http::verb::get, "/status", 200},
      {http::verb::get, "/replays/status", 200},
  };
  for (auto& c : cross) {
    auto r = http_request(port(), c.method, c.path, "{}", {{"Sec-Fetch-Site", "cross-site"}});
    EXPECT_EQ(r.status, c.status) << c.path;
  }
  // Our own front end is another site to the web view, and names its origin.
  EXPECT_EQ(http_request(port(), http::verb::post, "/replays/stop", "",
                         {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "app://localhost"}})
                .status,
            200);

  EXPECT_FALSE(WsClient(port(), "/ws", "http://evil.example").ok());
  EXPECT_TRUE(WsClient(port(), "/ws", "app://localhost").ok());
  EXPECT_TRUE(WsClient(port(), "/ws", "http://127.0.0.1:" + p).ok());
}

// A method a route does not take is 405, a path no route takes 404, both as JSON with the
// app origin's CORS header, but for the game's own /gsi, which answers no page.
TEST_F(TavrelTest, WrongMethodsAndUnknownPathsAreRefused) {
  struct Case {
    http::verb method;
    const char* path;
    int status;
    bool cors;
  } cases[] = {
      {http::verb::post, "/status", 405, true},
      {http::verb::get, "/gsi", 405, false},
      {http::verb::put, "/state", 405, true},
      {http::verb::post, "/hud", 405, true},
      {http::verb::post, "/hud/demo/index.html", 405, true},
      {http::verb::get, "/api/hud/demo/action", 405, true},
      {http::verb::post, "/api/hud/demo/other", 404, true},
      {http::verb::post, "/api/hud/demo", 404, true},
      {http::verb::put, "/stats/maps", 405, true},
      {http::verb::delete_, "/stats/maps/x/heat", 405, true},
      {http::verb::get, "/stats/other", 404, true},
      {http::verb::get, "/stats/mapsx", 404, true},
      {http::verb::get, "/stats", 404, true},
      {http::verb::post, "/cameras/session", 405, true},
      {http::verb::get, "/cameras/session/x", 404, true},
      {http::verb::delete_, "/aware/settings", 405, true},
      {http::verb::get, "/aware/other", 404, true},
      {http::verb::get, "/replays/other", 404, true},
      {http::verb::get, "/xray", 404, true},
      {http::verb::get, "/ws", 404, true},  // no upgrade asked for
      {http::verb::get, "/nothing", 404, true},
  };
  for (const auto& c : cases) {
    auto r = http_request(port(), c.method, c.path, "", {{"Origin", "app://localhost"}});
    std::string what = std::string(http::to_string(c.method)) + " " + c.path;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(json_of(r)["error"], c.status == 405 ? "method not allowed" : "not found") << what;
    EXPECT_EQ(r.headers["content-type"], "application/json") << what;
    EXPECT_EQ(r.headers.count("access-control-allow-origin"), c.cors ? 1u : 0u) << what;
  }
}

// The mirv link feeds the statistics and replays and takes camera commands: a page's
// WebSocket, a HUD's or the program's, may not take it over from the game's script.
TEST_F(TavrelTest, OnlyTheGamesScriptLinksToMirv) {
  WsClient game(port(), "/mirv?name=mokrel");
  ASSERT_TRUE(game.ok());
  ASSERT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["mirv"]["connected"]; }));
  // No origin: no Origin header at all.
  auto handshake = [&](const std::string& path, const std::optional<std::string>& origin) {
    std::vector<std::pair<std::string, std::string>> h = {
        {"Upgrade", "websocket"},
        {"Connection", "Upgrade"},
        {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
        {"Sec-WebSocket-Version", "13"}};
    if (origin) h.push_back({"Origin", *origin});
    return raw_request(port(), request_bytes("GET", path, "", h)).status;
  };
  std::string hud = "http://127.0.0.1:" + std::to_string(port());
  struct Case {
    const char* path;
    std::optional<std::string> origin;
    int status;
  } cases[] = {
      {"/mirv?name=mokrel", hud, 403},
      {"/mirv?name=mokrel", std::string(serverkit::kAppOrigin), 403},
      {"/mirv?name=mokrel", "http://evil.example", 403},
      {"/mirv?name=mokrel", "", 403},  // an Origin header, though empty, is not the game
      {"/ws", hud, 101},
      {"/ws", std::string(serverkit::kAppOrigin), 101},
      {"/ws", std::nullopt, 101},
      {"/ws", "http://evil.example", 403},
  };
  for (const auto& c : cases)
    EXPECT_EQ(handshake(c.path, c.origin), c.status)
        << c.path << " " << c.origin.value_or("(none)");
  // The game's link is the one it was: its events still count.
  ASSERT_TRUE(game.send(R"({"eventName":"ao2ev","values":[]})"));
  EXPECT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["mirv"]["events"] == 1; }));
  EXPECT_EQ(json_of(get(port(), "/status"))["mirv"]["connected"], true);
}

TEST_F(TavrelTest, HudPagesMayActAndReadButOnlyTheProgramChangesTheSidecar) {
  std::string self = "http://127.0.0.1:" + std::to_string(port());
  struct Case {
    http::verb method;
    const char* path;
    const char* body;
    std::string origin;
    int status;
  } cases[] = {
      {http::verb::put, "/aware/settings", "{}", self, 403},
      {http::verb::put, "/ao2/settings", "{}", self, 403},
      {http::verb::put, "/replays/settings", "{}", self, 403},
      {http::verb::put, "/xray/settings", "{}", self, 403},
      {http::verb::put, "/cameras/session", "{}", self, 403},
      {http::verb::post, "/replays/stop", "", self, 403},
      {http::verb::post, "/cinematics/install", "PK", self, 403},
      {http::verb::post, "/aware/load", "PK", self, 403},
      {http::verb::post, "/api/hud/studio/action", R"({"name":"x"})", self, 200},
      {http::verb::get, "/cameras/session", "", self, 200},
      {http::verb::get, "/state", "", self, 200},
      {http::verb::put, "/aware/settings", "{}", "app://localhost", 200},
      {http::verb::put, "/cameras/session", "{}", "app://localhost", 200},
      // A local program names no origin: it may post HUD actions (the program's hotkeys do)
      // and read, but change nothing else.
      {http::verb::put, "/aware/settings", "{}", "", 403},
      {http::verb::put, "/replays/settings", "{}", "", 403},
      {http::verb::put, "/cameras/session", "{}", "", 403},
      {http::verb::post, "/replays/stop", "", "", 403},
      {http::verb::post, "/ao2/prepare", "", "", 403},
      {http::verb::post, "/cinematics/install", "PK", "", 403},
      {http::verb::post, "/api/hud/studio/action", R"({"name":"x"})", "", 200},
      {http::verb::get, "/aware/settings", "", "", 200},
  };
  for (auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/json"}};
    if (!c.origin.empty()) headers.push_back({"Origin", c.origin});
    auto r = http_request(port(), c.method, c.path, c.body, headers);
    EXPECT_EQ(r.status, c.status) << c.path << " from " << c.origin << ": " << r.body;
  }
}

TEST_F(TavrelTest, HostileRequestsEndOnlyTheirOwnConnection) {
  auto chunked = [](const std::string& path, const std::string& tail) {
    return request_bytes("POST", path, tail, {{"Transfer-Encoding", "chunked"}});
  };
  auto put_json = [](const std::string& path, const std::string& body, const std::string& origin) {
    return request_bytes("PUT", path, body,
                         {{"Origin", origin}, {"Content-Type", "application/json"}});
  };
  auto post_json = [](const std::string& path, const std::string& body) {
    return request_bytes("POST", path, body);
  };
  std::string deep = nested_json(60000);
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"a trailer of 64 KiB", chunked("/gsi", "0\r\nX: " + std::string(65536, 'a') + "\r\n\r\n"),
       413},
      {"a trailer of many short fields",
       chunked(
           "/gsi", "0\r\n" +
                       [] {
                         std::string t;
                         for (int i = 0; i < 4000; ++i) t += "X" + std::to_string(i) + ": v\r\n";
                         return t;
                       }() +
                       "\r\n"),
       413},
      {"a second Host", request_bytes("GET", "/status", "", {{"Host", "evil.example"}}), 400},
      {"a deep action value",
       post_json("/api/hud/studio/action", "{\"name\":\"x\",\"value\":" + deep + "}"), 400},
      {"a deep autospec",
       put_json("/aware/settings", "{\"autospec\":" + deep + "}", "app://localhost"), 400},
      {"a deep replay peer",
       put_json("/replays/settings", "{\"peer\":" + deep + "}", "app://localhost"), 400},
      {"a deep camera session",
       put_json("/cameras/session", "{\"assignments\":[{\"slotId\":\"a\",\"x\":" + deep + "}]}",
                "app://localhost"),
       400},
      {"a deep game post", post_json("/gsi", deep), 400},
  };
  for (auto& c : cases) {
    EXPECT_EQ(raw_request(port(), c.bytes).status, c.status) << c.what;
    ASSERT_EQ(get(port(), "/status").status, 200) << "the sidecar ended after " << c.what;
  }
  // Nesting up to the limit is a body like any other.
  auto at_limit = "{\"assignments\":[{\"slotId\":\"a\",\"x\":" + nested_json(61) + "}]}";
  EXPECT_EQ(raw_request(port(), put_json("/cameras/session", at_limit, "app://localhost")).status,
            200);

  // A mirv message nested too deep is dropped and counted.
  WsClient mirv(port(), "/mirv");
  ASSERT_TRUE(mirv.ok());
  ASSERT_TRUE(mirv.send(R"({"eventName":"statsev","values":)" + deep + "}"));
  ASSERT_TRUE(mirv.send(R"({"eventName":"onGameEvent","values":[1,2,")" + std::string(20000, '[') +
                        "\"]}"));
  EXPECT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["mirv"]["dropped"] == 1; }));
  EXPECT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["mirv"]["events"] == 1; }));

  // A reader line nested too deep is a bad line.
  asio::io_context ioc;
  auto reader = connect_reader(ioc);
  asio::write(reader, asio::buffer("{\"tk\":1,\"p\":" + deep + "}\n{\"tk\":2}\n"));
  EXPECT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["harvester"]["lastTick"] == 2; }));
  EXPECT_EQ(json_of(get(port(), "/status"))["harvester"]["badLines"], 1);
}

// An upload holds its route while it comes; one that stops is answered 408 with its code within
// the progress watch's window, and the route is the next one's at once. Meanwhile the program's
// own upload is refused with a code it says (and may read: the app's CORS header).
TEST_F(TavrelTest, UploadsRunOneAtATimePerRouteAndAStalledOneIsAnswered) {
  asio::io_context ioc;
  auto first = connect_tcp(ioc, port());
  const std::vector<std::pair<std::string, std::string>> program = {
      {"Origin", std::string(serverkit::kAppOrigin)}};
  // Announces far more than it sends, then stops.
  asio::write(first, asio::buffer(std::string(
                         "POST /cinematics/install HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Origin: app://localhost\r\nContent-Length: 1000000\r\n\r\nPK")));
  auto second = [&] {
    return raw_request(port(), request_bytes("POST", "/cinematics/install", "PK", program));
  };
  HttpReply busy;
  EXPECT_TRUE(eventually([&] { return (busy = second()).status == 503; }));
  EXPECT_EQ(json_of(busy)["code"], "upload.busy");
  EXPECT_EQ(busy.headers["access-control-allow-origin"], serverkit::kAppOrigin);
  // Another upload route is not held up.
  EXPECT_NE(raw_request(port(), request_bytes("POST", "/aware/load", "PK", program)).status, 503);
  // The stalled client is told, and the route is free.
  std::string answer;
  char buf[4096];
  beast::error_code ec;
  while (!ec) answer.append(buf, first.read_some(asio::buffer(buf), ec));
  EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
  EXPECT_NE(answer.find(R"("code":"request.too_slow")"), std::string::npos) << answer;
  EXPECT_NE(second().status, 503);
}

// Each upload route takes what its kind can be: a model no more than the engines read, a pack
// more. The cap answers before the body is read.
TEST_F(TavrelTest, EachUploadRouteHasItsOwnCap) {
  const std::string over_a_model(16 * 1024 * 1024 + 1, 'x');
  struct Case {
    const char* route;
    int status;
  } cases[] = {
      {"/aware/load", 413},
      {"/ao2/load", 413},
      {"/cinematics/install?map=mirage&version=1", 400},  // not a zip, but read whole
  };
  for (const auto& c : cases)
    EXPECT_EQ(post(port(), c.route, over_a_model).status, c.status) << c.route;
}

// The upload files a server holds open in `dir`: their names, gone from the folder already,
// with their sizes and permissions.
struct OpenSpool {
  std::string name;
  std::uintmax_t size;
  fs::perms perms;
};
std::vector<OpenSpool> open_spools(pid_t pid, const fs::path& dir) {
  std::vector<OpenSpool> out;
  std::error_code ec;
  const std::string gone = " (deleted)";
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code e;
    std::string target = fs::read_symlink(fd.path(), e).string();
    if (e || target.rfind((dir / "upload-").string(), 0) != 0 || !target.ends_with(gone)) continue;
    target.resize(target.size() - gone.size());
    out.push_back({fs::path(target).filename().string(), fs::file_size(fd.path(), e),
                   fs::status(fd.path(), e).permissions()});
  }
  return out;
}

TEST_F(TavrelTest, AnUnfinishedUploadGoesToAFileNotMemoryAndLeavesNothingWhenCutOff) {
  const fs::path store = media_.path() / "tavrel";
  // A link planted where an upload's file might go is never written through.
  fs::create_directories(store);
  mokrel::testing::write_file(media_.path() / "victim", "kept");
  fs::create_symlink(media_.path() / "victim", store / "upload-aware-load.part");
  // Each sends a part of what it announces, within its route's cap.
  constexpr std::size_t kMiB = 1024 * 1024;
  struct Case {
    const char* route;
    const char* stem;
    std::size_t announced, sent;
  };
  for (const Case& c : {Case{"/cinematics/install?map=mirage&version=1",
                             "upload-cinematics-install-", 200 * kMiB, 64 * kMiB},
                        Case{"/aware/load", "upload-aware-load-", 16 * kMiB, 12 * kMiB},
                        Case{"/ao2/load", "upload-ao2-load-", 16 * kMiB, 12 * kMiB}}) {
    SCOPED_TRACE(c.route);
    long rss_before = server_->rss_kib();
    asio::io_context ioc;
    auto upload = connect_tcp(ioc, port());
    asio::write(upload, asio::buffer(std::string("POST ") + c.route +
                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: app://localhost\r\n"
                                     "Content-Length: " +
                                     std::to_string(c.announced) + "\r\n\r\n"));
    std::string block(kMiB, 'x');
    for (std::size_t sent = 0; sent < c.sent; sent += block.size())
      asio::write(upload, asio::buffer(block));
    std::vector<OpenSpool> spools;
    ASSERT_TRUE(eventually([&] {
      spools = open_spools(server_->pid(), store);
      return spools.size() == 1 && spools[0].size == c.sent;
    }));
    // A name of its own, already gone from the folder, so neither a kill nor a second
    // sidecar on the folder finds it; readable by us alone.
    EXPECT_EQ(spools[0].name.rfind(c.stem, 0), 0u) << spools[0].name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(store / spools[0].name)));
    EXPECT_EQ(spools[0].perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A quarter of what was sent: the server's own allocations move, the upload must not.
    EXPECT_LT(server_->rss_kib() - rss_before, static_cast<long>(c.sent / 1024 / 4));
    upload.close();
    EXPECT_TRUE(eventually([&] { return open_spools(server_->pid(), store).empty(); }));
  }
  EXPECT_EQ(read_bytes(media_.path() / "victim"), "kept");
  fs::remove(store / "upload-aware-load.part");
  // Nor does one refused half-way (a broken chunk), nor a finished one the route refuses.
  std::string broken = request_bytes(
      "POST", "/ao2/load", "", {{"Origin", "app://localhost"}, {"Transfer-Encoding", "chunked"}});
  broken += "100000\r\n" + std::string(0x100000, 'x') + "\r\nzz\r\n";
  EXPECT_EQ(raw_request(port(), broken).status, 400);
  EXPECT_EQ(post(port(), "/cinematics/install?map=nuke&version=1", "PACK").status, 400);
  EXPECT_TRUE(eventually([&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(media_.path() / "tavrel", ec))
      if (entry.path().extension() == ".part") return false;
    return true;
  }));
}

TEST(TavrelLimits, IdleConnectionsUpToTheDescriptorLimitAreRefusedAndTheServerRecovers) {
  TempDir media;
  // 128 descriptors: room for about 60 connections.
  Tavrel server(media.path(), {}, "/usr/bin/prlimit",
                {"--nofile=128:128", tavrel_binary().string()});
  ASSERT_TRUE(server.ready()) << server.output();
  Crowd crowd(server.port());
  auto open = crowd.websockets("/ws", 100);
  EXPECT_GT(open, 20u);
  EXPECT_LT(open, 100u);
  // Idle subscribers leave room for requests.
  EXPECT_EQ(get(server.port(), "/status").status, 200);
  crowd.idle(200);
  EXPECT_NE(get(server.port(), "/status").status, 200);
  crowd.leave();
  EXPECT_TRUE(eventually([&] { return get(server.port(), "/status").status == 200; }));
  WsClient again(server.port(), "/ws");
  EXPECT_TRUE(again.ok());
  EXPECT_TRUE(
      eventually([&] { return json_of(get(server.port(), "/status"))["subscribers"] == 1; }));
}

// The test's own descriptor limit raised to hold `n` sockets, or why it cannot be.
std::optional<std::string> room_for_sockets(rlim_t n) {
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max < n + 256)
    return "this test holds " + std::to_string(n) + " sockets; the descriptor limit is " +
           std::to_string(own.rlim_max);
  own.rlim_cur = own.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &own) != 0) return "cannot raise the descriptor limit";
  return std::nullopt;
}

// Over the reader port's own cap the server keeps its slots, and a silent connection is closed
// soon, so the reader gets in once they are gone.
TEST(TavrelLimits, SilentReaderPortSocketsLeaveTheServerAndTheReaderRoom) {
  constexpr int kSilent = 1000;
  if (auto why = room_for_sockets(kSilent)) GTEST_SKIP() << *why;
  TempDir media;
  Tavrel server(media.path(), {}, "/usr/bin/prlimit",
                {"--nofile=1024:1024", tavrel_binary().string()});
  ASSERT_TRUE(server.ready()) << server.output();
  std::string opening = reader_opening(server.port());
  asio::io_context ioc;
  std::vector<tcp::socket> silent;
  for (int i = 0; i < kSilent; ++i) silent.push_back(connect_tcp(ioc, server.harvester_port()));
  EXPECT_EQ(get(server.port(), "/status").status, 200);
  EXPECT_EQ(http_request(server.port(), http::verb::post, "/gsi", post_body(1)).status, 200);
  EXPECT_EQ(get(server.port(), "/hud/toolkit/").status, 200);
  // The few the port took are closed when their opening line does not come.
  bool in = eventually(
      [&] {
        auto reader = connect_tcp(ioc, server.harvester_port());
        beast::error_code ec;
        asio::write(reader, asio::buffer(opening + "{\"tk\":7,\"pov\":0}\n"), ec);
        return eventually(
            [&] { return json_of(get(server.port(), "/status"))["harvester"]["lastTick"] == 7; },
            std::chrono::milliseconds(500));
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(in) << "the reader never got in";
}

// Silent connections that fill the reader port's cap give way to a newcomer, oldest first, so
// holding every slot keeps the reader out no longer than its own connect.
TEST_F(TavrelTest, AReaderGetsInPastSilentConnectionsHoldingEverySlot) {
  std::string opening = reader_opening();
  asio::io_context ioc;
  std::vector<tcp::socket> silent;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(connect_tcp(ioc, server_->harvester_port()));
    asio::write(silent.back(), asio::buffer(std::string("{")));  // a line it never ends
  }
  auto reader = connect_tcp(ioc, server_->harvester_port());
  asio::write(reader, asio::buffer(opening + "{\"tk\":7,\"pov\":0}\n"));
  EXPECT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["harvester"]["lastTick"] == 7; }));
}

// The status of one request answered within `limit`, else 0. The blocking client would wait
// for as long as the server holds the connection unaccepted.
int status_within(std::uint16_t port, http::verb method, const std::string& target,
                  const std::string& body, std::chrono::seconds limit) {
  asio::io_context ioc;
  beast::tcp_stream s(ioc);
  s.expires_after(limit);
  http::request<http::string_body> req{method, target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.body() = body;
  req.prepare_payload();
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  int status = 0;
  s.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                  [&](beast::error_code ec) {
                    if (ec) return;
                    http::async_write(s, req, [&](beast::error_code wec, std::size_t) {
                      if (wec) return;
                      http::async_read(s, buf, res, [&](beast::error_code rec, std::size_t) {
                        if (!rec) status = res.result_int();
                      });
                    });
                  });
  ioc.run();
  return status;
}

// Slow readers of a large HUD file hold a descriptor for the connection and one for the
// file: the cap counts both, and leaves room for the program's requests.
TEST(TavrelLimits, SlowReadersOfAHudFileLeaveRoomForEveryoneElse) {
  constexpr int kReaders = 950;
  if (auto why = room_for_sockets(kReaders)) GTEST_SKIP() << *why;
  TempDir media;
  mokrel::testing::write_file(media.path() / "huds" / "big" / "index.html", "<html>big</html>");
  mokrel::testing::write_file(media.path() / "huds" / "big" / "intro.webm",
                              std::string(8 * 1024 * 1024, 'v'));
  Tavrel server(media.path(), {}, "/usr/bin/prlimit",
                {"--nofile=1024:1024", tavrel_binary().string()});
  ASSERT_TRUE(server.ready()) << server.output();
  asio::io_context ioc;
  std::vector<tcp::socket> readers;
  const std::string request = "GET /hud/big/intro.webm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; i < kReaders; ++i) {
    tcp::socket s(ioc);
    beast::error_code ec;
    s.open(tcp::v4(), ec);
    s.set_option(asio::socket_base::receive_buffer_size(4096), ec);  // reads slowly: never
    s.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port()), ec);
    if (!ec) asio::write(s, asio::buffer(request), ec);
    readers.push_back(std::move(s));
  }
  // Refused readers are drained for a moment before their connections close, and the server
  // accepts the readers queued before a request one by one while it writes to those it serves:
  // on a busy machine that takes seconds (9 s under a load of 24 on 8 cores). A server that
  // answered only once the readers it serves time out (the write time-out, 120 s) still fails.
  auto answers = [&](http::verb method, const char* target, const std::string& body) {
    return eventually(
        [&] {
          return status_within(server.port(), method, target, body, std::chrono::seconds(5)) == 200;
        },
        std::chrono::seconds(60));
  };
  EXPECT_TRUE(answers(http::verb::get, "/status", ""));
  EXPECT_TRUE(answers(http::verb::post, "/gsi", post_body(1)));
}

fs::path sample_pack() {
  return build_dir("MOKREL_BIN_DIR").parent_path() / "samples" / "account" / "cinematics" /
         "mirage.pack";
}

// An upload the disk cannot take is answered with the reason; the server goes on; a pack whose
// files the disk cannot take, too. The data folder is a full file system of 1 MiB, mounted in a
// mount namespace of the server's own.
TEST(TavrelLimits, AnUploadOnAFullDiskIsAnsweredWithTheReason) {
  if (std::system("unshare -m true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mounting a small file system needs a mount namespace (root)";
  TempDir media;
  const fs::path store = media.path() / "tavrel";
  fs::create_directories(store);
  Tavrel server(media.path(), {}, "/usr/bin/unshare",
                {"-m", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$0\" && exec \"$1\"",
                 store.string(), tavrel_binary().string()});
  ASSERT_TRUE(server.ready()) << server.output();
  for (const char* route : {"/aware/load", "/cinematics/install?map=mirage&version=1"}) {
    auto r = post(server.port(), route, std::string(3 * 1024 * 1024, 'x'));
    EXPECT_EQ(r.status, 507) << route << ": " << r.body;
    EXPECT_EQ(json_of(r)["error"], "cannot store the upload: No space left on device") << route;
    EXPECT_EQ(json_of(r)["code"], mokrel::codes::kDiskFull) << route;
    EXPECT_EQ(json_of(r)["values"]["file"], store.string()) << route;
  }
  // A small pack that unpacks to more than the disk takes: the upload fits, its files do not.
  auto sample = mokrel::zip::Reader::open_file(sample_pack());
  ASSERT_TRUE(sample) << sample.error();
  auto manifest = sample->read(*sample->find("pack.json"));
  ASSERT_TRUE(manifest);
  TempDir tmp;
  auto w = mokrel::zip::Writer::create(tmp.path() / "full.zip", {});
  ASSERT_TRUE(w->start_entry("pack.json") && w->write_entry(*manifest));
  const std::vector<std::uint8_t> zeros(4 * 1024 * 1024, 0);
  ASSERT_TRUE(w->start_entry("campaths/long.campath") && w->write_entry(zeros));
  ASSERT_TRUE(w->finish());
  auto r = post(server.port(), "/cinematics/install?map=mirage&version=1",
                read_bytes(tmp.path() / "full.zip"));
  EXPECT_EQ(r.status, 507) << r.body;
  EXPECT_NE(json_of(r)["error"].get<std::string>().find("No space left on device"),
            std::string::npos)
      << r.body;
  EXPECT_EQ(json_of(r)["code"], mokrel::codes::kDiskFull) << r.body;
  EXPECT_EQ(json_of(r)["values"]["file"], (store / "cinematics").string()) << r.body;
  EXPECT_EQ(get(server.port(), "/status").status, 200);
}

// A change of settings that a full disk cannot take is answered 507 with its code and the
// file, and what is in force stays what the file holds. The data folder is a file system of
// 1 MiB, filled before the server starts, in a mount namespace of the server's own.
TEST(TavrelLimits, ASettingsChangeOnAFullDiskIsAnsweredWithItsCode) {
  if (std::system("unshare -m true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mounting a small file system needs a mount namespace (root)";
  TempDir media;
  const fs::path store = media.path() / "tavrel";
  fs::create_directories(store);
  Tavrel server(media.path(), {}, "/usr/bin/unshare",
                {"-m", "sh", "-c",
                 "mount -t tmpfs -o size=1m tmpfs \"$0\" && "
                 "{ head -c 2m /dev/zero >\"$0/filler\" 2>/dev/null; exec \"$1\"; }",
                 store.string(), tavrel_binary().string()});
  ASSERT_TRUE(server.ready()) << server.output();
  const std::string before = get(server.port(), "/xray/settings").body;
  auto r = put(server.port(), "/xray/settings", R"({"enabled":true})");
  EXPECT_EQ(r.status, 507) << r.body;
  EXPECT_EQ(json_of(r)["code"], mokrel::codes::kDiskFull) << r.body;
  EXPECT_EQ(json_of(r)["values"]["file"], (store / "settings.json").string()) << r.body;
  EXPECT_EQ(get(server.port(), "/xray/settings").body, before);
}

// Folders the server cannot write, though root: mounted read-only in a mount namespace of the
// server's own (a mode alone does not stop root). The memory reader's lock cannot be made in a
// read-only program folder: /ao2/prepare and the reader's state in /ao2/status say so with the
// lock file. A pack cannot be installed into a read-only packs folder, said with that folder.
TEST(TavrelStart, FoldersThatCannotBeWrittenAreSaidWithTheirFile) {
  if (std::system("unshare -m true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "a read-only mount needs a mount namespace (root)";
  const fs::path lib = test_installation() / "lib";
  if (!fs::exists(lib / "libplovik.so")) GTEST_SKIP() << "the memory reader is not built";
  TempDir media;
  const fs::path packs = media.path() / "tavrel" / "cinematics";
  fs::create_directories(packs);
  Tavrel server(media.path(), {}, "/usr/bin/unshare",
                {"-m", "sh", "-c",
                 "ro() { mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"; }; "
                 "ro \"$0\" && ro \"$1\" && exec \"$2\"",
                 lib.string(), packs.string(), tavrel_binary().string()});
  ASSERT_TRUE(server.ready()) << server.output();
  const std::string lock = (lib / "plovik.offsets.lock").string();
  auto refused = post(server.port(), "/ao2/prepare", "");
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(json_of(refused)["code"], mokrel::codes::kDiskNotWritable) << refused.body;
  EXPECT_EQ(json_of(refused)["values"]["file"], lock) << refused.body;
  Json dll = json_of(get(server.port(), "/ao2/status"))["dll"];
  EXPECT_EQ(dll["errorCode"], mokrel::codes::kDiskNotWritable) << dll;
  EXPECT_EQ(dll["errorValues"]["file"], lock) << dll;

  auto pack =
      post(server.port(), "/cinematics/install?map=mirage&version=1", read_bytes(sample_pack()));
  EXPECT_EQ(pack.status, 500) << pack.body;
  EXPECT_EQ(json_of(pack)["code"], mokrel::codes::kDiskNotWritable) << pack.body;
  EXPECT_EQ(json_of(pack)["values"]["file"], packs.string()) << pack.body;
  EXPECT_FALSE(fs::exists(packs / "mirage"));
}

TEST_F(TavrelTest, HarvesterLinesSplitAcrossReadsAndANewReaderTakesOverOnlyFromADeadOne) {
  asio::io_context ioc;
  auto first = connect_tcp(ioc, server_->harvester_port());
  auto send = [](tcp::socket& s, const std::string& bytes) { asio::write(s, asio::buffer(bytes)); };
  std::string opening = reader_opening();
  send(first, opening.substr(0, 5));
  send(first, opening.substr(5));
  send(first, R"({"hello":1,"versi)");
  send(
      first,
      R"(on":1,"gameBuild":14108,"offsetsBuild":-9223372036854775808,"missing":"dwViewAngles, m_iHealth"})");
  send(first, "\n{\"tk\":100,\"pov\":0,\"p\":[],\"o\":[]");
  send(first, "}\n");
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["harvester"]["lastTick"] == 100; }));
  Json dll = json_of(get(port(), "/ao2/status"))["dll"];
  EXPECT_EQ(dll["connected"], true);
  EXPECT_EQ(dll["gameBuild"], 14108);
  EXPECT_EQ(dll["offsetsBuild"], INT64_MIN);

  // Garbage bytes do not cost the connection; the next line is still read.
  send(first, std::string("\xff\xfe\x00garbage\r\n", 12) + "{\"tk\":104,\"pov\":0}\r\n");
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["harvester"]["lastTick"] == 104; }));
  EXPECT_GE(json_of(get(port(), "/status"))["harvester"]["badLines"], 1);

  // A newcomer while the reader is sending is closed, and its lines never count.
  std::string intruder_opening = reader_opening();
  send(first, "{\"tk\":104,\"pov\":0}\n");  // the reader sent just now
  auto intruder = connect_tcp(ioc, server_->harvester_port());
  send(intruder, intruder_opening);
  send(intruder,
       "{\"hello\":1,\"version\":1,\"gameBuild\":1,\"offsetsBuild\":1,\"missing\":\"\"}\n{\"tk\":9}"
       "\n");
  EXPECT_TRUE(reads_orderly_end(intruder));
  send(first, "{\"tk\":105,\"pov\":0}\n");
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["harvester"]["lastTick"] == 105; }));
  EXPECT_EQ(json_of(get(port(), "/ao2/status"))["dll"]["gameBuild"], 14108);

  // Once the reader's connection is gone, the next one takes over; the half line left on the
  // old one is gone.
  send(first, "{\"tk\":7");
  first.close();
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/ao2/status"))["dll"]["connected"] == false; }));
  auto second = connect_reader(ioc);
  send(second,
       "{\"hello\":1,\"version\":1,\"gameBuild\":14109,\"offsetsBuild\":14109,\"missing\":\"\"}\n");
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/ao2/status"))["dll"]["gameBuild"] == 14109; }));
  send(second, "{\"tk\":5,\"pov\":0}\n");
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["harvester"]["lastTick"] == 5; }));

  second.close();
  EXPECT_TRUE(
      eventually([&] { return json_of(get(port(), "/ao2/status"))["dll"]["connected"] == false; }));
}

TEST_F(TavrelTest, AWebPagesPostToTheReaderPortIsClosedBeforeAnyLineCounts) {
  asio::io_context ioc;
  auto reader = connect_reader(ioc);
  asio::write(reader, asio::buffer(std::string("{\"tk\":100,\"pov\":0}\n")));
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["harvester"]["lastTick"] == 100; }));
  // What a page's fetch(..., {method: 'POST', mode: 'no-cors', body}) sends.
  for (const char* method : {"POST", "GET", "PUT"}) {
    auto page = connect_tcp(ioc, server_->harvester_port());
    std::string body = "\n{\"tk\":424242}\n";
    std::string request = std::string(method) +
                          " / HTTP/1.1\r\nHost: 127.0.0.1:9941\r\nOrigin: https://evil.example\r\n"
                          "Content-Type: text/plain\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    beast::error_code ec;
    asio::write(page, asio::buffer(request), ec);
    EXPECT_TRUE(reads_orderly_end(page)) << method;
  }
  Json h = json_of(get(port(), "/status"))["harvester"];
  EXPECT_EQ(h["lastTick"], 100);
  EXPECT_EQ(h["connected"], true);
  asio::write(reader, asio::buffer(std::string("{\"tk\":101,\"pov\":0}\n")));
  EXPECT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["harvester"]["lastTick"] == 101; }));
}

// A local program that does not know this run's secret cannot feed the reader's lines, nor
// displace the reader: it is closed at its first line.
TEST_F(TavrelTest, AConnectionWithoutTheReadersSecretIsClosedBeforeAnyLineCounts) {
  asio::io_context ioc;
  std::string opening = reader_opening();
  ASSERT_EQ(opening.size(), 46u) << opening;  // {"secret":"<32 hex digits>"} and its line feed
  auto reader = connect_tcp(ioc, server_->harvester_port());
  asio::write(reader, asio::buffer(opening + "{\"tk\":100,\"pov\":0}\n"));
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["harvester"]["lastTick"] == 100; }));
  reader.close();  // a dead reader is replaced at once, so only the secret keeps the others out
  ASSERT_TRUE(eventually(
      [&] { return json_of(get(port(), "/status"))["harvester"]["connected"] == false; }));

  std::string wrong = opening;
  wrong[20] = wrong[20] == '0' ? '1' : '0';
  const std::pair<const char*, std::string> cases[] = {
      {"no secret", ""},
      {"another secret", wrong},
      {"the secret without its line's end", opening.substr(0, opening.size() - 1) + " "},
      {"the secret twice on a line", opening.substr(0, opening.size() - 1) + opening},
      {"the secret as a bare word", opening.substr(11, 32) + "\n"},
      {"a first line that never ends", std::string(4096, '{')},
  };
  for (const auto& [name, first] : cases) {
    auto intruder = connect_tcp(ioc, server_->harvester_port());
    beast::error_code ec;
    asio::write(intruder,
                asio::buffer(first + "{\"hello\":1,\"version\":1}\n{\"tk\":424242,\"pov\":0}\n"),
                ec);
    EXPECT_TRUE(reads_orderly_end(intruder)) << name;
    Json h = json_of(get(port(), "/status"))["harvester"];
    EXPECT_EQ(h["lastTick"], 100) << name;
    EXPECT_EQ(h["connected"], false) << name;
  }

  auto again = connect_reader(ioc);
  asio::write(again, asio::buffer(std::string("{\"tk\":101,\"pov\":0}\n")));
  EXPECT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["harvester"]["lastTick"] == 101; }));
  EXPECT_EQ(server_->output().find(opening.substr(11, 32)), std::string::npos)
      << "the secret was logged";
}

TEST_F(TavrelTest, BrokenClientsDoNotAffectOthers) {
  asio::io_context ioc;
  // Slow clients that never finish their header.
  std::vector<tcp::socket> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(connect_tcp(ioc, port()));
    asio::write(slow.back(), asio::buffer(std::string("GET /status HTTP/1.1\r\nHost: 127.0")));
  }
  // A truncated request: a body announced but cut short.
  {
    auto cut = connect_tcp(ioc, port());
    asio::write(
        cut, asio::buffer(std::string(
                 "POST /gsi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000\r\n\r\n{\"a\":")));
  }
  // Garbage instead of HTTP.
  {
    auto junk = connect_tcp(ioc, port());
    asio::write(junk, asio::buffer(
                          std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15)));
    char buf[512];
    beast::error_code ec;
    std::size_t n = junk.read_some(asio::buffer(buf), ec);
    EXPECT_NE(std::string(buf, n).find("400"), std::string::npos);
  }
  // A body over the cap is refused without being read whole.
  EXPECT_EQ(post(port(), "/gsi", std::string(3 * 1024 * 1024, ' ')).status, 413);
  // A mirv peer sending nonsense.
  WsClient mirv(port(), "/mirv?name=mokrel");
  ASSERT_TRUE(mirv.ok());
  mirv.send("{not json");
  mirv.send(R"({"eventName":12})");

  WsClient sub(port(), "/ws");
  ASSERT_TRUE(sub.ok());
  std::string body = post_body(7);
  EXPECT_EQ(post(port(), "/gsi", body).status, 200);
  EXPECT_EQ(sub.read().value_or(""), state_message(body));
  EXPECT_EQ(get(port(), "/status").status, 200);
  EXPECT_EQ(json_of(get(port(), "/status"))["mirv"]["connected"], true);
}

TEST_F(TavrelTest, WebSocketFragmentsPingsAndBadFrames) {
  // A message in two fragments counts once.
  {
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws(ioc);
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port()));
    ws.handshake("127.0.0.1", "/mirv?name=mokrel");
    ws.text(true);
    ws.write_some(false, asio::buffer(std::string(R"({"eventName":"ao)")));
    ws.write_some(true, asio::buffer(std::string(R"(2ev","values":[]})")));
    ASSERT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["mirv"]["events"] == 1; }));
  }
  // A ping is answered with a pong carrying the same bytes.
  {
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws(ioc);
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port()));
    ws.handshake("127.0.0.1", "/ws");
    std::string pong;
    ws.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) pong = std::string(payload);
    });
    ws.ping("are you there");
    ASSERT_EQ(post(port(), "/gsi", post_body(1)).status, 200);
    beast::flat_buffer buf;
    ws.read(buf);
    EXPECT_EQ(pong, "are you there");
    EXPECT_EQ(beast::buffers_to_string(buf.data()), state_message(post_body(1)));
    ws.close(websocket::close_code::normal);  // the closing handshake completes
  }
  // An unmasked client frame ends the connection.
  {
    asio::io_context ioc;
    auto s = raw_ws(ioc, port(), "/ws");
    asio::write(s, asio::buffer(std::string("\x81\x02hi", 4)));
    char buf[256];
    beast::error_code ec;
    while (!ec) s.read_some(asio::buffer(buf), ec);
    EXPECT_EQ(ec, asio::error::eof);
  }
}

TEST_F(TavrelTest, ASubscriberThatStopsReadingIsDroppedAndOthersGetEverything) {
  asio::io_context ioc;
  auto stuck = raw_ws(ioc, port(), "/ws");
  int rcv = 4096;
  ::setsockopt(stuck.native_handle(), SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
  WsClient live(port(), "/ws");
  ASSERT_TRUE(live.ok());
  ASSERT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["subscribers"] == 2; }));
  constexpr int kPosts = 200;
  auto body = [](int i) {
    return R"({"seq":)" + std::to_string(i) + R"(,"pad":")" + std::string(200 * 1024, 'x') +
           R"(","auth":{"token":")" + kFixtureToken + "\"}}";
  };
  int seen = 0;
  std::thread reader([&] {
    for (int i = 1; i <= kPosts; ++i) {
      auto m = live.read();
      if (!m || *m != state_message(body(i))) return;
      seen = i;
    }
  });
  for (int i = 1; i <= kPosts; ++i) ASSERT_EQ(post(port(), "/gsi", body(i)).status, 200);
  reader.join();
  EXPECT_EQ(seen, kPosts);
  EXPECT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["subscribers"] == 1; }));
}

TEST_F(TavrelTest, MirvLinkGetsHelloSwitchesAndCheckedColours) {
  WsClient mirv(port(), "/mirv?name=mokrel");
  ASSERT_TRUE(mirv.ok());
  EXPECT_EQ(mirv.read().value_or(""), R"({"eventName":"hello","values":[]})");
  EXPECT_EQ(mirv.read().value_or(""), R"({"eventName":"stats","values":[true]})");
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/status"))["mirv"]["connected"] == true; }));

  ASSERT_EQ(put(port(), "/ao2/settings", R"({"enabled":true})").status, 200);
  EXPECT_EQ(mirv.read().value_or(""), R"({"eventName":"ao2","values":[true]})");

  // A colour that is not #rrggbb never reaches the console.
  auto bad = put(port(), "/xray/settings", R"({"enabled":true,"ctColor":"#fff\"; quit"})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(json_of(bad)["error"].is_string());
  ASSERT_EQ(put(port(), "/xray/settings", R"({"enabled":true,"ctColor":"#ff0000"})").status, 200);
  std::vector<std::string> cmds;
  for (int i = 0; i < 4; ++i) {
    Json m = Json::parse(mirv.read().value_or(""), nullptr, false);
    ASSERT_EQ(m["eventName"], "exec");
    cmds.push_back(m["values"][0]);
  }
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "xray_color_ct 255 0 0"), cmds.end());

  // Kills forwarded by the script become clips while replays are on: one the watched player
  // (the latest post's player) took part in is recorded, then ready; another is missed.
  ASSERT_EQ(put(port(), "/replays/settings",
                R"({"enabled":true,"obs":{"host":"127.0.0.1"},"timings":{"postRollMs":0}})")
                .status,
            200);
  ASSERT_EQ(post(port(), "/replays/obs/start-buffer", "").status, 200);
  ASSERT_EQ(post(port(), "/replays/obs/create-scene", "").status, 200);
  ASSERT_EQ(post(port(), "/gsi",
                 R"({"auth":{"token":")" + std::string(kFixtureToken) +
                     R"("},"map":{"round":4},"player":{"steamid":"7001"},)"
                     R"("allplayers":{"7001":{"team":"T"},"7002":{"team":"CT"}}})")
                .status,
            200);
  auto send_kill = [&](const char* attacker_id, const char* attacker, const char* victim) {
    Json death = {{"attacker", 1},
                  {"userid", 2},
                  {"weapon", "ak47"},
                  {"attacker_steamid", attacker_id},
                  {"attacker_name", attacker},
                  {"user_steamid", "7009"},
                  {"user_name", victim}};
    Json msg = {{"eventName", "onGameEvent"}, {"values", {170, "player_death", death.dump()}}};
    return mirv.send(msg.dump());
  };
  ASSERT_TRUE(send_kill("7001", "alpha", "bravo"));
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/replays/status"))["clips"].size() == 1; }));
  ASSERT_TRUE(send_kill("7002", "charlie", "delta"));
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/replays/status"))["clips"].size() == 2; }));
  Json clips = json_of(get(port(), "/replays/status"))["clips"];
  EXPECT_EQ(clips[0]["status"], "ready");
  EXPECT_EQ(clips[0]["round"], 5);
  EXPECT_EQ(clips[0]["side"], "T");
  EXPECT_NE(clips[0]["label"].get<std::string>().find("alpha"), std::string::npos);
  EXPECT_EQ(clips[1]["status"], "missed");
  EXPECT_EQ(clips[1]["side"], "CT");
  // A stream deck's "Website" button sends a GET.
  ASSERT_EQ(get(port(), "/replays/play-last").status, 200);
  EXPECT_EQ(json_of(get(port(), "/replays/status"))["playing"]["clipId"], clips[0]["id"]);
  ASSERT_EQ(post(port(), "/replays/stop", "").status, 200);
  EXPECT_TRUE(json_of(get(port(), "/replays/status"))["playing"].is_null());

  // A second script connection takes over; the first is closed.
  WsClient again(port(), "/mirv?name=mokrel");
  EXPECT_EQ(again.read().value_or(""), R"({"eventName":"hello","values":[]})");
}

TEST_F(TavrelTest, FeatureEndpointsAnswerTheMembersTheScreensRead) {
  struct Case {
    const char* path;
    std::vector<const char*> members;
  } cases[] = {
      {"/aware/settings", {"enabled", "autospec"}},
      {"/aware/status",
       {"modelLoaded", "modelError", "mirvConnected", "switchesSent", "lastSwitchTarget",
        "lastSwitchTs"}},
      {"/ao2/settings",
       {"enabled", "mapsDir", "sightLock", "avoidSmokes", "duelLock", "deathHold", "avoidKiller",
        "pace"}},
      {"/ao2/status",
       {"modelLoaded", "modelError", "error", "dll", "mirvConnected", "blockedByAware",
        "eventsMissing", "target", "switchesSent", "cuts", "map", "visibility", "geometry", "probs",
        "latencyMs"}},
      {"/cinematics/status",
       {"settings", "map", "active", "next", "error", "packs", "inRound", "early"}},
      {"/xray/settings",
       {"enabled", "followHud", "ctColor", "tColor", "smokes", "effective", "lastAppliedAt"}},
      {"/cameras/session", {"room", "assignments", "delayMs"}},
      {"/replays/status",
       {"settings", "obs", "vmix", "mirvConnected", "playing", "clips", "following"}},
  };
  for (auto& c : cases) {
    auto r = get(port(), c.path);
    ASSERT_EQ(r.status, 200) << c.path;
    Json j = json_of(r);
    for (auto* m : c.members) EXPECT_TRUE(j.contains(m)) << c.path << " lacks " << m;
  }
  Json ao2 = json_of(get(port(), "/ao2/status"));
  for (auto* m : {"connected", "gameBuild", "offsetsBuild", "error"})
    EXPECT_TRUE(ao2["dll"].contains(m)) << m;
  Json cin = json_of(get(port(), "/cinematics/status"));
  for (auto* m : {"enabled", "inRound", "cs2Dir"}) EXPECT_TRUE(cin["settings"].contains(m)) << m;
  EXPECT_TRUE(cin["inRound"].contains("reason"));
  Json rep = json_of(get(port(), "/replays/status"));
  for (auto* m : {"connected", "error", "version", "replayBuffer", "sceneReady"})
    EXPECT_TRUE(rep["obs"].contains(m)) << m;
  for (auto* m : {"connected", "error", "edition", "version", "replayInput"})
    EXPECT_TRUE(rep["vmix"].contains(m)) << m;
  for (auto* m : {"setupDone", "enabled", "pcs", "role", "output", "obs", "vmix", "timings",
                  "cstvDelayMs", "peer"})
    EXPECT_TRUE(rep["settings"].contains(m)) << m;
  EXPECT_EQ(post(port(), "/replays/obs/start-buffer", "").status, 409);  // no OBS address yet
  ASSERT_EQ(put(port(), "/replays/settings", R"({"obs":{"host":"127.0.0.1"}})").status, 200);
  EXPECT_TRUE(json_of(post(port(), "/replays/obs/start-buffer", "")).contains("restartObs"));
  Json found = json_of(get(port(), "/replays/vmix/find"))["found"];
  ASSERT_TRUE(found.is_array());
  for (auto& f : found)
    for (auto* m : {"host", "edition", "version"}) EXPECT_TRUE(f.contains(m)) << m;

  auto prep = post(port(), "/ao2/prepare", "");
  const fs::path lib = test_installation() / "lib";
  if (fs::exists(lib / "libplovik.so")) {
    ASSERT_EQ(prep.status, 200);
    EXPECT_EQ(fs::canonical(json_of(prep)["dllPath"].get<std::string>()),
              fs::canonical(lib / "libplovik.so"));
    // The shipped offsets are whole; the file beside the library names our harvester port.
    EXPECT_EQ(json_of(prep)["missing"], Json::array());
    EXPECT_NE(read_bytes(lib / "plovik.offsets")
                  .find("\nport=" + std::to_string(server_->harvester_port()) + "\n"),
              std::string::npos);
  } else {
    EXPECT_EQ(prep.status, 503);
    EXPECT_TRUE(json_of(prep)["error"].is_string());
  }
}

TEST_F(TavrelTest, SettingsPutsMergeCheckAndSurviveARestart) {
  auto r = put(port(), "/aware/settings", R"({"autospec":{"minHoldMs":2000}})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(json_of(r)["autospec"]["minHoldMs"], 2000);
  EXPECT_EQ(json_of(r)["autospec"]["switchMargin"], 0.12);  // untouched members stay
  ASSERT_EQ(put(port(), "/ao2/settings", R"({"pace":"fast","deathHold":1.25})").status, 200);
  ASSERT_EQ(put(port(), "/cinematics/settings", R"({"cs2Dir":"/games/cs2","enabled":true})").status,
            200);
  ASSERT_EQ(
      put(port(), "/replays/settings", R"({"vmix":{"host":"10.1.1.2","port":8088,"password":""}})")
          .status,
      200);
  EXPECT_EQ(json_of(get(port(), "/replays/status"))["settings"]["vmix"]["mainTab"],
            1);  // kept when absent

  struct Bad {
    const char* path;
    const char* body;
  } bad[] = {
      {"/ao2/settings", R"({"pace":"warp"})"},
      {"/ao2/settings", R"({"enabled":"yes"})"},
      {"/ao2/settings", R"({"nosuch":1})"},
      {"/aware/settings", "[]"},
      {"/aware/settings", "{"},
      {"/xray/settings", R"({"tColor":"red"})"},
      {"/xray/settings", R"({"followHud":"../x"})"},
      {"/replays/settings", R"({"vmix":{"mainTab":21}})"},
      {"/replays/settings", R"({"timings":{"preRollMs":-1}})"},
      {"/cameras/session", R"({"delayMs":"soon"})"},
  };
  for (auto& b : bad) {
    auto res = put(port(), b.path, b.body);
    EXPECT_EQ(res.status, 400) << b.path << " " << b.body;
    EXPECT_TRUE(json_of(res)["error"].is_string()) << b.path;
  }
  EXPECT_EQ(json_of(get(port(), "/ao2/settings"))["pace"], "fast");

  // The samples the build makes for the account stand-in: a pack and models in our format.
  fs::path samples = build_dir("MOKREL_BIN_DIR").parent_path() / "samples" / "account";
  std::string pack = read_bytes(samples / "cinematics" / "mirage.pack");
  ASSERT_EQ(
      post(port(), "/cinematics/install?map=mirage&version=3&spawns=CT%20A%2CT%20long,CT", pack)
          .status,
      200);
  EXPECT_EQ(post(port(), "/cinematics/install?map=..%2Fx&version=1", pack).status, 400);
  EXPECT_EQ(post(port(), "/cinematics/install?map=nuke&version=1", "PACK").status, 400);
  ASSERT_EQ(post(port(), "/ao2/load", read_bytes(samples / "models" / "ao2.model"),
                 {{"Content-Type", "application/octet-stream"}})
                .status,
            200);
  EXPECT_EQ(post(port(), "/aware/load", "").status, 400);
  EXPECT_EQ(post(port(), "/aware/load", read_bytes(samples / "models" / "ao2.model")).status, 400);

  // No temporary files are left next to the settings.
  for (auto& e : fs::directory_iterator(media_.path() / "tavrel"))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  server_.reset();
  server_ = std::make_unique<Tavrel>(media_.path());
  ASSERT_TRUE(server_->ready());
  EXPECT_EQ(json_of(get(port(), "/aware/settings"))["autospec"]["minHoldMs"], 2000);
  EXPECT_EQ(json_of(get(port(), "/ao2/settings"))["deathHold"], 1.25);
  EXPECT_EQ(json_of(get(port(), "/ao2/status"))["modelLoaded"], true);
  Json cin = json_of(get(port(), "/cinematics/status"));
  EXPECT_EQ(cin["settings"]["cs2Dir"], "/games/cs2");
  ASSERT_EQ(cin["packs"].size(), 1u);
  EXPECT_EQ(cin["packs"][0]["map"], "mirage");
  EXPECT_EQ(cin["packs"][0]["spawns"], Json({"CT A", "T long", "CT"}));
}

// A camera session as the cameras screen pushes it.
const Json kPushedSession = {
    {"server", "http://127.0.0.1:8787"},
    {"roomId", "r1"},
    {"token", "t1"},
    {"delayMs", 3000},
    {"assignments",
     {{{"slotId", "a1b2c3d4e5f6"}, {"label", "alpha"}, {"steamid", "76561198000000001"}}}}};

TEST_F(TavrelTest, CameraSessionReadsBackWhatWasPushed) {
  const Json& pushed = kPushedSession;
  ASSERT_EQ(put(port(), "/cameras/session", pushed.dump()).status, 200);
  Json s = json_of(get(port(), "/cameras/session"));
  EXPECT_EQ(s["room"],
            Json({{"server", "http://127.0.0.1:8787"}, {"roomId", "r1"}, {"token", "t1"}}));
  EXPECT_EQ(s["delayMs"], 3000);
  EXPECT_EQ(s["assignments"], pushed["assignments"]);
  EXPECT_EQ(http_request(port(), http::verb::delete_, "/cameras/session", "",
                         {{"Origin", "app://localhost"}})
                .status,
            200);
  s = json_of(get(port(), "/cameras/session"));
  EXPECT_TRUE(s["room"].is_null());
  EXPECT_TRUE(s["assignments"].empty());
}

// A restart keeps the room (so every player's link still works) and the replays' output, and
// says so; clips made after it are ready, not failed.
TEST_F(TavrelTest, ARestartKeepsTheCameraSessionAndTheReplayOutput) {
  const Json& pushed = kPushedSession;
  ASSERT_EQ(put(port(), "/cameras/session", pushed.dump()).status, 200);
  EXPECT_TRUE(json_of(get(port(), "/cameras/session"))["restore"].is_null());
  ASSERT_EQ(put(port(), "/replays/settings",
                R"({"enabled":true,"obs":{"host":"127.0.0.1"},"timings":{"postRollMs":0}})")
                .status,
            200);
  ASSERT_EQ(post(port(), "/replays/obs/start-buffer", "").status, 200);
  ASSERT_EQ(post(port(), "/replays/obs/create-scene", "").status, 200);
  EXPECT_TRUE(json_of(get(port(), "/replays/status"))["restore"].is_null());

  server_.reset();
  server_ = std::make_unique<Tavrel>(media_.path());
  ASSERT_TRUE(server_->ready()) << server_->output();
  Json s = json_of(get(port(), "/cameras/session"));
  EXPECT_EQ(s["room"],
            Json({{"server", "http://127.0.0.1:8787"}, {"roomId", "r1"}, {"token", "t1"}}));
  EXPECT_EQ(s["assignments"], pushed["assignments"]);
  EXPECT_EQ(s["delayMs"], 3000);
  EXPECT_EQ(s["restore"], "kept");
  Json st = json_of(get(port(), "/replays/status"));
  EXPECT_EQ(st["obs"]["replayBuffer"], true);
  EXPECT_EQ(st["obs"]["sceneReady"], true);
  EXPECT_EQ(st["restore"], Json({{"state", "kept"}, {"clipsLost", false}}));

  WsClient mirv(port(), "/mirv?name=mokrel");
  ASSERT_TRUE(mirv.ok());
  ASSERT_EQ(post(port(), "/gsi",
                 R"({"auth":{"token":")" + std::string(kFixtureToken) +
                     R"("},"map":{"round":4},"player":{"steamid":"7001"}})")
                .status,
            200);
  Json death = {{"attacker", 1},
                {"userid", 2},
                {"weapon", "ak47"},
                {"attacker_steamid", "7001"},
                {"attacker_name", "alpha"},
                {"user_steamid", "7009"},
                {"user_name", "bravo"}};
  ASSERT_TRUE(mirv.send(
      Json{{"eventName", "onGameEvent"}, {"values", {170, "player_death", death.dump()}}}.dump()));
  ASSERT_TRUE(
      eventually([&] { return json_of(get(port(), "/replays/status"))["clips"].size() == 1; }));
  ASSERT_TRUE(eventually(
      [&] { return json_of(get(port(), "/replays/status"))["clips"][0]["status"] == "ready"; }));

  // A change is what the operator did after the restart: the note goes.
  ASSERT_EQ(put(port(), "/cameras/session", pushed.dump()).status, 200);
  EXPECT_TRUE(json_of(get(port(), "/cameras/session"))["restore"].is_null());

  // Once clips were listed, the next restart says they are gone.
  server_.reset();
  server_ = std::make_unique<Tavrel>(media_.path());
  ASSERT_TRUE(server_->ready()) << server_->output();
  EXPECT_EQ(json_of(get(port(), "/replays/status"))["restore"],
            Json({{"state", "kept"}, {"clipsLost", true}}));
}

TEST(TavrelStart, UnreadableStateIsKeptAsideAndReportedLost) {
  TempDir media;
  fs::create_directories(media.path() / "tavrel");
  for (const char* name : {"cameras.json", "replays.json"})
    std::ofstream(media.path() / "tavrel" / name) << "{\"room";
  Tavrel server(media.path());
  ASSERT_TRUE(server.ready()) << server.output();
  for (const char* name : {"cameras.json", "replays.json"}) {
    EXPECT_NE(server.output().find(name), std::string::npos) << server.output();
    EXPECT_EQ(read_bytes(media.path() / "tavrel" / (std::string(name) + ".broken")), "{\"room")
        << name;
  }
  Json s = json_of(get(server.port(), "/cameras/session"));
  EXPECT_TRUE(s["room"].is_null());
  EXPECT_EQ(s["restore"], "lost");
  Json st = json_of(get(server.port(), "/replays/status"));
  EXPECT_EQ(st["restore"]["state"], "lost");
  EXPECT_EQ(st["obs"]["replayBuffer"], false);
  EXPECT_EQ(json_of(get(server.port(), "/status"))["keptAside"], Json::parse(R"([
    {"file": "cameras.json", "aside": "cameras.json.broken"},
    {"file": "replays.json", "aside": "replays.json.broken"}])"));
}

TEST(TavrelStart, StatusNamesEachStoredFileThisStartKeptAside) {
  TempDir media;
  const fs::path store = media.path() / "tavrel";
  // A settings file cut short by a crash, beside one kept aside by an earlier start, and a
  // stored map that is not JSON; a camera session of the right form stays where it is.
  mokrel::testing::write_file(store / "settings.json", R"({"cinematics":{"enabled":tr)");
  mokrel::testing::write_file(store / "settings.json.broken", "older");
  mokrel::testing::write_file(store / "stats" / "0-de_mirage.json", "<html>not a map");
  mokrel::testing::write_file(store / "cameras.json", R"({"delayMs":0,"assignments":[]})");
  auto server = std::make_unique<Tavrel>(media.path());
  ASSERT_TRUE(server->ready()) << server->output();
  Json kept = json_of(get(server->port(), "/status"))["keptAside"];
  EXPECT_EQ(kept, Json::parse(R"([
    {"file": "settings.json", "aside": "settings.json.broken-2"},
    {"file": "stats/0-de_mirage.json", "aside": "stats/0-de_mirage.json.broken"}])"));
  EXPECT_EQ(read_bytes(store / "settings.json.broken-2"), R"({"cinematics":{"enabled":tr)");
  EXPECT_EQ(read_bytes(store / "settings.json.broken"), "older");
  EXPECT_TRUE(fs::exists(store / "cameras.json"));
  // The next start found nothing broken: it names nothing, the files kept aside stay.
  server.reset();
  server = std::make_unique<Tavrel>(media.path());
  ASSERT_TRUE(server->ready()) << server->output();
  EXPECT_EQ(json_of(get(server->port(), "/status"))["keptAside"], Json::array());
  EXPECT_TRUE(fs::exists(store / "stats" / "0-de_mirage.json.broken"));
}

// What a kill in the middle of a write leaves: the temporary file of an atomic write, an
// upload file from before they were nameless, a half-made pack and, cut between the install's
// two renames, the old pack moved aside with no new one in its place.
TEST(TavrelStart, WhatAKillLeftIsCleanedAndAnOldPackPutBack) {
  TempDir media;
  const fs::path store = media.path() / "tavrel", packs = store / "cinematics";
  {
    Tavrel first(media.path());
    ASSERT_TRUE(first.ready()) << first.output();
    ASSERT_EQ(
        post(first.port(), "/cinematics/install?map=mirage&version=1", read_bytes(sample_pack()))
            .status,
        200);
    ASSERT_EQ(put(first.port(), "/xray/settings", R"({"enabled":true})").status, 200);
  }
  std::string settings = read_bytes(store / "settings.json");
  fs::rename(packs / "mirage", packs / ".old-mirage-1a2b3c");
  fs::create_directories(packs / ".new-mirage-4d5e6f" / "shots");
  for (const char* name :
       {".settings.json.tmp-Ab12Cd", ".cameras.json.tmp-Ef34Gh", "upload-aware-load.part"})
    mokrel::testing::write_file(store / name, "cut");
  Tavrel server(media.path());
  ASSERT_TRUE(server.ready()) << server.output();
  std::vector<std::string> left;
  for (const auto& dir : {store, packs})
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (name.front() == '.' || name.ends_with(".part")) left.push_back(name);
    }
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_TRUE(fs::is_regular_file(packs / "mirage" / "pack.json"));
  EXPECT_EQ(read_bytes(store / "settings.json"), settings);
  EXPECT_EQ(json_of(get(server.port(), "/xray/settings"))["enabled"], true);
}

// A second sidecar on a folder one is running on stops before it touches anything there: the
// clean-up at start would take the first one's install in progress and its half-written
// files for a crash's remains.
TEST(TavrelStart, ASecondSidecarOnTheSameFolderTouchesNothing) {
  TempDir media;
  const fs::path store = media.path() / "tavrel";
  Tavrel first(media.path());
  ASSERT_TRUE(first.ready()) << first.output();
  const fs::path installing = store / "cinematics" / ".new-mirage-live01",
                 writing = store / ".settings.json.tmp-Live01";
  fs::create_directories(installing);
  mokrel::testing::write_file(writing, "{");
  Tavrel second(media.path(), {}, "/bin/sh", {"-c", "exec \"$0\" 2>&1", tavrel_binary().string()});
  EXPECT_FALSE(second.ready());
  EXPECT_NE(second.output().find("another tavrel uses " + store.string()), std::string::npos)
      << second.output();
  EXPECT_TRUE(fs::is_directory(installing));
  EXPECT_TRUE(fs::is_regular_file(writing));
  EXPECT_EQ(get(first.port(), "/status").status, 200);
}

// Two sidecars started from one program folder, each on a data folder of its own: the reader's
// offsets file beside the library is the program folder's, and the first to write it keeps it.
// The second leaves the file, and so the reader of the first one's game, alone and says so;
// once the first has ended it takes the file.
TEST(TavrelStart, ASecondSidecarOfTheProgramFolderLeavesTheFirstOnesReaderAlone) {
  const fs::path offsets = test_installation() / "lib" / "plovik.offsets";
  if (!fs::exists(test_installation() / "lib" / "libplovik.so"))
    GTEST_SKIP() << "the memory reader is not built";
  TempDir media_a, media_b;
  auto first = std::make_unique<Tavrel>(media_a.path());
  ASSERT_TRUE(first->ready()) << first->output();
  ASSERT_EQ(post(first->port(), "/ao2/prepare", "").status, 200);
  const std::string prepared = read_bytes(offsets);
  ASSERT_NE(prepared.find("\nport=" + std::to_string(first->harvester_port()) + "\n"),
            std::string::npos);

  Tavrel second(media_b.path());
  ASSERT_TRUE(second.ready()) << second.output();
  EXPECT_NE(second.output().find("memory reader: another tavrel started from this program folder "
                                 "holds the memory reader's offsets " +
                                 offsets.string()),
            std::string::npos)
      << second.output();
  auto refused = post(second.port(), "/ao2/prepare", "");
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(json_of(refused)["code"], mokrel::codes::kEngineReaderInUse) << refused.body;
  EXPECT_EQ(json_of(refused)["values"]["path"], offsets.string());
  Json dll = json_of(get(second.port(), "/ao2/status"))["dll"];
  EXPECT_EQ(dll["errorCode"], mokrel::codes::kEngineReaderInUse);
  EXPECT_TRUE(dll["error"].is_string());
  EXPECT_EQ(read_bytes(offsets), prepared);

  // The reader reads the file again before it connects: it finds the first one's port and
  // secret there, and the first one takes it.
  plovik::Offsets placed;
  plovik::parse_offsets(read_bytes(offsets), placed);
  asio::io_context ioc;
  auto reader = connect_tcp(ioc, placed.port());
  asio::write(reader, asio::buffer(R"({"secret":")" + placed.secret + "\"}\n" +
                                   R"({"tk":11,"pov":0,"p":[],"o":[]})" + "\n"));
  EXPECT_TRUE(eventually(
      [&] { return json_of(get(first->port(), "/status"))["harvester"]["lastTick"] == 11; }));
  EXPECT_EQ(json_of(get(second.port(), "/status"))["harvester"]["connected"], false);

  first.reset();
  auto taken = post(second.port(), "/ao2/prepare", "");
  EXPECT_EQ(taken.status, 200) << taken.body;
  EXPECT_NE(read_bytes(offsets).find("\nport=" + std::to_string(second.harvester_port()) + "\n"),
            std::string::npos);
  EXPECT_TRUE(json_of(get(second.port(), "/ao2/status"))["dll"]["error"].is_null());
}

TEST_F(HudFilesTest, XrayFollowsAnInstalledHudsColours) {
  write(
      media_.path() / "huds" / "demo" / "colors.json",
      R"({"version":1,"colors":[{"key":"ct","default":"#112233"},{"key":"t","default":"#445566"}]})");
  write(media_.path() / "huds" / "demo" / "_colors.json", R"({"t":"#abcdef"})");
  Json r = json_of(put(port(), "/xray/settings", R"({"followHud":"demo"})"));
  EXPECT_EQ(r["effective"],
            Json({{"fromHud", "demo"}, {"ctColor", "#112233"}, {"tColor", "#abcdef"}}));
  r = json_of(put(port(), "/xray/settings", R"({"followHud":"gone"})"));
  EXPECT_EQ(r["effective"]["fromHud"], "");
  EXPECT_EQ(r["effective"]["ctColor"], r["ctColor"]);
}

TEST_F(TavrelTest, GamefeedReplaysRecordedTrafficAgainstTheSidecar) {
  auto samples = mokrel::testing::source_file("tools/gamefeed/samples");
  mokrel::platform::SpawnOptions o;
  o.program = (build_dir("MOKREL_BIN_DIR") / "gamefeed").string();
  o.args = {"--port",
            std::to_string(port()),
            "--harvester-port",
            std::to_string(server_->harvester_port()),
            "--gsi",
            fixture("gsi").string(),
            "--mirv",
            (samples / "mirv.jsonl").string(),
            "--harvester",
            (samples / "harvester.jsonl").string(),
            "--interval-ms",
            "0"};
  auto feed = mokrel::platform::spawn(o);
  ASSERT_TRUE(feed);
  auto exit = feed->wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  auto files = gsi_fixtures();
  EXPECT_EQ(get(port(), "/state").body, state_message(read_bytes(files.back())));
  EXPECT_TRUE(eventually([&] {
    Json s = json_of(get(port(), "/status"));
    return s["mirv"]["events"] == 3 && s["harvester"]["lastTick"] == 108 &&
           s["posts"] == files.size();
  })) << get(port(), "/status").body;
}

// The synthetic match on all three channels: the sidecar keeps the game it tells, and a
// subscriber sees every post.
TEST_F(TavrelTest, SyntheticMatchFeedsEveryChannelAndTheStatusFollowsTheGame) {
  WsClient sub(port(), "/ws");
  ASSERT_TRUE(sub.ok());
  // Read while the feed runs: a subscriber that falls far behind is let go.
  // The reader stops at a known count: the feed's posts and one more sent at the end.
  std::atomic<int> target{INT32_MAX};
  int states = 0;
  std::string last_of_match;
  std::thread reader([&] {
    while (states < target) {
      auto m = sub.read();
      if (!m) return;
      if (++states < target && m->find("de_mirage") != std::string::npos)
        last_of_match = std::move(*m);
    }
  });
  auto finish_reader = [&](int posts) {
    target = posts + 1;
    post(port(), "/gsi", R"({"auth":{"token":")" + std::string(kFixtureToken) + R"("}})");
    reader.join();
  };
  mokrel::platform::SpawnOptions o;
  o.program = (build_dir("MOKREL_BIN_DIR") / "gamefeed").string();
  o.args = {"--match",
            "--speed",
            "0",
            "--port",
            std::to_string(port()),
            "--harvester-port",
            std::to_string(server_->harvester_port()),
            "--token",
            kFixtureToken};
  auto feed = mokrel::platform::spawn(o);
  auto exit = feed ? feed->wait() : decltype(feed->wait())(mokrel::err(feed.error()));
  if (!exit) finish_reader(0);
  ASSERT_TRUE(exit) << exit.error();
  EXPECT_EQ(exit->code, 0);
  Json status;
  EXPECT_TRUE(eventually([&] {
    status = json_of(get(port(), "/status"));
    return status["mirv"]["events"].get<int>() >= 22 &&
           status["harvester"]["lines"].get<int>() > 1000;
  })) << status.dump();
  EXPECT_GT(status["posts"].get<int>(), 1000);
  EXPECT_EQ(status["game"]["map"], "de_mirage");
  EXPECT_EQ(status["game"]["phase"], "live");
  EXPECT_EQ(status["game"]["round"], 3);
  EXPECT_EQ(status["game"]["roundPhase"], "over");
  EXPECT_EQ(status["game"]["scores"], Json({{"ct", 1}, {"t", 2}}));
  EXPECT_EQ(status["game"]["spectated"]["steamId"].get<std::string>().size(), 17u);
  EXPECT_EQ(status["harvester"]["badLines"], 0);
  finish_reader(status["posts"].get<int>());
  EXPECT_EQ(states, status["posts"].get<int>() + 1);
  EXPECT_NE(last_of_match.find("\"allplayers\""), std::string::npos);
}

// The engines on the real server, fed by the synthetic match in quick time: the ao2 engine from the
// reader's lines, then the classic engine, each sending its switches to the feed's script.
TEST_F(TavrelTest, EnginesSwitchTheCameraFromTheLiveFeed) {
  fs::path samples = build_dir("MOKREL_BIN_DIR").parent_path() / "samples" / "account" / "models";
  ASSERT_EQ(post(port(), "/ao2/load", read_bytes(samples / "ao2.model")).status, 200);
  ASSERT_EQ(post(port(), "/aware/load", read_bytes(samples / "aware.model")).status, 200);
  ASSERT_EQ(put(port(), "/ao2/settings", R"({"enabled":true,"pace":"fast"})").status, 200);
  mokrel::platform::SpawnOptions o;
  o.program = (build_dir("MOKREL_BIN_DIR") / "gamefeed").string();
  o.args = {"--match",          "--loop",
            "--speed",          "8",
            "--port",           std::to_string(port()),
            "--harvester-port", std::to_string(server_->harvester_port()),
            "--token",          kFixtureToken};
  auto feed = mokrel::platform::spawn(o);
  ASSERT_TRUE(feed) << feed.error();
  Json ao2;
  bool switched = eventually(
      [&] {
        ao2 = json_of(get(port(), "/ao2/status"));
        return ao2["switchesSent"].get<int>() >= 2;
      },
      std::chrono::seconds(40));
  EXPECT_TRUE(switched) << ao2.dump();
  EXPECT_EQ(ao2["probs"].size(), 10u);
  EXPECT_EQ(ao2["cuts"].size(), ao2["switchesSent"].get<std::size_t>());
  EXPECT_EQ(ao2["target"]["name"], ao2["cuts"][0]["name"]);
  // The classic engine switched on holds the camera from then on.
  ASSERT_EQ(put(port(), "/aware/settings", R"({"enabled":true})").status, 200);
  Json aware;
  EXPECT_TRUE(eventually(
      [&] {
        aware = json_of(get(port(), "/aware/status"));
        return aware["switchesSent"].get<int>() >= 1;
      },
      std::chrono::seconds(40)))
      << aware.dump();
  EXPECT_TRUE(aware["lastSwitchTarget"].is_string());
  EXPECT_EQ(json_of(get(port(), "/ao2/status"))["blockedByAware"], true);
  EXPECT_TRUE(feed->kill());
}

// Posts as fast as one client can for a bounded time, and at least a thousand posts however
// slow the machine, with ten subscribers; every subscriber must see every state in order, and
// the process must not grow.
TEST_F(TavrelTest, SoakTenSubscribersNoLossNoReorderNoGrowth) {
  const char* env = std::getenv("TAVREL_SOAK_SECONDS");
  const int seconds = env ? std::atoi(env) : 4;
  constexpr int kSubs = 10;
  std::vector<std::unique_ptr<WsClient>> subs;
  for (int i = 0; i < kSubs; ++i) {
    subs.push_back(std::make_unique<WsClient>(port(), "/ws"));
    ASSERT_TRUE(subs.back()->ok());
  }
  ASSERT_TRUE(eventually([&] { return json_of(get(port(), "/status"))["subscribers"] == kSubs; }));

  std::atomic<int> final_seq{INT32_MAX};
  std::vector<int> seen(kSubs, 0), errors(kSubs, 0);
  std::vector<std::thread> readers;
  for (int i = 0; i < kSubs; ++i)
    readers.emplace_back([&, i] {
      while (seen[i] != final_seq) {
        auto m = subs[i]->read();
        if (!m) return;
        int expect = seen[i] + 1;
        if (*m != state_message(post_body(expect))) {
          ++errors[i];
          return;
        }
        seen[i] = expect;
      }
    });

  asio::io_context ioc;
  auto s = connect_tcp(ioc, port());
  beast::flat_buffer buf;
  long rss_start = -1;
  auto start = std::chrono::steady_clock::now();
  int seq = 0;
  constexpr int kLeast = 1000;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds) || seq < kLeast) {
    http::request<http::string_body> req{http::verb::post, "/gsi", 11};
    req.set(http::field::host, "127.0.0.1");
    req.body() = post_body(++seq);
    req.prepare_payload();
    http::write(s, req);
    http::response<http::string_body> res;
    http::read(s, buf, res);
    ASSERT_EQ(res.result_int(), 200);
    if (rss_start < 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(1))
      rss_start = server_->rss_kib();
  }
  // One last post whose number the readers know, so they stop once they have it.
  final_seq = seq + 1;
  ASSERT_EQ(post(port(), "/gsi", post_body(++seq)).status, 200);
  for (auto& t : readers) t.join();
  long rss_end = server_->rss_kib();
  for (int i = 0; i < kSubs; ++i) {
    EXPECT_EQ(errors[i], 0) << "subscriber " << i;
    EXPECT_EQ(seen[i], seq) << "subscriber " << i;
  }
  if (rss_start > 0) {
    EXPECT_LT(rss_end - rss_start, 8 * 1024) << "RSS grew from " << rss_start << " KiB";
  }
  std::printf("soak: %d posts in %d s, RSS %ld -> %ld KiB\n", seq, seconds, rss_start, rss_end);
}

}  // namespace
}  // namespace tavrel::testing

namespace tavrel::testing {
namespace {

TEST(TavrelStart, ABrokenSettingsFileIsKeptAsideAndTheProgramStillRuns) {
  TempDir media;
  fs::create_directories(media.path() / "tavrel");
  std::ofstream(media.path() / "tavrel" / "settings.json") << "{\"aware\": tru";
  Tavrel server(media.path());
  ASSERT_TRUE(server.ready()) << server.output();
  EXPECT_NE(server.output().find("settings: "), std::string::npos);
  EXPECT_EQ(read_bytes(media.path() / "tavrel" / "settings.json.broken"), "{\"aware\": tru");
  EXPECT_EQ(json_of(get(server.port(), "/aware/settings"))["enabled"], false);
}

}  // namespace
}  // namespace tavrel::testing
