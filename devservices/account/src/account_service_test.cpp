// Every route of the service, in process, with a clock the tests move.
#include "account_service.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <regex>

#include "base/minisign.hpp"
#include "base/update_check.hpp"
#include "serverkit/test_client.hpp"
#include "test_keys.hpp"
#include "test_support.hpp"

namespace account {
namespace {

using mokrel::testing::TempDir;

// Fixture for the tests below: a temporary directory, a store opened in it, and a service over
// that store whose requests are plain function calls. Requests go through handle(), so a slow
// password step has finished by the time the reply is checked. Time stands still until a test adds
// to clock_, which makes expiry and rate limits exact.
class Service : public ::testing::Test {
 protected:
  // The store must be open before the service is made, because the service keeps a reference to
  // it. If the open fails, the ASSERT stops here and gtest does not run the test body, which would
  // otherwise use a null service_.
  void SetUp() override {
    auto s = Store::open(dir_.path() / "accounts.db");
    ASSERT_TRUE(s) << s.error();
    store_ = std::move(*s);
    ServiceOptions o;
    o.data_dir = dir_.path();
    o.test_controls = true;
    // Sign-ups and sign-ins hash a password, and one test makes about fifty accounts in a row, so
    // the cheapest cost keeps the suite quick.
    o.password_cost = minimal_password_cost();
    // The lambda reads clock_ at each call instead of copying it, so moving clock_ ages existing
    // tokens, codes and rate-limit counts at once, with no sleeping.
    o.now_ms = [this] { return clock_; };
    // Runs after the defaults above, so a derived fixture can replace them, and before the options
    // are moved into the service, after which a change to `o` would have no effect.
    configure(o);
    service_ = std::make_unique<AccountService>(*store_, std::move(o));
  }
  // Hook for derived fixtures. It works as a virtual call because gtest runs SetUp once the whole
  // object is built; called from this class's constructor it would not reach the override.
  virtual void configure(ServiceOptions&) {}

  // Builds a request from a target such as "/auth/me" or "/path?query" and runs it to its reply.
  // fetch_site stays empty, so a Google start sent this way is one of those that count towards a
  // limit; a test that needs another value has to build its own ApiRequest.
  ApiReply call(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& token = "", const std::string& device = "dev-1") {
    ApiRequest r;
    r.method = method;
    auto q = target.find('?');
    // Without a '?', q is npos and substr takes the whole target. With one, "/a?x=1" gives the
    // path "/a" and the query "x=1". Percent escapes are left in place for the service to decode.
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    r.body = body;
    // An empty token leaves the header out altogether, which is how tests send an anonymous
    // request.
    if (!token.empty()) r.authorization = "Bearer " + token;
    r.device_id = device;
    r.user_agent = "Mozilla/5.0 (X11; Linux x86_64) test";
    // The service builds absolute addresses from this; the update test expects its download
    // address to begin with it.
    r.base_url = "http://127.0.0.1:9950";
    return service_->handle(r);
  }
  ApiReply post(const std::string& path, const Json& body, const std::string& token = "",
                const std::string& device = "dev-1") {
    return call("POST", path, body.dump(), token, device);
  }
  // With exceptions off, a body that is not JSON becomes a discarded value instead of throwing
  // from parse.
  static Json json(const ApiReply& r) { return Json::parse(r.body, nullptr, false); }
  // value() needs a JSON object, so use this on replies with an object body. An object without
  // "error" gives "", which the success rows of some tables rely on.
  static std::string error(const ApiReply& r) { return json(r).value("error", ""); }

  // {user, accessToken, refreshToken} of a new account.
  Json signup(const std::string& email = "op@example.com", const std::string& handle = "operator",
              const std::string& password = "password1", const std::string& device = "dev-1") {
    auto r = post("/auth/register",
                  {{"email", email}, {"handle", handle}, {"password", password}, {"device", "app"}},
                  "", device);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns Json.
    EXPECT_EQ(r.status, 201) << r.body;
    return json(r);
  }

  // The order of these members matters. They are destroyed from last to first: the service goes
  // before the store it refers to and the clock its lambda reads, and the directory goes last,
  // after the database in it is closed.
  TempDir dir_{"mokrel-account-test"};
  // Milliseconds since the Unix epoch: 1,700,000,000 seconds is 2023-11-14 22:13:20 UTC, the
  // createdAt that the sign-up test expects.
  std::int64_t clock_ = 1'700'000'000'000;
  std::unique_ptr<Store> store_;
  std::unique_ptr<AccountService> service_;
};

TEST_F(Service, SignUpAndSignInReplies) {
  // The spaces and capitals are deliberate: the address must come back trimmed and in lower case.
  // The "taken" rows and the sign-in further down depend on this account being there.
  Json a = signup("  Max.Power@Example.com ", "max_power", "password1");
  EXPECT_EQ(a["user"]["email"], "max.power@example.com");
  EXPECT_EQ(a["user"]["handle"], "max_power");
  EXPECT_EQ(a["user"]["role"], "user");
  EXPECT_EQ(a["user"]["emailVerified"], false);
  EXPECT_EQ(a["user"]["googleLinked"], false);
  EXPECT_EQ(a["user"]["hasPassword"], true);
  EXPECT_EQ(a["user"]["createdAt"], "2023-11-14T22:13:20.000Z");
  EXPECT_NE(a["accessToken"], a["refreshToken"]);

  // Refused requests, run in order against the one account made above. A row whose body is a JSON
  // string stands for raw text to be sent as it is.
  struct Case {
    const char* what;
    const char* path;
    Json body;
    int status;
    const char* error;
  } cases[] = {
      {"register: not JSON", "/auth/register", Json("{"), 400, "invalid_payload"},
      {"register: missing handle",
       "/auth/register",
       {{"email", "b@x.io"}, {"password", "password1"}},
       400,
       "invalid_payload"},
      {"register: number as email",
       "/auth/register",
       {{"email", 5}, {"handle", "bbb"}, {"password", "password1"}},
       400,
       "invalid_payload"},
      {"register: bad e-mail",
       "/auth/register",
       {{"email", "b-at-x.io"}, {"handle", "bbb"}, {"password", "password1"}},
       400,
       "invalid_email"},
      {"register: bad handle",
       "/auth/register",
       {{"email", "b@x.io"}, {"handle", "b b"}, {"password", "password1"}},
       400,
       "invalid_handle"},
      {"register: short password",
       "/auth/register",
       {{"email", "b@x.io"}, {"handle", "bbb"}, {"password", "1234567"}},
       400,
       "password_too_short"},
      {"register: e-mail taken",
       "/auth/register",
       {{"email", "MAX.POWER@example.com"}, {"handle", "bbb"}, {"password", "password1"}},
       409,
       "email_taken"},
      {"register: handle taken in another case",
       "/auth/register",
       {{"email", "b@x.io"}, {"handle", "Max_Power"}, {"password", "password1"}},
       409,
       "handle_taken"},
      {"login: missing password",
       "/auth/login",
       {{"email", "max.power@example.com"}},
       400,
       "invalid_payload"},
      {"login: wrong password",
       "/auth/login",
       {{"email", "max.power@example.com"}, {"password", "password2"}},
       401,
       "invalid_credentials"},
      {"login: unknown e-mail",
       "/auth/login",
       {{"email", "nobody@example.com"}, {"password", "password1"}},
       401,
       "invalid_credentials"},
      {"login: array body", "/auth/login", Json::array({1}), 400, "invalid_payload"},
  };
  for (auto& c : cases) {
    // Sending the string's own text matters for the "{" row: dump() would put quotes round it and
    // make valid JSON, so the malformed-body case would not be tested.
    auto r =
        c.body.is_string() ? call("POST", c.path, c.body.get<std::string>()) : post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(error(r), c.error) << c.what;
  }

  // The address is spelled with a leading space and other capitals than at sign-up, so this passes
  // only if sign-in normalises it the same way.
  auto login =
      post("/auth/login",
           {{"email", " MAX.power@example.com"}, {"password", "password1"}, {"device", "app"}});
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_EQ(json(login)["user"]["handle"], "max_power");
  auto me = call("GET", "/auth/me", "", json(login)["accessToken"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(json(me)["user"]["email"], "max.power@example.com");
}

// Both limits are driven by clock_: attempts made without moving it fall at the same instant, and
// each jump forward lets the older ones drop out of the count.
TEST_F(Service, RateLimitsSignInsAndSignUps) {
  signup();
  // Ten failures are still answered as plain wrong passwords; it is the next attempt that meets
  // the limit.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(error(post("/auth/login", {{"email", "op@example.com"}, {"password", "wrong-one"}})),
              "invalid_credentials");
  // This is the right password, yet the reply is 429: once an address has too many failures, even
  // a correct sign-in is held back until they age.
  auto limited = post("/auth/login", {{"email", "op@example.com"}, {"password", "password1"}});
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(error(limited), "login_rate_limit");
  clock_ += 16 * 60 * 1000;
  EXPECT_EQ(post("/auth/login", {{"email", "op@example.com"}, {"password", "password1"}}).status,
            200);

  // i runs from 1 to 49, so with the signup() at the top 50 accounts are accepted. Each needs its
  // own address and handle, or the uniqueness checks would answer 409 before the limit could show.
  for (int i = 1; i < 50; ++i)
    signup("u" + std::to_string(i) + "@example.com", "user_" + std::to_string(i));
  auto many = post("/auth/register",
                   {{"email", "late@example.com"}, {"handle", "late"}, {"password", "password1"}});
  EXPECT_EQ(many.status, 429);
  EXPECT_EQ(error(many), "register_rate_limit");
  clock_ += 60 * 60 * 1000;
  EXPECT_EQ(post("/auth/register",
                 {{"email", "late@example.com"}, {"handle", "late"}, {"password", "password1"}})
                .status,
            201);
}

// The program opens the sign-in start as a top-level navigation of the operator's browser;
// what a page makes the browser fetch is refused before it counts, so pages cannot use up
// the starts; and a navigation no page can cause is not counted at all, so another program
// sending them by the hundred cannot lock the operator out: it only pushes out the oldest
// attempts still open.
TEST_F(Service, ASignInStartsOnlyFromANavigationNoPageCaused) {
  auto begin = [&](const std::string& site) {
    ApiRequest r;
    r.method = "GET";
    r.path = "/auth/google/start";
    r.query = "device=app&loopback=http%3A%2F%2F127.0.0.1%3A5000%2Fcb";
    r.fetch_site = site;
    return service_->handle(r);
  };
  auto start = [&](const std::string& site) { return begin(site).status; };
  // Takes the attempt id out of the start page's hidden field. The match points into page.body, so
  // str() copies the id while the page is still alive. No match gives an empty string.
  auto attempt_of = [](const ApiReply& page) {
    std::smatch m;
    std::regex_search(page.body, m, std::regex("name=\"attempt\" value=\"([^\"]+)\""));
    return m[1].str();
  };
  // Sends the page's form, which is URL-encoded and not JSON. A live attempt answers 303, a
  // redirect back to the program; one that is gone answers 400.
  auto go_on = [&](const std::string& attempt) {
    return call("POST", "/auth/google/continue", "attempt=" + attempt + "&email=g%40x.io").status;
  };
  // 502 attempts are opened in all and the clock does not move, so the first can only disappear by
  // being pushed out, not by expiring.
  std::string oldest = attempt_of(begin("none"));
  for (int i = 0; i < 500; ++i) ASSERT_EQ(start("none"), 200) << i;
  std::string newest = attempt_of(begin("none"));
  EXPECT_EQ(go_on(oldest), 400);  // pushed out
  EXPECT_EQ(go_on(newest), 303);
  // 400 refused starts come before the table below. Had they been counted, the row with an empty
  // site, whose starts do have a limit, could no longer expect 200.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(start("cross-site"), 403);
    ASSERT_EQ(start("same-site"), 403);  // a HUD page on this machine
  }
  struct Case {
    const char* site;
    int status;
  } cases[] = {{"none", 200}, {"", 200}, {"same-origin", 200}, {"cross-site", 403}};
  for (const auto& c : cases) EXPECT_EQ(start(c.site), c.status) << c.site;
}

// Exercises the three kinds of write that need no token, then jumps a month ahead to see the
// tables emptied.
TEST_F(Service, WritesWithoutATokenAreRateLimitedAndExpiredRowsPurged) {
  std::string start = "/auth/google/start?device=app&loopback=http%3A%2F%2F127.0.0.1%3A5000%2Fcb";
  Json batch = {{"context", Json::object()}, {"events", {{{"name", "app_open"}, {"ts", 1}}}}};
  // Each writer sends one request of its kind, so the loop below can use up one kind and probe the
  // others without knowing how any of them is sent.
  struct Writer {
    const char* what;
    std::function<ApiReply()> call;
  } writers[] = {
      {"a sign-in start", [&] { return call("GET", start); }},
      {"a reset request",
       [&] {
         return post("/auth/password/reset/request", {{"email", "op@example.com"}});
       }},
      {"anonymous events", [&] { return post("/analytics/events", batch); }},
  };
  // Each kind has its own count: one used up leaves the others their room.
  for (auto& w : writers) {
    int refused = 0;
    // The bool adds 1 for each 429. The test asks only that some of the 200 calls are refused, so
    // it does not depend on the exact limit.
    for (int i = 0; i < 200; ++i) refused += w.call().status == 429;
    EXPECT_GT(refused, 0) << w.what;
    for (auto& other : writers) {
      if (&other != &w) {
        EXPECT_NE(other.call().status, 429) << other.what << " after " << w.what;
      }
    }
    // 61 seconds is just over a minute. It also clears the single probes made against the other
    // kinds, so the next writer starts from an empty count.
    clock_ += 61 * 1000;
    EXPECT_NE(w.call().status, 429) << w.what << " after a minute";
  }
  // A signed-in operator's events are not held up by anonymous ones.
  std::string t = signup()["accessToken"];
  for (int i = 0; i < 130; ++i) (void)call("GET", start);
  EXPECT_EQ(post("/analytics/events", batch, t).status, 204);

  // Counts rows through a second connection to the same database file, so it sees what the service
  // has committed and not what it holds in memory. The table name is joined into the text because
  // SQLite cannot bind an identifier as a parameter.
  auto rows = [&](const char* table) {
    sqlite3* db = nullptr;
    sqlite3_open((dir_.path() / "accounts.db").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &st,
                       nullptr);
    sqlite3_step(st);
    int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  };
  // Without rows here, the zero counts after the purge would prove nothing.
  ASSERT_GT(rows("google_attempts"), 0);
  ASSERT_GT(rows("reset_requests"), 0);
  // 31 days is past the default 30-day life of a refresh token. The request that follows is sent
  // for its side effect: purging happens while a request is served, so its reply is ignored.
  clock_ += 31LL * 24 * 60 * 60 * 1000;
  (void)call("GET", "/auth/me", "", t);
  EXPECT_EQ(rows("google_attempts"), 0);
  EXPECT_EQ(rows("reset_requests"), 0);
  EXPECT_EQ(rows("events"), 0);
  EXPECT_EQ(rows("sessions"), 0);  // its refresh token ran out after 30 days
}

// Follows one session through expiry, refresh and replay, then a second account to the end of its
// refresh token's life.
TEST_F(Service, AccessTokensExpireAndRefreshTokensRotate) {
  Json a = signup();
  std::string access = a["accessToken"], refresh = a["refreshToken"];
  EXPECT_EQ(call("GET", "/auth/me", "", access).status, 200);

  struct Unauthorised {
    const char* what;
    std::string token;
    const char* error;
  } refused[] = {{"no token", "", "unauthorized"}, {"unknown token", "made-up", "unauthorized"}};
  for (auto& c : refused) {
    auto r = call("GET", "/auth/me", "", c.token);
    EXPECT_EQ(r.status, 401) << c.what;
    EXPECT_EQ(error(r), c.error) << c.what;
  }

  // Exactly the default 900,000 ms, so this also fixes the boundary: a token is refused from the
  // moment its age equals its lifetime, not one millisecond later.
  clock_ += 15 * 60 * 1000;  // the access token's lifetime
  auto expired = call("GET", "/auth/me", "", access);
  EXPECT_EQ(expired.status, 401);
  // An expired token gets a different code from an unknown one, so a client can tell when a
  // refresh is worth trying.
  EXPECT_EQ(error(expired), "token_expired");

  auto r1 = post("/auth/refresh", {{"refreshToken", refresh}});
  ASSERT_EQ(r1.status, 200) << r1.body;
  std::string access2 = json(r1)["accessToken"], refresh2 = json(r1)["refreshToken"];
  EXPECT_NE(refresh2, refresh);
  // A refresh returns new tokens without the user, unlike sign-up and sign-in, so a client must
  // keep the user it already has.
  EXPECT_FALSE(json(r1).contains("user"));
  EXPECT_EQ(call("GET", "/auth/me", "", access2).status, 200);

  // The rotated-out token is refused, and replaying it ends the session it belonged to.
  auto replay = post("/auth/refresh", {{"refreshToken", refresh}});
  EXPECT_EQ(replay.status, 401);
  EXPECT_EQ(error(replay), "invalid_refresh_token");
  // access2 was accepted a moment ago and the clock has not moved. Its refusal comes from the
  // replay, which also takes refresh2 with it.
  EXPECT_EQ(call("GET", "/auth/me", "", access2).status, 401);
  EXPECT_EQ(post("/auth/refresh", {{"refreshToken", refresh2}}).status, 401);

  EXPECT_EQ(error(post("/auth/refresh", Json::object())), "invalid_payload");

  // A refresh token outlives many access tokens, not forever.
  Json b = signup("b@example.com", "bbb");
  // The LL is needed: 30 days is 2,592,000,000 ms, more than a 32-bit int can hold. As with the
  // access token, an age equal to the lifetime already counts as expired.
  clock_ += 30LL * 24 * 60 * 60 * 1000;
  auto old = post("/auth/refresh", {{"refreshToken", b["refreshToken"]}});
  EXPECT_EQ(old.status, 401);
  EXPECT_EQ(error(old), "refresh_token_expired");
}

TEST_F(Service, SignOutHereAndEverywhere) {
  Json here = signup("op@example.com", "operator", "password1", "dev-1");
  auto there =
      post("/auth/login", {{"email", "op@example.com"}, {"password", "password1"}}, "", "dev-2");
  ASSERT_EQ(there.status, 200);

  // Signing out is keyed by the refresh token in the body and needs no access token. It ends that
  // one session, so the access token issued with it stops working too, while dev-2 stays signed
  // in.
  auto out = post("/auth/logout", {{"refreshToken", here["refreshToken"]}});
  EXPECT_EQ(out.status, 204);
  EXPECT_TRUE(out.body.empty());
  EXPECT_EQ(call("GET", "/auth/me", "", here["accessToken"]).status, 401);
  EXPECT_EQ(post("/auth/refresh", {{"refreshToken", here["refreshToken"]}}).status, 401);
  EXPECT_EQ(post("/auth/logout", {{"refreshToken", "unknown"}}).status,
            204);  // already gone is fine
  EXPECT_EQ(call("GET", "/auth/me", "", json(there)["accessToken"]).status, 200);

  // A third session, so that logout-all has two to end: the caller's own and the one on dev-2. The
  // anonymous call just below must be refused.
  Json third = json(
      post("/auth/login", {{"email", "op@example.com"}, {"password", "password1"}}, "", "dev-3"));
  EXPECT_EQ(call("POST", "/auth/logout-all", "", "").status, 401);
  EXPECT_EQ(call("POST", "/auth/logout-all", "", third["accessToken"]).status, 204);
  for (const Json* s : {&third})
    EXPECT_EQ(call("GET", "/auth/me", "", (*s)["accessToken"]).status, 401);
  EXPECT_EQ(call("GET", "/auth/me", "", json(there)["accessToken"]).status, 401);
}

TEST_F(Service, HandleChange) {
  Json a = signup("op@example.com", "operator");
  signup("b@example.com", "taken_one");
  std::string t = a["accessToken"];
  // The rows build on each other: the first two rename the same account in turn, and the refused
  // ones must leave it as "New_Name", which is checked after the loop.
  struct Case {
    Json body;
    int status;
    const char* error;
    const char* handle;
  } cases[] = {
      {{{"handle", "  new_name "}}, 200, "", "new_name"},
      {{{"handle", "New_Name"}}, 200, "", "New_Name"},  // its own handle in another case
      {{{"handle", "TAKEN_ONE"}}, 409, "handle_taken", ""},
      {{{"handle", "no"}}, 400, "invalid_handle", ""},
      {{{"handle", 12}}, 400, "invalid_payload", ""},
  };
  for (auto& c : cases) {
    auto r = post("/auth/handle/change", c.body, t);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << r.body;
    // An empty string in the table means there is nothing to check, so this looks at the first
    // character and not at the pointer.
    if (*c.error) {
      EXPECT_EQ(error(r), c.error);
    }
    if (*c.handle) {
      EXPECT_EQ(json(r)["user"]["handle"], c.handle);
    }
  }
  EXPECT_EQ(json(call("GET", "/auth/me", "", t))["user"]["handle"], "New_Name");
  EXPECT_EQ(post("/auth/handle/change", {{"handle", "abc"}}).status, 401);
}

TEST_F(Service, PasswordChangeSignsOutTheOtherDevices) {
  Json here = signup("op@example.com", "operator", "password1", "dev-1");
  Json there = json(
      post("/auth/login", {{"email", "op@example.com"}, {"password", "password1"}}, "", "dev-2"));
  std::string t = here["accessToken"];
  // Every row here is refused, and the check after the loop makes sure that none of them ended the
  // other device's session.
  struct Case {
    Json body;
    int status;
    const char* error;
  } cases[] = {
      {{{"newPassword", "password2"}}, 400, "current_password_required"},
      {{{"currentPassword", "wrong-one"}, {"newPassword", "password2"}},
       403,
       "invalid_current_password"},
      {{{"currentPassword", "password1"}, {"newPassword", "short"}}, 400, "password_too_short"},
      {{{"currentPassword", 1}, {"newPassword", "password2"}}, 400, "invalid_payload"},
  };
  for (auto& c : cases) {
    auto r = post("/auth/password/change", c.body, t);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(error(r), c.error) << c.body.dump();
  }
  EXPECT_EQ(call("GET", "/auth/me", "", there["accessToken"]).status, 200);  // nothing changed yet

  // On success the session that made the change lives on, while the other device loses both its
  // access and its refresh token. The two sign-ins at the end show that the old password no longer
  // works and the new one does.
  EXPECT_EQ(post("/auth/password/change",
                 {{"currentPassword", "password1"}, {"newPassword", "password2"}}, t)
                .status,
            204);
  EXPECT_EQ(call("GET", "/auth/me", "", t).status, 200);
  EXPECT_EQ(call("GET", "/auth/me", "", there["accessToken"]).status, 401);
  EXPECT_EQ(post("/auth/refresh", {{"refreshToken", there["refreshToken"]}}).status, 401);
  EXPECT_EQ(post("/auth/login", {{"email", "op@example.com"}, {"password", "password1"}}).status,
            401);
  EXPECT_EQ(post("/auth/login", {{"email", "op@example.com"}, {"password", "password2"}}).status,
            200);
}

// The second device id holds a space and a slash, so the test also covers ids that have to be
// escaped in a path.
TEST_F(Service, DevicesAreListedAndSignedOut) {
  Json here = signup("op@example.com", "operator", "password1", "dev-1");
  clock_ += 60'000;
  Json there = json(
      post("/auth/login", {{"email", "op@example.com"}, {"password", "password1"}}, "", "dev 2/b"));
  std::string t = here["accessToken"];
  // With sign-up at T, dev-1 was seen at T, the other device at T + 60,000 and the list is asked
  // for at T + 120,000. That request refreshes dev-1's own time, which is why it comes first
  // although it signed in first.
  clock_ += 60'000;
  auto list = call("GET", "/auth/devices", "", t);
  ASSERT_EQ(list.status, 200);
  Json d = json(list);
  ASSERT_EQ(d.size(), 2u) << d.dump();
  EXPECT_EQ(d[0]["deviceId"], "dev-1");  // seen just now, by this request
  EXPECT_EQ(d[0]["current"], true);
  EXPECT_EQ(d[0]["lastSeen"], clock_);
  EXPECT_EQ(d[0]["ua"], "Mozilla/5.0 (X11; Linux x86_64) test");
  EXPECT_EQ(d[1]["deviceId"], "dev 2/b");
  EXPECT_EQ(d[1]["current"], false);

  // The escapes decode to "dev 2/b". The id has to be taken as one piece, since a %2F read as a
  // path separator would split it and the device would not be found.
  EXPECT_EQ(call("DELETE", "/auth/devices/dev%202%2Fb", "", t).status, 204);
  EXPECT_EQ(call("GET", "/auth/me", "", there["accessToken"]).status, 401);
  EXPECT_EQ(json(call("GET", "/auth/devices", "", t)).size(), 1u);
  auto missing = call("DELETE", "/auth/devices/none", "", t);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(error(missing), "device_not_found");
  EXPECT_EQ(call("GET", "/auth/devices", "", "").status, 401);
  EXPECT_EQ(call("DELETE", "/auth/devices/dev-1", "", t).status, 204);  // this very device
  EXPECT_EQ(call("GET", "/auth/me", "", t).status, 401);
}

TEST_F(Service, SmallAccountCalls) {
  Json a = signup();
  std::string t = a["accessToken"];
  EXPECT_EQ(call("POST", "/auth/verify/send", "", t).status, 204);
  EXPECT_EQ(call("POST", "/auth/verify/send", "", "").status, 401);
  // The address has no account, and the check below compares this body with the one for an address
  // that has. The two must stay identical, or the reply would tell a caller which addresses are
  // registered.
  auto reset = post("/auth/password/reset/request", {{"email", "nobody@example.com"}});
  EXPECT_EQ(reset.status, 202);
  EXPECT_EQ(post("/auth/password/reset/request", {{"email", "op@example.com"}}).body, reset.body);
  EXPECT_EQ(error(post("/auth/password/reset/request", {{"email", "nope"}})), "invalid_email");

  // A known path with the wrong method is 405; a path that matches no row is 404.
  // "/auth/devices/x" shows that this holds for paths matched by prefix too.
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* error;
  } cases[] = {
      {"GET", "/auth/login", 405, "method_not_allowed"},
      {"POST", "/auth/me", 405, "method_not_allowed"},
      {"GET", "/auth/devices/x", 405, "method_not_allowed"},
      {"POST", "/auth/unknown", 404, "not_found"},
      {"GET", "/nowhere", 404, "not_found"},
      {"POST", "/app-aware/model", 405, "method_not_allowed"},
  };
  for (auto& c : cases) {
    auto r = call(c.method, c.path, "", t);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(error(r), c.error) << c.method << " " << c.path;
  }
}

// Walks through the whole sign-in: the start page gives an attempt, the form turns it into a
// redirect carrying a pickup code, and the program exchanges the code for tokens. The account and
// handle rules are then checked on top of that path.
TEST_F(Service, GoogleSignIn) {
  // The redirect will carry a pickup code, so a host other than this machine is refused. The reply
  // is an HTML page and not JSON because a browser is what shows it.
  auto refused =
      call("GET", "/auth/google/start?device=app&loopback=http%3A%2F%2Fevil.example%3A80%2Fcb");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(call("GET", "/auth/google/start?device=web&loopback=http%3A%2F%2F127.0.0.1%3A5000%2Fcb")
                .status,
            400);

  // One attempt: the start page's hidden field, used by the page's form.
  auto attempt = [&](const std::string& loopback_enc) {
    auto page = call("GET", "/auth/google/start?device=app&loopback=" + loopback_enc);
    EXPECT_EQ(page.status, 200);
    auto at = page.body.find("name=\"attempt\" value=\"");
    EXPECT_NE(at, std::string::npos);
    // 22 is the length of the text searched for, name="attempt" value=" with its closing quote
    // mark, so `at` now points to the first character of the id.
    at += 22;
    return page.body.substr(at, page.body.find('"', at) - at);
  };
  std::string a1 = attempt("http%3A%2F%2F127.0.0.1%3A5000%2Fcb%2Ftok");
  auto cont = call("POST", "/auth/google/continue", "attempt=" + a1 + "&email=Someone%40Gmail.com");
  ASSERT_EQ(cont.status, 303) << cont.body;
  // rfind with position 0 can match only at the start, so this is a starts-with test. The rest of
  // the location is the code, which changes from run to run.
  ASSERT_EQ(cont.location.rfind("http://127.0.0.1:5000/cb/tok?pickup=", 0), 0u) << cont.location;
  std::string code = cont.location.substr(cont.location.find('=') + 1);

  auto ex = post("/auth/google/exchange", {{"pickupCode", code}}, "", "dev-g");
  ASSERT_EQ(ex.status, 200) << ex.body;
  Json user = json(ex)["user"];
  EXPECT_EQ(user["handle"], "someone");
  EXPECT_EQ(user["emailVerified"], true);
  EXPECT_EQ(user["hasPassword"], false);
  std::string t = json(ex)["accessToken"];
  EXPECT_EQ(json(call("GET", "/auth/devices", "", t, "dev-g"))[0]["deviceId"], "dev-g");

  // The first row repeats the code exchanged just above: a code works once, and a used one looks
  // the same as one that was never issued.
  struct Refused {
    Json body;
    const char* error;
  } refusals[] = {{{{"pickupCode", code}}, "invalid_pickup_code"},  // used
                  {{{"pickupCode", "never-issued"}}, "invalid_pickup_code"},
                  {Json::object(), "invalid_payload"},
                  {{{"pickupCode", 7}}, "invalid_payload"}};
  for (auto& c : refusals) {
    auto r = post("/auth/google/exchange", c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(error(r), c.error) << c.body.dump();
  }

  // A code is good for a short while only.
  std::string a2 = attempt("http%3A%2F%2Flocalhost%3A5001%2Fcb%3Fx%3D1");
  // This loopback address already has a query, x=1, so the code is appended with '&' and not '?'.
  // It is also why the code is cut out after the last '=' here: the first one belongs to x=1.
  auto late = call("POST", "/auth/google/continue", "attempt=" + a2 + "&email=someone%40gmail.com");
  ASSERT_EQ(late.location.rfind("http://localhost:5001/cb?x=1&pickup=", 0), 0u) << late.location;
  // Two minutes is the default pickup lifetime to the millisecond, so a code is already refused
  // when its age equals it.
  clock_ += 2 * 60 * 1000;
  EXPECT_EQ(error(post("/auth/google/exchange",
                       {{"pickupCode", late.location.substr(late.location.rfind('=') + 1)}})),
            "pickup_code_expired");

  // A second Google sign-in of the same address is the same account; a password account with
  // that address becomes linked; a handle in use gets a number. Whoever registered the address
  // with a password never proved it was theirs: the Google owner ends their sessions and
  // their password.
  Json squatter = signup("other@example.com", "other");
  std::string a3 = attempt("http%3A%2F%2F127.0.0.1%3A5002%2Fcb");
  auto linked =
      call("POST", "/auth/google/continue", "attempt=" + a3 + "&email=other%40example.com");
  auto lex = post("/auth/google/exchange",
                  {{"pickupCode", linked.location.substr(linked.location.rfind('=') + 1)}});
  // The account keeps its handle, so it is the same account that was linked and not a new one. The
  // squatter's tokens and password must all fail below, while the session from this exchange has
  // to survive that clean-out.
  EXPECT_EQ(json(lex)["user"]["handle"], "other");
  EXPECT_EQ(json(lex)["user"]["googleLinked"], true);
  EXPECT_EQ(json(lex)["user"]["hasPassword"], false);
  EXPECT_EQ(call("GET", "/auth/me", "", squatter["accessToken"]).status, 401);
  EXPECT_EQ(post("/auth/refresh", {{"refreshToken", squatter["refreshToken"]}}).status, 401);
  EXPECT_EQ(post("/auth/login", {{"email", "other@example.com"}, {"password", "password1"}}).status,
            401);
  EXPECT_EQ(call("GET", "/auth/me", "", json(lex)["accessToken"]).status, 200);
  std::string a4 = attempt("http%3A%2F%2F127.0.0.1%3A5003%2Fcb");
  // The address is new but its local part "other" is already a handle, so a separate account is
  // made and named "other_2".
  auto clash = call("POST", "/auth/google/continue", "attempt=" + a4 + "&email=other%40gmail.com");
  auto cex = post("/auth/google/exchange",
                  {{"pickupCode", clash.location.substr(clash.location.rfind('=') + 1)}});
  EXPECT_EQ(json(cex)["user"]["handle"], "other_2");

  // Attempts are single-use and expire; cancelling sends the browser back with an error.
  EXPECT_EQ(
      call("POST", "/auth/google/continue", "attempt=" + a1 + "&email=someone%40gmail.com").status,
      400);
  std::string a5 = attempt("http%3A%2F%2F127.0.0.1%3A5004%2Fcb");
  // Cancelling needs only the attempt id. The browser still goes back to the waiting program, with
  // error=access_denied in place of a pickup code.
  auto cancel = call("POST", "/auth/google/cancel", "attempt=" + a5);
  EXPECT_EQ(cancel.status, 303);
  EXPECT_EQ(cancel.location, "http://127.0.0.1:5004/cb?error=access_denied");
  std::string a6 = attempt("http%3A%2F%2F127.0.0.1%3A5005%2Fcb");
  // Exactly the default ten-minute life of an attempt; reaching it is enough for the form to be
  // refused.
  clock_ += 10 * 60 * 1000;
  EXPECT_EQ(
      call("POST", "/auth/google/continue", "attempt=" + a6 + "&email=someone%40gmail.com").status,
      400);
}

TEST_F(Service, GoogleAccountSetsAFirstPassword) {
  std::string page =
      call("GET", "/auth/google/start?device=app&loopback=http%3A%2F%2F127.0.0.1%3A5000%2Fcb").body;
  // Skips the 22 characters of the search text to reach the id, as in the test above.
  auto at = page.find("name=\"attempt\" value=\"") + 22;
  std::string attempt = page.substr(at, page.find('"', at) - at);
  auto cont = call("POST", "/auth/google/continue", "attempt=" + attempt + "&email=g%40gmail.com");
  Json a = json(post("/auth/google/exchange",
                     {{"pickupCode", cont.location.substr(cont.location.rfind('=') + 1)}}));
  std::string t = a["accessToken"];
  // The account has no password yet, so whatever is typed is refused as an ordinary failed
  // sign-in.
  EXPECT_EQ(post("/auth/login", {{"email", "g@gmail.com"}, {"password", "anything1"}}).status, 401);
  // currentPassword may be left out here because there is none to prove. Once an account has a
  // password, the same body is answered with current_password_required.
  EXPECT_EQ(post("/auth/password/change", {{"newPassword", "first-password"}}, t).status, 204);
  EXPECT_EQ(json(call("GET", "/auth/me", "", t))["user"]["hasPassword"], true);
  EXPECT_EQ(post("/auth/login", {{"email", "g@gmail.com"}, {"password", "first-password"}}).status,
            200);
}

TEST_F(Service, UsageEvents) {
  Json a = signup();
  // The smallest and a fuller event side by side: props may be left out, and a null deviceId in
  // the context is accepted.
  Json ok = {{"context", {{"appVersion", "1.1.1"}, {"os", "linux"}, {"deviceId", nullptr}}},
             {"events",
              {{{"name", "app_open"}, {"ts", 1}},
               {{"name", "hud_open"}, {"ts", 2}, {"props", {{"slug", "x"}}}}}}};
  EXPECT_EQ(post("/analytics/events", ok).status, 204);
  EXPECT_EQ(post("/analytics/events", ok, a["accessToken"]).status, 204);
  EXPECT_EQ(post("/analytics/events", ok, "stale-token").status,
            204);  // events are taken either way
  Json many = ok;
  many["events"] = Json::array();
  // 201 events make the batch too large. It is refused whole with 413, although each event in it
  // is well formed.
  for (int i = 0; i < 201; ++i) many["events"].push_back({{"name", "x"}, {"ts", i}});
  // Each of the first four rows breaks one rule: no events at all, an event without a name, a ts
  // that is a string, and props that are not an object.
  struct Case {
    Json body;
    int status;
    const char* error;
  } cases[] = {
      {Json::object(), 400, "invalid_payload"},
      {{{"context", Json::object()}, {"events", {{{"ts", 1}}}}}, 400, "invalid_payload"},
      {{{"context", Json::object()}, {"events", {{{"name", "x"}, {"ts", "1"}}}}},
       400,
       "invalid_payload"},
      {{{"context", Json::object()}, {"events", {{{"name", "x"}, {"ts", 1}, {"props", 3}}}}},
       400,
       "invalid_payload"},
      {many, 413, "too_many_events"},
  };
  for (auto& c : cases) {
    auto r = post("/analytics/events", c.body);
    // Cutting the dump to 80 characters keeps a failure message readable for the row with 201
    // events.
    EXPECT_EQ(r.status, c.status) << c.body.dump().substr(0, 80);
    EXPECT_EQ(error(r), c.error);
  }
  EXPECT_EQ(call("POST", "/analytics/events", "not json").status, 400);
}

// Puts a file where the service will look for it. An ofstream does not create directories, so they
// are made first; the temporary stream closes at the end of the statement, so the bytes are on
// file before the next request.
void write(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST_F(Service, ModelsAndCinematicsPacks) {
  std::string t = signup()["accessToken"];
  // With nothing in the data directory, each path asks for a token first and then answers 404,
  // apart from the pack list, which is an empty array.
  for (const char* path : {"/app-aware/model", "/app-ao2/model", "/app-cinematics",
                           "/app-cinematics/mirage/download"}) {
    EXPECT_EQ(call("GET", path).status, 401) << path;
    auto missing = call("GET", path, "", t);
    if (std::string(path) != "/app-cinematics") {
      EXPECT_EQ(missing.status, 404) << path;
    }
  }
  EXPECT_EQ(error(call("GET", "/app-ao2/model", "", t)), "model_not_found");
  EXPECT_EQ(call("GET", "/app-cinematics", "", t).body, "[]");

  // The length must be given: the data begins with a zero byte, so a string built from the pointer
  // alone would be empty. The 0xff at the end checks that bytes which are not valid UTF-8 come
  // back unchanged.
  std::string model("\x00\x01model\xff", 8);
  write(dir_.path() / "models" / "ao2.model", model);
  auto m = call("GET", "/app-ao2/model", "", t);
  EXPECT_EQ(m.status, 200);
  EXPECT_EQ(m.content_type, "application/octet-stream");
  EXPECT_EQ(m.body, model);

  write(dir_.path() / "cinematics" / "mirage.pack", "PACK");
  // The number 5 among the spawns is there to be dropped: the list below shows the two strings and
  // nothing else.
  write(dir_.path() / "cinematics" / "mirage.json",
        R"({"version": "3", "spawns": ["CT A", "T long", 5]})");
  // This pack has no .json beside it and must still be listed, while "Bad Name" must not be, so
  // three packs on disk give two entries. The size of 4 reported for mirage is the length of
  // "PACK".
  write(dir_.path() / "cinematics" / "inferno.pack", "P2");
  write(dir_.path() / "cinematics" / "Bad Name.pack", "P3");
  Json list = json(call("GET", "/app-cinematics", "", t));
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[0]["map"], "inferno");
  EXPECT_EQ(
      list[1],
      Json({{"map", "mirage"}, {"version", "3"}, {"spawns", {"CT A", "T long"}}, {"size", 4}}));
  EXPECT_EQ(call("GET", "/app-cinematics/mirage/download", "", t).body, "PACK");
  // The escaped slashes decode to "../models/ao2", a path out of the cinematics directory. The
  // name itself is refused with invalid_map instead of being looked up.
  EXPECT_EQ(error(call("GET", "/app-cinematics/..%2Fmodels%2Fao2/download", "", t)), "invalid_map");
}

// A failure set by the test control is used up by the first call it applies to, so the order of
// the calls here is what is being tested.
TEST_F(Service, FailNextAndReset) {
  Json a = signup();
  EXPECT_EQ(
      post("/test/fail-next", {{"status", 503}, {"error", "maintenance"}, {"path", "/auth/me"}})
          .status,
      204);
  // This call lies outside the "/auth/me" prefix, so it succeeds and also leaves the failure
  // waiting for the next call that matches.
  EXPECT_EQ(post("/auth/login", {{"email", "op@example.com"}, {"password", "password1"}}).status,
            200);  // not under it
  auto failed = call("GET", "/auth/me", "", a["accessToken"]);
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(error(failed), "maintenance");
  EXPECT_EQ(call("GET", "/auth/me", "", a["accessToken"]).status, 200);  // only the next one
  // An empty object sets a failure for any path with the default code. "/nowhere" then answers
  // test_failure and not not_found, so the failure is applied before the route is looked up.
  EXPECT_EQ(post("/test/fail-next", Json::object()).status, 204);
  EXPECT_EQ(error(call("GET", "/nowhere")), "test_failure");
  // 200 is not a failure, so the control refuses to set it.
  EXPECT_EQ(post("/test/fail-next", {{"status", 200}}).status, 400);

  // Only the access token is expired: it answers token_expired although the clock has not moved,
  // and the refresh token still works. The address is matched without regard to case.
  EXPECT_EQ(post("/test/expire-access", {{"email", "OP@example.com"}}).status, 204);
  EXPECT_EQ(error(call("GET", "/auth/me", "", a["accessToken"])), "token_expired");
  EXPECT_EQ(post("/auth/refresh", {{"refreshToken", a["refreshToken"]}}).status, 200);
  EXPECT_EQ(error(post("/test/expire-access", {{"email", "none@example.com"}})), "user_not_found");

  EXPECT_EQ(call("POST", "/test/reset").status, 204);
  // The same sign-in worked before the reset. It now gets 401 because the account is gone.
  EXPECT_EQ(post("/auth/login", {{"email", "op@example.com"}, {"password", "password1"}}).status,
            401);
  EXPECT_EQ(call("GET", "/test/reset").status, 405);
}

// The same fixture with the test controls off. The override may be private, since it is reached
// through the base class's virtual call in SetUp.
class ServiceWithoutTestControls : public Service {
  void configure(ServiceOptions& o) override { o.test_controls = false; }
};

// With the controls off these paths answer 404, as an unknown path would.
TEST_F(ServiceWithoutTestControls, HasNoTestControls) {
  for (const char* path : {"/test/reset", "/test/expire-access", "/test/fail-next"})
    EXPECT_EQ(call("POST", path, "{}").status, 404) << path;
}

// Updates, signed with a key made here.
class Updates : public Service {
 protected:
  // Makes a new key pair for each test. The service gets the secret half, and the public half is
  // kept so the test can check a signature as the updating program would. value() throws if the
  // key does not parse.
  void configure(ServiceOptions& o) override {
    auto keys = testing::make_keys();
    o.update_signer = UpdateSigner::parse(keys.secret).value();
    public_key_ = keys.public_key;
  }
  std::string public_key_;
};

TEST_F(Updates, OfferedOnlyWhenNewerAndSigned) {
  EXPECT_EQ(call("GET", "/updates/linux-x86_64/1.1.1").status, 204);  // nothing published
  std::string package = "new program bytes";
  // Each target has its own directory, with the bytes in "package" and the description in
  // "release.json". This release, 1.2.0, is what the table below is measured against.
  write(dir_.path() / "updates" / "linux-x86_64" / "package", package);
  write(dir_.path() / "updates" / "linux-x86_64" / "release.json",
        R"({"version": "1.2.0", "notes": "Faster replays", "pub_date": "2026-12-01T10:00:00Z"})");

  // The caller's version ends the path. 1.2.0 is the release itself and 1.3.0 is ahead of it, so
  // neither gets an offer, and nor does a target with nothing published. Names that are malformed,
  // ".." and a capitalised target, are 400 instead of 204.
  struct Case {
    const char* target;
    int status;
  } cases[] = {{"/updates/linux-x86_64/1.2.0", 204},
               {"/updates/linux-x86_64/1.3.0", 204},
               {"/updates/linux-aarch64/1.1.1", 204},
               {"/updates/linux-x86_64/..", 400},
               {"/updates/Linux/1.1.1", 400}};
  for (auto& c : cases) EXPECT_EQ(call("GET", c.target).status, c.status) << c.target;

  auto offer = call("GET", "/updates/linux-x86_64/1.1.1");
  ASSERT_EQ(offer.status, 200) << offer.body;
  // The updater's own reading of the reply, and its signature check with the public key.
  auto info = mokrel::parse_update_reply(offer.status, offer.body, "1.1.1", "linux-x86_64");
  ASSERT_TRUE(info) << info.error();
  // Two layers: the reply could be read, and it holds an offer. An empty inner value would mean
  // that there is no update.
  ASSERT_TRUE(info->has_value());
  EXPECT_EQ((*info)->version, "1.2.0");
  EXPECT_EQ((*info)->notes, "Faster replays");
  EXPECT_EQ((*info)->url, "http://127.0.0.1:9950/updates/linux-x86_64/download/1.2.0");
  auto key = mokrel::parse_minisign_key(public_key_);
  ASSERT_TRUE(key);
  // Checked against the package bytes written above, so this ties together the key, the signature
  // in the offer and the file that the download returns.
  EXPECT_TRUE(mokrel::minisign_verify(*key, (*info)->signature, package));

  // No token is sent here or for the offer: updates are open to a program that is not signed in.
  auto dl = call("GET", "/updates/linux-x86_64/download/1.2.0");
  EXPECT_EQ(dl.status, 200);
  EXPECT_EQ(dl.body, package);
  // Only the published version can be fetched; asking for 1.1.0 does not fall back to 1.2.0.
  EXPECT_EQ(call("GET", "/updates/linux-x86_64/download/1.1.0").status, 404);
}

// 9.0.0 is far ahead of 1.1.1 and would be offered if a signer were set. Without one the answer is
// 204, the same as having no update, and not an unsigned offer or an error.
TEST_F(Service, NoSigningKeyMeansNoUpdates) {
  write(dir_.path() / "updates" / "linux-x86_64" / "package", "x");
  write(dir_.path() / "updates" / "linux-x86_64" / "release.json", R"({"version": "9.0.0"})");
  EXPECT_EQ(call("GET", "/updates/linux-x86_64/1.1.1").status, 204);
}

}  // namespace
}  // namespace account
