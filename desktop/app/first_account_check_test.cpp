/*
 * Tests the first account check from its parts up to the whole. The early tests call the request
 * building, the token test and the answer shaping directly, with a fake fetch where one is needed.
 * The middle ones send real HTTP to LocalService, a small server on a thread of its own, and then
 * look at what arrived there. The last ones cover the single hand-over of the answer and the
 * reading of the auth file. LocalService's record may be read only through seen(), which first
 * ends its thread.
 */
#include "app/first_account_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>

#include "platform/loopback_socket.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

TEST(FirstAccountCheck, AsksOnlyForASignInWithBothTokens) {
  struct Case {
    const char* name;
    Json auth;
    bool asks;
  };
  // Each refused row breaks one condition: a token absent, empty or not text, or a value that is
  // no object at all.
  const Case cases[] = {
      {"both tokens", {{"accessToken", "a-1"}, {"refreshToken", "r-1"}}, true},
      {"no file's worth", Json::object(), false},
      {"access only", {{"accessToken", "a-1"}}, false},
      {"empty refresh", {{"accessToken", "a-1"}, {"refreshToken", ""}}, false},
      {"access not text", {{"accessToken", 7}, {"refreshToken", "r-1"}}, false},
      {"not an object", Json::array({"a-1", "r-1"}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_check_request(c.auth, "http://127.0.0.1:9950", "dev").has_value(), c.asks)
        << c.name;
}

TEST(FirstAccountCheck, SendsThePagesRequestWithTheStoredAccessToken) {
  // The origin ends in a slash here, and the expected address has just one before "auth".
  auto r = first_check_request({{"accessToken", "a-1"}, {"refreshToken", "r-1"}},
                               "https://accounts.example/", "d3v1c3");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->url, "https://accounts.example/auth/me");
  using H = std::vector<std::pair<std::string, std::string>>;
  // The headers are a vector, so this comparison also fixes their order.
  EXPECT_EQ(r->headers, (H{{"X-Mokrel-Device", "app"},
                           {"X-Mokrel-Device-Id", "d3v1c3"},
                           {"Authorization", "Bearer a-1"}}));
  // Without a device identifier the request goes without that header, as the page's does.
  auto bare =
      first_check_request({{"accessToken", "a-1"}, {"refreshToken", "r-1"}}, "http://h", "");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->headers.size(), 2u);
}

TEST(FirstAccountCheck, AnswersThePageWithTheReplyOrWhyThereWasNone) {
  const AccountRequest r{"http://h/auth/me", {}};
  struct Case {
    const char* name;
    std::variant<AccountReply, AccountFailure> outcome;
    Json answer;
  };
  // A 401 counts as a reply and keeps its status and body; only an outcome without a usable reply
  // becomes an error or null.
  const Case cases[] = {
      {"a reply", AccountReply{401, "{}"}, {{"url", r.url}, {"status", 401}, {"body", "{}"}}},
      {"no connection",
       AccountFailure{"Connection refused", AccountFailure::Transfer},
       {{"url", r.url}, {"error", "Connection refused"}, {"timedOut", false}}},
      {"the time limit",
       AccountFailure{"Timeout was reached", AccountFailure::TimedOut},
       {{"url", r.url}, {"error", "Timeout was reached"}, {"timedOut", true}}},
      // The service did answer: the page asks again itself rather than call it unreachable.
      {"a reply over the cap", AccountFailure{"too large", AccountFailure::TooLarge}, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_of(r, c.outcome), c.answer) << c.name;
}

TEST(FirstAccountCheck, OnlyABearerTokenGoesOnTheWire) {
  struct Case {
    const char* token;
    bool sent;
  };
  // The refused rows cover line breaks, spaces and tabs, padding at the start or in the middle, a
  // byte outside ASCII and the control character DEL.
  const Case cases[] = {
      {"a-1", true},
      {"eyJhbGciOi.eyJzdWIiOi.SflKxw_Rs-~+/", true},
      {"abc==", true},
      {"a\r\nX-Injected: 1", false},
      {"a\nX-Injected: 1", false},
      {"a\rb", false},
      {"a b", false},
      {"a\tb", false},
      {"=abc", false},
      {"ab=c", false},
      {"t\xc3\xa9", false},
      {"a\x7f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(is_bearer_token(c.token), c.sent);
    // Counts the calls to the fake fetch, to show that a refused token stops the check before
    // anything is sent and not merely that the answer is an error.
    int fetched = 0;
    Json answer = check_stored_sign_in({{"accessToken", c.token}, {"refreshToken", "r-1"}},
                                       "http://h", "dev", [&](const AccountRequest&) {
                                         ++fetched;
                                         return AccountReply{200, "{}"};
                                       });
    EXPECT_EQ(fetched, c.sent ? 1 : 0);
    // Not sent: the page is answered as its own request would fail (no status, not timed out).
    if (!c.sent) {
      EXPECT_EQ(answer["url"], "http://h/auth/me");
      EXPECT_TRUE(answer.contains("error"));
      EXPECT_EQ(answer["timedOut"], false);
    }
  }
}

// A listener on the loopback that answers each connection with `reply` and keeps the requests
// it read.
struct LocalService {
  platform::LoopbackSocket socket = platform::listen_loopback(4).value();
  uint16_t port = *socket.local_port();
  std::string reply;
  std::vector<std::string> requests;
  std::atomic<bool> stop{false};
  std::thread thread;
  // The thread starts in the body, once all the members it uses have been set up.
  explicit LocalService(std::string r) : reply(std::move(r)) {
    thread = std::thread([this] {
      while (!stop) {
        // Waits at most 50 ms at a time, so the loop notices `stop` soon even when no one
        // connects.
        auto ready = socket.wait_readable(std::chrono::milliseconds(50));
        if (!ready || !*ready) continue;
        auto accepted = socket.accept();
        if (!accepted || !*accepted) continue;
        platform::LoopbackSocket conn = std::move(**accepted);
        std::string req;
        char buf[4096];
        (void)conn.set_receive_timeout(std::chrono::seconds(5));
        // A request may arrive in pieces, so it reads on until the blank line that ends the
        // headers. That is enough for a GET, which has no body here. A closed or failed connection
        // ends the loop early, and what came so far is still recorded.
        while (req.find("\r\n\r\n") == std::string::npos) {
          auto n = conn.receive(buf, sizeof buf);
          if (!n || *n == 0) break;
          req.append(buf, *n);
        }
        // Recorded before the reply goes out, so a client that has its answer is sure to be in the
        // list once the thread is joined.
        requests.push_back(req);
        conn.send_all(reply);
      }
    });
  }
  ~LocalService() {
    // A std::thread destroyed while joinable ends the program. After seen() it is already joined,
    // and the test below skips it.
    stop = true;
    if (thread.joinable()) thread.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  // After the check has returned, so the thread has written what it read.
  std::vector<std::string> seen() {
    // `requests` has no lock; joining the thread is what makes it fit to read. The service takes
    // no more connections after this, so call it last.
    stop = true;
    if (thread.joinable()) thread.join();
    return requests;
  }
};

// Uses the real fetch_account, so the request passes through the HTTP client and a socket.
Json check_against(LocalService& service, const std::string& token) {
  return check_stored_sign_in({{"accessToken", token}, {"refreshToken", "r-1"}}, service.origin(),
                              "dev",
                              [](const AccountRequest& r) { return fetch_account(r, "agent"); });
}

TEST(FirstAccountCheck, AgainstALocalServiceSendsOneCleanRequest) {
  LocalService service("HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n{\"user\":{\"a\":1}}");
  Json answer = check_against(service, "a-1");
  EXPECT_EQ(answer["status"], 200) << answer.dump();
  EXPECT_EQ(answer["body"], "{\"user\":{\"a\":1}}");
  auto seen = service.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The line breaks on both sides show that the header is a whole line, with nothing before or
  // after the token.
  EXPECT_NE(seen[0].find("\r\nAuthorization: Bearer a-1\r\n"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("GET /auth/me HTTP/1.1\r\n"), std::string::npos);
}

TEST(FirstAccountCheck, AgainstALocalServiceACrLfTokenIsNeverSent) {
  LocalService service("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  // One token breaks the line with CR LF and one with LF alone, since either could start a new
  // header.
  for (const char* token : {"a-1\r\nX-Injected: 1", "a-1\nX-Injected: 1"}) {
    Json answer = check_against(service, token);
    EXPECT_TRUE(answer.contains("error"));
  }
  EXPECT_TRUE(service.seen().empty()) << "no connection at all";
}

TEST(FirstAccountCheck, AgainstALocalServiceARedirectIsNotFollowed) {
  // The redirect leads to a second listener that would answer 200, so a client that followed it
  // would show both in the status and in that listener's record.
  LocalService elsewhere("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  LocalService service("HTTP/1.1 302 Found\r\nLocation: " + elsewhere.origin() +
                       "/auth/me\r\nContent-Length: 0\r\n\r\n");
  Json answer = check_against(service, "a-1");
  // The redirect itself is handed on as an ordinary reply.
  EXPECT_EQ(answer["status"], 302);
  EXPECT_EQ(service.seen().size(), 1u);
  EXPECT_TRUE(elsewhere.seen().empty()) << "the token went nowhere else";
}

TEST(FirstAccountCheck, AgainstALocalServiceAReplyOverOneMebibyteIsLeftToThePage) {
  // The same 1048576 bytes as the limit in fetch_account: a body of exactly this size is
  // delivered, and one byte more gives null.
  const size_t cap = size_t{1} << 20;
  LocalService at_cap("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cap) + "\r\n\r\n" +
                      std::string(cap, 'x'));
  Json answer = check_against(at_cap, "a-1");
  EXPECT_EQ(answer["body"].get<std::string>().size(), cap);
  LocalService over("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cap + 1) + "\r\n\r\n" +
                    std::string(cap + 1, 'x'));
  EXPECT_TRUE(check_against(over, "a-1").is_null());
  // Without a length given, the cap holds as the bytes come.
  LocalService unsaid("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(cap + 1, 'x'));
  EXPECT_TRUE(check_against(unsaid, "a-1").is_null());
}

TEST(FirstAccountCheck, GivesItsAnswerOnceAndWaitsForIt) {
  {
    FirstAccountCheck check;
    EXPECT_TRUE(check.take().is_null()) << "nothing started";
  }
  // The page asks before the answer is in: the call waits for it.
  std::promise<void> release;
  // The job is stored in a std::function, which needs a copyable callable; a shared_future can be
  // copied into it, a plain future cannot.
  auto gate = release.get_future().share();
  FirstAccountCheck check;
  check.start([gate]() -> Json {
    gate.wait();
    return {{"url", "http://h/auth/me"}, {"status", 200}, {"body", "{}"}};
  });
  // take() blocks, so it runs on another thread while this one still holds the gate shut.
  auto taken = std::async(std::launch::async, [&] { return check.take(); });
  // Still waiting after 50 ms, which shows that take() does not return early with null.
  EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(taken.get(), (Json{{"url", "http://h/auth/me"}, {"status", 200}, {"body", "{}"}}));
  EXPECT_TRUE(check.take().is_null()) << "a second page checks for itself";
}

TEST(FirstAccountCheck, SaysWhenTheAuthFileHoldsNoSignInAndLeavesAnUnreadableOneToThePage) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file at all
    Json answer;
  };
  const Json none = {{"stored", false}};
  // No file, an empty one and one without both tokens are all definite answers of "not signed in".
  // Text that is not JSON, or not an object, gives null, as nothing can be said about it.
  const Case cases[] = {
      {"no file", nullptr, none},
      {"an empty file", "", none},
      {"the tokens cleared", R"({"deviceId":"d"})", none},
      {"a refresh token only", R"({"refreshToken":"r-1"})", none},
      {"not JSON", "{\"accessToken\":", nullptr},
      {"not an object", "[1]", nullptr},
  };
  for (const auto& c : cases) {
    mokrel::testing::TempDir dir;
    auto file = dir.path() / "auth.json";
    if (c.text != nullptr) mokrel::testing::write_file(file, c.text);
    Json answer = check_auth_file(
        file, "http://127.0.0.1:1", [] { return std::string("dev"); },
        [](const AccountRequest&) -> std::variant<AccountReply, AccountFailure> {
          // No row holds a full sign-in, so a fetch in any of them is a failure.
          ADD_FAILURE() << "nothing to send";
          return AccountFailure{"sent"};
        });
    EXPECT_EQ(answer, c.answer) << c.name;
  }
}

TEST(FirstAccountCheck, ReadsOnlyARegularAuthFile) {
  // A named pipe in its place would block whoever reads it: the check answers null at once and
  // leaves the file to the page.
  mokrel::testing::TempDir dir;
  auto fifo = dir.path() / "auth.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // This is the program's shared check, which starts only once per process, so no other test in
  // this binary can start it again.
  FirstAccountCheck& check = first_account_check();
  start_first_account_check(fifo, "http://127.0.0.1:1", "agent");
  // Nothing ever writes to the pipe, so a plain open for reading would hang and take() would wait
  // on it for good.
  EXPECT_TRUE(check.take().is_null());
}

}  // namespace
}  // namespace mokrel
