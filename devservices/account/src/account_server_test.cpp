// The real mokrel_account over HTTP: the checks in front of the routes, limits, and what
// reaches the disk.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "base/json.hpp"
#include "platform/process.hpp"
#include "base/minisign.hpp"
#include "base/update_check.hpp"
#include "serverkit/test_client.hpp"
#include "serverkit/test_process.hpp"
#include "test_support.hpp"

namespace account {
namespace {

using mokrel::Json;
using namespace serverkit::testing;
using mokrel::testing::TempDir;

// The folder comes from MOKREL_BIN_DIR. When that is unset the working directory is used, so a
// test started by hand has to run where the program lies.
std::filesystem::path account_binary() {
  const char* bin = std::getenv("MOKREL_BIN_DIR");
  return std::filesystem::path(bin ? bin : ".") / "mokrel_account";
}

// The running stand-in on a free port, killed at the end of the test.
class Stand {
 public:
  // `wrapper` runs the stand-in (prlimit with its arguments).
  explicit Stand(const std::filesystem::path& data,
                 std::vector<std::string> extra = {"--test-controls"},
                 std::vector<std::string> wrapper = {}) {
    mokrel::platform::SpawnOptions o;
    o.program = account_binary().string();
    // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
    // number it picked is read back from the output below.
    o.args = {"--port", "0", "--data", data.string()};
    if (!wrapper.empty()) {
      o.args.insert(o.args.begin(), o.program);
      o.args.insert(o.args.begin(), wrapper.begin() + 1, wrapper.end());
      o.program = wrapper.front();
    }
    for (auto& a : extra) o.args.push_back(a);
    process_ = std::make_unique<ServerProcess>(std::move(o));
    // The output is searched once, without a retry. If the line is not there, port_ stays 0, which
    // the tests take as a failed start.
    std::smatch m;
    if (std::regex_search(process_->output(), m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))")))
      port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
  }
  std::uint16_t port() const { return port_; }

 private:
  // Held by pointer because the options are put together in the constructor's body before the
  // process can be made.
  std::unique_ptr<ServerProcess> process_;
  std::uint16_t port_ = 0;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The headers are taken by value, so adding the content type leaves the caller's list as it was
// and the same list can serve several calls.
HttpReply post_json(std::uint16_t port, const std::string& path, const Json& body, Headers h = {}) {
  h.emplace_back("Content-Type", "application/json");
  return http_request(port, http::verb::post, path, body.dump(), std::move(h));
}

// A body that is not JSON gives a discarded value here instead of an exception. Looking up a key
// in that value still throws, so check the status first where the reply may have no JSON.
Json body_of(const HttpReply& r) { return Json::parse(r.body, nullptr, false); }

// GoogleTest makes a new fixture for each test, so every test has its own process and empty data
// folder, and accounts or rate counts do not carry over.
class AccountServer : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test sends requests to port
  // 0.
  void SetUp() override { ASSERT_NE(stand_.port(), 0) << "the stand-in did not start"; }
  std::uint16_t port() const { return stand_.port(); }

  // Registers through the public route and returns the reply with its tokens. The device that
  // tells sessions apart is the header; the body's "device" is the same for all callers. The
  // status is checked with EXPECT because ASSERT cannot be used in a function that returns a
  // value, so a failed signup shows up again in the caller.
  Json signup(const std::string& email, const std::string& handle, const std::string& password,
              const std::string& device = "dev-1") {
    auto r =
        post_json(port(), "/auth/register",
                  {{"email", email}, {"handle", handle}, {"password", password}, {"device", "app"}},
                  {{"X-Mokrel-Device-Id", device}});
    EXPECT_EQ(r.status, 201) << r.body;
    return body_of(r);
  }

  // The order of these two members matters: the folder must exist before the process starts, and
  // since members are destroyed in reverse, the process goes before its folder is removed.
  TempDir data_{"mokrel-account-test"};
  Stand stand_{data_.path()};
};

// Every case asks for /auth/me without a token. A 401 therefore means that the request passed the
// Host and Origin checks and reached the account code, while a 403 means that it was stopped in
// front of it.
TEST_F(AccountServer, ChecksBeforeRouting) {
  struct Case {
    const char* what;
    http::verb method;
    Headers headers;
    int status;
    const char* error;  // empty: not an error reply
    const char* allow_origin;
  } cases[] = {
      {"foreign host", http::verb::get, {{"Host", "evil.example"}}, 403, "host_not_allowed", ""},
      {"foreign origin",
       http::verb::post,
       {{"Origin", "https://evil.example"}},
       403,
       "origin_not_allowed",
       ""},
      {"preflight from elsewhere",
       http::verb::options,
       {{"Origin", "http://localhost:3000"}},
       403,
       "origin_not_allowed",
       ""},
      {"preflight from the app",
       http::verb::options,
       {{"Origin", "app://localhost"}},
       204,
       "",
       "app://localhost"},
      {"the app's call",
       http::verb::get,
       {{"Origin", "app://localhost"}},
       401,
       "unauthorized",
       "app://localhost"},
      {"no origin", http::verb::get, {}, 401, "unauthorized", ""},
  };
  for (auto& c : cases) {
    auto r = http_request(port(), c.method, "/auth/me", "", c.headers);
    EXPECT_EQ(r.status, c.status) << c.what;
    // The 204 reply to a preflight has no body, so the error is looked at only where the table
    // names one.
    if (*c.error) {
      EXPECT_EQ(body_of(r).value("error", ""), c.error) << c.what;
    }
    // An empty string in the table expects that no origin is allowed. The 401 to the app must
    // carry the header too, since a browser hides a cross-origin reply without it from the page,
    // error code included.
    EXPECT_EQ(r.headers["access-control-allow-origin"], c.allow_origin) << c.what;
  }
  // Only "authorization" is asked for, yet the device header must be listed as well, so a server
  // that merely echoed the requested names would fail here.
  auto pre = http_request(
      port(), http::verb::options, "/auth/me", "",
      {{"Origin", "app://localhost"}, {"Access-Control-Request-Headers", "authorization"}});
  EXPECT_NE(pre.headers["access-control-allow-headers"].find("X-Mokrel-Device-Id"),
            std::string::npos);
  EXPECT_NE(pre.headers["access-control-allow-headers"].find("Authorization"), std::string::npos);
}

TEST_F(AccountServer, RefusesBadRequestsClearlyWhileOthersGoOn) {
  // A client that keeps its connection open across the refusals.
  asio::io_context ioc;
  auto keep = connect_tcp(ioc, port());
  // Sends one request and reads one reply on the connection opened above. HTTP/1.1 keeps it open
  // by default; had the server closed it, the write or read would throw and fail the test. The
  // expected answer is 401, as no token is sent.
  auto ask_me = [&] {
    http::request<http::string_body> req{http::verb::get, "/auth/me", 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(keep, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(keep, buf, res);
    return res.result_int();
  };
  ASSERT_EQ(ask_me(), 401);

  // The JSON breaks off after the key, so the body is complete as HTTP but cannot be parsed.
  auto malformed = http_request(port(), http::verb::post, "/auth/login",
                                "{\"email\": ", {{"Content-Type", "application/json"}});
  EXPECT_EQ(malformed.status, 400);
  EXPECT_EQ(body_of(malformed)["error"], "invalid_payload");

  // The 2 MiB of 'x' are not JSON either, so 413 instead of 400 shows that the size is judged
  // before the content. The CORS header lets the app read this refusal.
  auto too_large = http_request(port(), http::verb::post, "/analytics/events",
                                std::string(2 * 1024 * 1024, 'x'), {{"Origin", "app://localhost"}});
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(body_of(too_large)["error"], "payload_too_large");
  EXPECT_EQ(too_large.headers["access-control-allow-origin"], "app://localhost");

  {  // A chunked body is counted as it arrives.
    auto s = connect_tcp(ioc, port());
    std::string chunk(1024 * 1024, 'x');
    char size[16];
    // A chunk starts with its size in hex: 1048576 becomes "100000" and the line end, which fits
    // in the 16 bytes with the closing zero.
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    std::string head =
        "POST /analytics/events HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The server may answer and close while the client is still sending, so a failed write must
    // not throw. The loop then stops and the reply is read. No closing zero chunk is sent, so the
    // 413 has to come before the body has ended.
    boost::system::error_code ec;
    asio::write(s, asio::buffer(head), ec);
    for (int i = 0; i < 3 && !ec; ++i) asio::write(s, asio::buffer(size + chunk + "\r\n"), ec);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res, ec);
    EXPECT_EQ(res.result_int(), 413);
  }
  {  // Not HTTP at all.
    auto s = connect_tcp(ioc, port());
    asio::write(s, asio::buffer(std::string("HELLO\x01\x02 there\r\n\r\n")));
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    EXPECT_EQ(res.result_int(), 400);
    EXPECT_EQ(Json::parse(res.body())["error"], "malformed_request");
  }
  {  // A client that stalls in the middle of its header holds nobody else up.
    // The blank line that ends a header is missing, so the server has to go on waiting for this
    // client while it answers the other connection.
    auto stalled = connect_tcp(ioc, port());
    asio::write(stalled,
                asio::buffer(std::string("POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n")));
    EXPECT_EQ(ask_me(), 401);
  }
  // Asked once more after the stalled client has gone, on the same connection that was opened
  // before all the refusals.
  EXPECT_EQ(ask_me(), 401);
}

TEST_F(AccountServer, HostileRequestsEndOnlyTheirOwnConnection) {
  auto post_raw = [](const std::string& path, const std::string& body) {
    return request_bytes("POST", path, body, {{"Content-Type", "application/json"}});
  };
  // Code that recurses once per level could run out of stack at this depth and take the whole
  // process with it, not just one request.
  std::string deep = nested_json(60000);
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"a trailer of 64 KiB",
       request_bytes("POST", "/auth/login", "0\r\nX: " + std::string(65536, 'a') + "\r\n\r\n",
                     {{"Transfer-Encoding", "chunked"}}),
       413},
      {"a second Host", request_bytes("GET", "/auth/me", "", {{"Host", "evil.example"}}), 400},
      {"deep event props",
       post_raw("/analytics/events",
                R"({"context":{},"events":[{"name":"x","ts":1,"props":{"a":)" + deep + "}}]}"),
       400},
      {"a deep sign-in body", post_raw("/auth/login", "{\"email\":" + deep + "}"), 400},
      {"a deep test control", post_raw("/test/fail-next", "{\"x\":" + deep + "}"), 400},
  };
  for (auto& c : cases) {
    EXPECT_EQ(raw_request(port(), c.bytes).status, c.status) << c.what;
    // Checked after each case and fatal, so the message names the request that ended the process,
    // and the later cases are not run against a dead server.
    ASSERT_EQ(get(port(), "/auth/me").status, 401) << "the stand-in ended after " << c.what;
  }
  // A relay message nested too deep closes only that peer.
  WsClient peer(port(), "/cams/ws");
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(
      peer.send("{\"type\":\"join\",\"roomId\":" + nested_json(20000) + "}"));  // within 64 KiB
  // If the peer is closed without an answer, read() gives nothing and the empty text parses to a
  // discarded value. The is_object() test then turns that into a plain mismatch with "join_first"
  // instead of an exception.
  auto answer = Json::parse(peer.read().value_or(""), nullptr, false);
  EXPECT_EQ(answer.is_object() ? answer.value("error", "") : "", "join_first");
  EXPECT_EQ(get(port(), "/auth/me").status, 401);
}

TEST(AccountStore, FilesAreTheUsersAloneInAFolderOthersCanRead) {
  TempDir data;
  // The folder is opened to other users on purpose, so that only the modes of the files themselves
  // can keep the accounts private.
  std::filesystem::permissions(data.path(), std::filesystem::perms(0755));
  Stand stand(data.path());
  ASSERT_NE(stand.port(), 0);
  auto r = post_json(stand.port(), "/auth/register",
                     {{"email", "m@example.com"}, {"handle", "modes"}, {"password", "password1"}});
  ASSERT_EQ(r.status, 201) << r.body;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(data.path())) {
    // rfind with position 0 matches only at the start of the name, which takes in the database and
    // the files SQLite puts beside it, such as accounts.db-wal.
    if (e.path().filename().string().rfind("accounts.db", 0) != 0) continue;
    ++files;
    auto perms = std::filesystem::status(e.path()).permissions();
    // Only the bits of group and others are kept: mode 0600 leaves nothing and passes, 0644 leaves
    // 0044 and fails.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none)
        << e.path();
  }
  EXPECT_GE(files, 2);  // the store and its journal
}

TEST(AccountLimits, IdleRelayPeersUpToTheDescriptorLimitAreRefusedAndTheServerRecovers) {
  TempDir data;
  // Soft and hard limit are both 128 descriptors, so a crowd of a few hundred connections is
  // enough to reach the limit.
  Stand stand(data.path(), {"--test-controls"}, {"/usr/bin/prlimit", "--nofile=128:128"});
  ASSERT_NE(stand.port(), 0);
  Crowd crowd(stand.port());
  auto open = crowd.websockets("/cams/ws", 100);
  // The bounds are loose on purpose: a fair number of peers must get in, but not all 100. The
  // exact cap is not fixed by this test.
  EXPECT_GT(open, 20u);
  EXPECT_LT(open, 100u);
  EXPECT_EQ(get(stand.port(), "/auth/me").status, 401);  // room is left for calls
  // Together with the sockets still open, 200 more connections go past the 128 descriptors. The
  // next line only asks that the usual 401 does not come, not how the call fails.
  crowd.idle(200);
  EXPECT_NE(get(stand.port(), "/auth/me").status, 401);
  crowd.leave();
  // The server learns of the closed connections some time after leave(), so the call is repeated
  // until it is answered again.
  EXPECT_TRUE(eventually([&] { return get(stand.port(), "/auth/me").status == 401; }));
  EXPECT_TRUE(WsClient(stand.port(), "/cams/ws").ok());
}

TEST_F(AccountServer, StoresPasswordsOnlyAsArgon2idAndTokensOnlyAsHashes) {
  const std::string password = "correct horse battery";
  // The address is given in mixed case because the row read below must hold it in lower case.
  Json reply = signup("Hash.Check@Example.com", "hash_check", password);
  std::string access = reply.value("accessToken", ""), refresh = reply.value("refreshToken", "");
  ASSERT_FALSE(access.empty());

  sqlite3* db = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2((data_.path() / "accounts.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT email, password_hash FROM users", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
            "hash.check@example.com");
  std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
  // An encoded Argon2 hash begins with the name of its variant, so the prefix tells argon2id from
  // argon2i or argon2d.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  sqlite3_finalize(st);
  sqlite3_close(db);

  // Neither the password nor a token appears in the store's files, WAL included.
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(data_.path())) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  ASSERT_NE(all.find("hash_check"), std::string::npos);  // the files were read
  for (const std::string& secret : {password, access, refresh})
    EXPECT_EQ(all.find(secret), std::string::npos) << "found in the store: " << secret;
}

TEST_F(AccountServer, GoogleSignInEndsAtTheLoopbackListenerOnce) {
  const std::string loopback = "http://127.0.0.1:45678/cb/attempt-token";
  // The target is a proper URL but not a loopback address, so the start is refused before any page
  // is shown. This request must not use up a start either, as 120 more have to succeed below.
  auto bad = get(port(), "/auth/google/start?device=app&loopback=" +
                             std::string("https%3A%2F%2Fevil.example%2F"));
  EXPECT_EQ(bad.status, 400);

  const std::string start_target =
      "/auth/google/start?device=app&loopback=http%3A%2F%2F127.0.0.1%3A45678%2Fcb%2Fattempt-token";
  // A page's <img> requests of the start are refused and leave the operator's start its room.
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(get(port(), start_target, {{"Sec-Fetch-Site", "cross-site"}}).status, 403);
  EXPECT_EQ(get(port(), start_target, {{"Sec-Fetch-Site", "same-site"}}).status, 403);
  // Another program's starts name no fetch site: they run out on a count of their own.
  for (int i = 0; i < 120; ++i) ASSERT_EQ(get(port(), start_target).status, 200);
  EXPECT_EQ(get(port(), start_target).status, 429);
  // Browsers send "none" when the user opened the address directly. This start must still succeed
  // although the other count has just run out.
  auto start = get(port(), start_target, {{"Sec-Fetch-Site", "none"}});
  ASSERT_EQ(start.status, 200);
  EXPECT_NE(start.body.find("Continue as"), std::string::npos);
  EXPECT_NE(start.headers["content-security-policy"].find("default-src 'none'"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(start.body, m, std::regex("name=\"attempt\" value=\"([^\"]+)\"")));
  std::string attempt = m[1];

  // The browser's form post, from the page's own origin.
  std::string self = "http://127.0.0.1:" + std::to_string(port());
  // The refusal must leave the attempt unused, since the next post sends the same one and has to
  // succeed.
  auto foreign = http_request(
      port(), http::verb::post, "/auth/google/continue", "attempt=" + attempt + "&email=g%40x.io",
      {{"Origin", "https://evil.example"}, {"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(foreign.status, 403);
  auto cont =
      http_request(port(), http::verb::post, "/auth/google/continue",
                   "attempt=" + attempt + "&email=Google.Person%40gmail.com",
                   {{"Origin", self}, {"Content-Type", "application/x-www-form-urlencoded"}});
  // A 303 makes the browser follow with a GET, so the form's data is not posted on to the loopback
  // listener.
  ASSERT_EQ(cont.status, 303) << cont.body;
  const std::string& location = cont.headers["location"];
  ASSERT_EQ(location.rfind(loopback + "?pickup=", 0), 0u) << location;
  // The 8 is the length of "?pickup=", which the line above has just checked.
  std::string pickup = location.substr(loopback.size() + 8);

  // The attempt was used up by the first post.
  auto again = http_request(port(), http::verb::post, "/auth/google/continue",
                            "attempt=" + attempt + "&email=g%40x.io", {{"Origin", self}});
  EXPECT_EQ(again.status, 400);

  auto ex = post_json(port(), "/auth/google/exchange", {{"pickupCode", pickup}},
                      {{"X-Mokrel-Device-Id", "dev-g"}});
  ASSERT_EQ(ex.status, 200) << ex.body;
  Json user = body_of(ex)["user"];
  // The account is made from the address alone: it is stored in lower case, and "Google.Person"
  // becomes the handle google_person. There is no password hash, so user_json() reports
  // hasPassword as false.
  EXPECT_EQ(user["email"], "google.person@gmail.com");
  EXPECT_EQ(user["handle"], "google_person");
  EXPECT_EQ(user["googleLinked"], true);
  EXPECT_EQ(user["hasPassword"], false);
  // The pickup code is good for one exchange, so a second one must not open another session.
  auto reused = post_json(port(), "/auth/google/exchange", {{"pickupCode", pickup}});
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(body_of(reused)["error"], "invalid_pickup_code");
}

TEST_F(AccountServer, OffersAnUpdateThisBuildsUpdaterAccepts) {
  std::filesystem::path keys = MOKREL_DEV_KEY_DIR;
  if (!std::filesystem::exists(keys / "update.key"))
    GTEST_SKIP() << "no development key (minisign missing)";
  std::string package = "the next program";
  std::filesystem::create_directories(data_.path() / "updates" / "linux-x86_64");
  std::ofstream(data_.path() / "updates" / "linux-x86_64" / "package", std::ios::binary) << package;
  std::ofstream(data_.path() / "updates" / "linux-x86_64" / "release.json")
      << R"({"version": "9.0.0", "notes": "n"})";

  auto offer = get(port(), "/updates/linux-x86_64/1.1.1");
  ASSERT_EQ(offer.status, 200) << offer.body;
  auto info = mokrel::parse_update_reply(offer.status, offer.body, "1.1.1", "linux-x86_64");
  // Two levels are checked: that the reply could be parsed, and that it holds an update and not
  // the answer that there is none.
  ASSERT_TRUE(info && info->has_value()) << offer.body;
  std::ifstream pub_file(keys / "update.pub");
  std::stringstream pub;
  pub << pub_file.rdbuf();
  auto key = mokrel::parse_minisign_key(pub.str());
  ASSERT_TRUE(key);
  // Only the part from "/updates/" on is used, so the download goes to this test's port whatever
  // host the offer names.
  auto download = get(port(), (*info)->url.substr((*info)->url.find("/updates/")));
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.body, package);
  // The signature from the offer is checked over the bytes as downloaded, so key, signature and
  // package must all belong together.
  EXPECT_TRUE(mokrel::minisign_verify(*key, (*info)->signature, download.body));
}

TEST_F(AccountServer, CameraRoomsAndTheirRelayOverTheWire) {
  std::string access = signup("cam.op@example.com", "cam_op", "long enough pw")["accessToken"];
  std::string other =
      signup("other.op@example.com", "other_op", "long enough pw", "dev-2")["accessToken"];
  Headers mine{{"Authorization", "Bearer " + access}, {"Origin", "app://localhost"}};
  // The extra braces matter: the inner pairs form one object, and the braces around it make an
  // array with that single slot. The label holds angle brackets for the escaping check further
  // down.
  Json slots = {
      {"slots",
       {{{"slotId", "0a1b2c3d4e5f"}, {"label", "Nova <Kid>"}, {"steamid", "76561198000000001"}}}}};
  EXPECT_EQ(post_json(port(), "/cams/rooms", slots).status, 401);
  EXPECT_EQ(body_of(post_json(port(), "/cams/rooms", {{"slots", "all"}}, mine))["error"],
            "invalid_slots");
  auto created = post_json(port(), "/cams/rooms", slots, mine);
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.headers["access-control-allow-origin"], "app://localhost");
  Json room = body_of(created);
  std::string id = room["roomId"], token = room["token"];
  // The label comes back unescaped in JSON. Escaping belongs to the HTML page alone; doing it here
  // too would show the entities to the operator.
  EXPECT_EQ(room["slots"], slots["slots"]);
  auto pre =
      http_request(port(), http::verb::options, "/cams/rooms/" + id, "",
                   {{"Origin", "app://localhost"}, {"Access-Control-Request-Method", "PUT"}});
  EXPECT_NE(pre.headers["access-control-allow-methods"].find("PUT"), std::string::npos);
  // Another operator's token reaches no room of this one.
  auto theirs =
      http_request(port(), http::verb::put, "/cams/rooms/" + id, slots.dump(),
                   {{"Authorization", "Bearer " + other}, {"Content-Type", "application/json"}});
  // 404 and not 403, which would tell the other operator that the room exists.
  EXPECT_EQ(theirs.status, 404);

  std::string q = "room=" + id + "&token=" + token;
  auto ice = get(port(), "/cams/ice?" + q);
  ASSERT_EQ(ice.status, 200);
  EXPECT_EQ(body_of(ice)["iceServers"], Json::array());  // host candidates only by default
  EXPECT_EQ(get(port(), "/cams/ice?room=" + id + "&token=nope").status, 403);

  // The label is decoded first, "+" to a space and %3C to "<", and then escaped for HTML, so it
  // appears as text and not as a tag.
  auto page = get(port(), "/cam/join?" + q + "&slot=0a1b2c3d4e5f&label=Nova+%3CKid%3E");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<h1>Nova &lt;Kid&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.headers["content-security-policy"].find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(get(port(), "/cam/join?" + q + "&slot=ffffffffffff").status, 404);
  // The page's style and script are their files, byte for byte.
  auto source = [](const char* name) {
    std::ifstream in(mokrel::testing::source_file(std::string("devservices/account/src/") + name),
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_NE(page.body.find("<style>" + source("camera_page.css") + "</style>"), std::string::npos);
  auto script = get(port(), "/cam/publisher.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, source("publisher.js"));

  // The relay socket: a foreign page cannot open it; the app and the stand-in's own page can.
  std::string self = "http://127.0.0.1:" + std::to_string(port());
  // The intruder below sends no Origin and may connect. What keeps it out of the room is the token
  // it has to give when joining.
  EXPECT_FALSE(WsClient(port(), "/cams/ws", "https://evil.example").ok());
  WsClient pub(port(), "/cams/ws", self), viewer(port(), "/cams/ws", "app://localhost"),
      intruder(port(), "/cams/ws");
  ASSERT_TRUE(pub.ok() && viewer.ok() && intruder.ok());
  // Sends the join and reads exactly one reply. A closed socket reads as JSON null, so a
  // comparison on it fails where parsing an empty text would throw.
  auto join = [&](WsClient& c, const std::string& t, const char* role) {
    c.send(Json{
        {"type", "join"}, {"roomId", id}, {"token", t}, {"slot", "0a1b2c3d4e5f"}, {"role", role}}
               .dump());
    return Json::parse(c.read().value_or("null"));
  };
  // The publisher joins first, so the viewer's next message after its own "joined" is the news
  // that a publisher is here. With the order reversed, the reads below would not match.
  Json joined = join(pub, token, "publisher");
  ASSERT_EQ(joined["type"], "joined");
  std::string pub_id = joined["peerId"];
  std::string viewer_id = join(viewer, token, "viewer")["peerId"];
  EXPECT_EQ(Json::parse(viewer.read().value_or("null")),
            Json({{"type", "peer"}, {"event", "publisher-here"}, {"peerId", pub_id}}));
  EXPECT_EQ(Json::parse(pub.read().value_or("null"))["event"], "viewer-here");
  pub.send(Json{{"type", "signal"},
                {"to", viewer_id},
                {"data", {{"sdp", {{"type", "offer"}, {"sdp", "v=0"}}}}}}
               .dump());
  // The sender addresses the message with "to"; the receiver gets "from" with the sender's peer
  // id, which it needs to answer, and the data as it was sent.
  Json sig = Json::parse(viewer.read().value_or("null"));
  EXPECT_EQ(sig["from"], pub_id);
  EXPECT_EQ(sig["data"]["sdp"]["type"], "offer");
  EXPECT_EQ(join(intruder, "not-the-token", "viewer"),
            Json({{"type", "error"}, {"error", "invalid_room_or_token"}}));
  EXPECT_FALSE(intruder.read_within(std::chrono::milliseconds(2000)));  // closed

  // An update keeps the token (the links stay valid); the end of the room closes its peers.
  auto updated =
      http_request(port(), http::verb::put, "/cams/rooms/" + id, slots.dump(),
                   {{"Authorization", "Bearer " + access}, {"Content-Type", "application/json"}});
  ASSERT_EQ(updated.status, 200);
  EXPECT_EQ(body_of(updated)["token"], token);
  EXPECT_EQ(http_request(port(), http::verb::delete_, "/cams/rooms/" + id, "",
                         {{"Authorization", "Bearer " + access}})
                .status,
            204);
  EXPECT_EQ(Json::parse(viewer.read().value_or("null"))["error"], "room_closed");
  // With the room gone its token is worth nothing, so the same query that gave 200 earlier is now
  // refused.
  EXPECT_EQ(get(port(), "/cams/ice?" + q).status, 403);
}

TEST_F(AccountServer, TestControlsOnlyWhenAsked) {
  TempDir other_data("mokrel-account-test");
  Stand plain(other_data.path(), {});
  ASSERT_NE(plain.port(), 0);
  EXPECT_EQ(post_json(plain.port(), "/test/reset", Json::object()).status, 404);
  EXPECT_EQ(post_json(port(), "/test/reset", Json::object()).status, 204);
}

}  // namespace
}  // namespace account
