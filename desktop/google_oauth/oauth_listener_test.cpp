/*
 * Checks the callback listener in two layers. The first tests call the parsing, reply and
 * page-text functions directly with tables of inputs. The later ones start real listeners on
 * loopback ports, talk to them as a browser would and compare replies and events. Those rely on
 * Recorder, whose callbacks run on the listener thread: a test starts the listener with its
 * emitter and options, sends requests through roundtrip, waits for the thread to end and only then
 * reads the final events.
 */
#include "google_oauth/oauth_listener.hpp"

#include <gtest/gtest.h>

#include "platform/loopback_socket.hpp"
#include "base/utf8.hpp"

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <regex>

namespace mokrel {
namespace {

// The cases pin down the lenient decoding: broken escapes stay as text, a byte that is no UTF-8
// becomes U+FFFD, and an empty value is a code while a bare "pickup" is none. The path is not
// looked at here, hence the /elsewhere case; matching it is parse_callback's part.
TEST(OAuthListener, PickupFromTheRequestLine) {
  struct Case {
    const char* line;
    std::optional<std::string> code;
  } cases[] = {
      {"GET /cb?pickup=abc123 HTTP/1.1", "abc123"},
      {"GET /cb?pickup=a%2Bb HTTP/1.1", "a+b"},
      {"GET /cb?pickup=a+b HTTP/1.1", "a b"},
      {"GET /cb?pickup=%e2%82%ac%41 HTTP/1.1",
       "\xE2\x82\xAC"
       "A"},
      {"GET /cb?pickup=50%25 HTTP/1.1", "50%"},
      {"GET /cb?pickup=%4 HTTP/1.1", "%4"},
      {"GET /cb?pickup=%zz1 HTTP/1.1", "%zz1"},
      {"GET /cb?pickup=%ff HTTP/1.1", "\xEF\xBF\xBD"},
      {"GET /elsewhere?x=1&pickup=p HTTP/1.1", "p"},
      {"GET /cb?pickup= HTTP/1.1", ""},
      {"GET /cb?pickup=first&pickup=second HTTP/1.1", "first"},
      {"GET /cb?pickup&pickup=later HTTP/1.1", "later"},
      {"GET   /cb?pickup=ws\tHTTP/1.1", "ws"},
      {"GET /cb?Pickup=x HTTP/1.1", std::nullopt},
      {"GET /cb?pickup HTTP/1.1", std::nullopt},
      {"GET /cb?a=1?pickup=x HTTP/1.1", std::nullopt},
      {"GET /cb HTTP/1.1", std::nullopt},
      {"GET", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pickup(c.line), c.code) << c.line;
}

// The token counts only as the exact path. Dropping its first digit and adding a 0 keeps the
// length at 32, so that case gets past the length check and fails on the bytes, while the missing
// token and the "/x" suffix fail on length. A token in the query does not help.
TEST(OAuthListener, CallbackNeedsThisAttemptsToken) {
  const std::string tok = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string line;
    Callback kind;
    std::string code;
  } cases[] = {
      {"GET /cb/" + tok + "?pickup=a%2Bb+c HTTP/1.1", Callback::Code, "a+b c"},
      {"GET /cb/" + tok + "?pickup= HTTP/1.1", Callback::Code, ""},
      {"GET /cb/" + tok + "?pickup HTTP/1.1", Callback::MissingCode, ""},
      {"GET /cb/" + tok + "?x=1?pickup=y HTTP/1.1", Callback::MissingCode, ""},
      {"GET /cb/" + tok + " HTTP/1.1", Callback::MissingCode, ""},
      {"GET /cb?pickup=x HTTP/1.1", Callback::Foreign, ""},
      {"GET /cb/?pickup=x HTTP/1.1", Callback::Foreign, ""},
      {"GET /cb/" + tok.substr(1) + "0?pickup=x HTTP/1.1", Callback::Foreign, ""},
      {"GET /cb/" + tok + "/x?pickup=x HTTP/1.1", Callback::Foreign, ""},
      {"GET /x?t=" + tok + "&pickup=x HTTP/1.1", Callback::Foreign, ""},
      {"GET", Callback::Foreign, ""},
      {"", Callback::Foreign, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_callback(c.line, tok);
    EXPECT_EQ(r.kind, c.kind) << c.line;
    // For Foreign and MissingCode the code must stay empty, even where the request did carry a
    // pickup value.
    EXPECT_EQ(r.code, c.code) << c.line;
  }
}

TEST(OAuthListener, RequestLineAndReplies) {
  EXPECT_EQ(request_line_of("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"), "GET /a HTTP/1.1");
  EXPECT_EQ(request_line_of("GET /a"), "GET /a");
  EXPECT_EQ(request_line_of(""), "");
  // A bad byte is replaced, not dropped, and a line feed without a carriage return ends the line
  // too.
  EXPECT_EQ(request_line_of("G\xFF\n"), "G\xEF\xBF\xBD");
  // A three-byte sequence cut off after two bytes gives a single U+FFFD, and the letter after it
  // survives.
  EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");
  auto ok = oauth_reply(true), bad = oauth_reply(false);
  for (const auto& reply : {ok, bad}) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(reply, m, std::regex("Content-Length: (\\d+)\r\n")));
    // The body starts 4 bytes after the first blank line's position, those being the two CR LF
    // pairs, so the rest of the reply must match the announced length.
    EXPECT_EQ(reply.size() - reply.find("\r\n\r\n") - 4, std::stoul(m[1]));
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u);
  }
  EXPECT_NE(ok.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(ok.find("<h1>Signed in</h1><p>You can close this tab"), std::string::npos);
  EXPECT_NE(bad.find("<h1>Sign-in failed</h1><p>Missing pickup code."), std::string::npos);
}

// The page is in the language the program runs in: its texts come from the page of the
// program, as text (never as markup), each checked; what is missing or unfit keeps English.
TEST(OAuthListener, PageInTheOperatorsLanguage) {
  auto de = listener_page_from(host::Json{{"lang", "de"},
                                          {"signedIn", "Angemeldet"},
                                          {"closeTab", "Du kannst diesen Tab schließen."},
                                          {"failed", "<b>Anmeldung</b> & fehlgeschlagen"},
                                          {"tryAgain", "Versuche es erneut."}});
  auto page = oauth_reply(true, de);
  EXPECT_NE(page.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(page.find("<h1>Angemeldet</h1><p>Du kannst diesen Tab schließen.</p>"),
            std::string::npos);
  // Markup in a supplied text must show up as visible characters, so the tags and the ampersand
  // arrive escaped.
  EXPECT_NE(
      oauth_reply(false, de).find("<h1>&lt;b&gt;Anmeldung&lt;/b&gt; &amp; fehlgeschlagen</h1>"),
      std::string::npos);

  // Each unfit value must fall back alone, without an error. 401 letters is one past the limit,
  // and the bad language fails both on its 12 bytes and on its characters.
  struct Case {
    const char* name;
    host::Json page;
    std::string lang;
    std::string signed_in;
  } cases[] = {
      {"none given", host::Json(), "en", "Signed in"},
      {"not a map", host::Json("de"), "en", "Signed in"},
      {"a text of another type", host::Json{{"signedIn", 5}}, "en", "Signed in"},
      {"an empty text", host::Json{{"signedIn", ""}}, "en", "Signed in"},
      {"a text too long", host::Json{{"signedIn", std::string(401, 'a')}}, "en", "Signed in"},
      {"a language that is no tag", host::Json{{"lang", "de\"><script>"}}, "en", "Signed in"},
      {"pt-BR", host::Json{{"lang", "pt-BR"}, {"signedIn", "Conectado"}}, "pt-BR", "Conectado"},
  };
  for (const auto& c : cases) {
    auto p = listener_page_from(c.page);
    EXPECT_EQ(p.lang, c.lang) << c.name;
    EXPECT_EQ(p.signed_in, c.signed_in) << c.name;
    // None of the cases supplies closeTab, so its default must survive whatever happens to the
    // other texts.
    EXPECT_EQ(p.close_tab, ListenerPage{}.close_tab) << c.name;
  }
}

// Collects emitted events and notices when the listener thread ends. The listener thread is
// detached and may still be leaving its callbacks when a test returns, so what they touch is
// shared with it rather than owned by the test's stack.
struct Recorder {
  // The mutex guards both the events and the done flag, as the listener thread writes them while
  // the test thread reads.
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::string, std::string>> events;
    bool done = false;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  // The lambda holds its own shared_ptr copy and not `this`, so it stays valid after the Recorder
  // is gone.
  EventEmitter emitter() {
    // A pickup is its code; an error event is recorded by its code, its text must be there.
    return [s = state](const std::string& e, const host::Json& p) {
      std::lock_guard<std::mutex> l(s->m);
      if (p.is_string())
        s->events.emplace_back(e, p.get<std::string>());
      else if (p.is_object() && p.value("error", "") != "")
        s->events.emplace_back(e, p.value("code", "<no code>"));
      else
        s->events.emplace_back(e, "<unexpected payload> " + p.dump());
    };
  }
  // The one-minute default lies well above the 10 s that wait_done allows, so expiry does not
  // interfere with tests about other endings. The 200 ms read timeout keeps the silent-client case
  // short.
  ListenerOptions options(std::chrono::milliseconds expiry = std::chrono::minutes(1)) {
    ListenerOptions o;
    o.expiry = expiry;
    o.read_timeout = std::chrono::milliseconds(200);
    o.on_exit = [s = state] {
      std::lock_guard<std::mutex> l(s->m);
      s->done = true;
      s->cv.notify_all();
    };
    return o;
  }
  // The predicate covers a thread that ended before the wait began, when the notification has
  // already passed. False means that it did not end within 10 s.
  bool wait_done() {
    std::unique_lock<std::mutex> l(state->m);
    return state->cv.wait_for(l, std::chrono::seconds(10), [this] { return state->done; });
  }
  // Returns a copy made under the lock, so the caller can compare it while the listener thread may
  // still add events.
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard<std::mutex> l(state->m);
    return state->events;
  }
};

struct Url {
  int port;
  std::string path;
};
// The pattern also checks the URL's shape: the literal loopback address, a port, and a token of
// exactly 32 lowercase hex digits.
Url split(const std::string& url) {
  std::smatch m;
  EXPECT_TRUE(
      std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/cb/[0-9a-f]{32}))")))
      << url;
  return {std::stoi(m[1]), m[2]};
}

// The trial connection is a temporary that goes away at once; the answer matters only after the
// listener has ended, as a live one would take it for a silent client.
bool accepts_connections(int port) {
  return platform::connect_loopback(static_cast<uint16_t>(port)).ok();
}

// Sends `request` (nothing when empty) and reads the reply until the listener closes.
std::string roundtrip(int port, const std::string& request) {
  auto conn = platform::connect_loopback(static_cast<uint16_t>(port));
  // This marker equals no real reply, so a refused connection shows up as a readable mismatch in
  // the comparison.
  if (!conn) return "<refused>";
  if (!request.empty()) (void)conn->send_all(request);
  std::string reply;
  char buf[1024];
  // The reply may arrive in several reads, so they are joined until the listener closes the
  // connection, seen as zero bytes or an error.
  for (;;) {
    auto n = conn->receive(buf, sizeof buf);
    if (!n || *n == 0) break;
    reply.append(buf, *n);
  }
  return reply;
}

// Goes through a whole attempt on one listener: two foreign requests first, then the real
// callback, which must still be served and must be the only one to cause an event.
TEST(OAuthListener, ServesOneCallbackAndEmitsTheCode) {
  Recorder rec;
  auto url = start_google_oauth_listener(rec.emitter(), rec.options());
  ASSERT_TRUE(url.ok()) << url.error();
  auto u = split(*url);

  // Requests without the token get the failure page and change nothing.
  EXPECT_EQ(roundtrip(u.port, "GET /cb?pickup=stolen HTTP/1.1\r\n\r\n"), oauth_reply(false));
  EXPECT_EQ(roundtrip(u.port, ""), oauth_reply(false));  // sends nothing: read times out
  EXPECT_TRUE(rec.events().empty());
  EXPECT_EQ(roundtrip(u.port, "GET " + u.path + "?pickup=a%2Bb+c HTTP/1.1\r\nHost: x\r\n\r\n"),
            oauth_reply(true));
  // The reply is sent before the event is emitted, so having the page does not prove that the
  // event is there. Waiting for the thread's end does, and by then the port is closed as well.
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(rec.events(),
            (std::vector<std::pair<std::string, std::string>>{{"mokrel:google-pickup", "a+b c"}}));
  EXPECT_FALSE(accepts_connections(u.port)) << "a second connection is never accepted";
}

// The path with the token is right, but "Pickup" differs in case from the expected name. That ends
// the attempt, unlike a foreign request, which would leave the listener waiting.
TEST(OAuthListener, MissingCodeWithTheTokenEndsWithAnError) {
  Recorder rec;
  auto url = start_google_oauth_listener(rec.emitter(), rec.options());
  ASSERT_TRUE(url.ok());
  auto u = split(*url);
  EXPECT_EQ(roundtrip(u.port, "GET " + u.path + "?Pickup=x HTTP/1.1\r\n\r\n"), oauth_reply(false));
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(rec.events(), (std::vector<std::pair<std::string, std::string>>{
                              {"mokrel:google-pickup-error", "google.missing_pickup"}}));
}

// No client connects at all: the wait of about 50 ms runs out, the next round finds no time left,
// and the thread reports the expiry and closes its port.
TEST(OAuthListener, ExpiryTellsThePageAndCloses) {
  Recorder rec;
  auto url = start_google_oauth_listener(rec.emitter(), rec.options(std::chrono::milliseconds(50)));
  ASSERT_TRUE(url.ok());
  auto u = split(*url);
  ASSERT_TRUE(rec.wait_done());
  EXPECT_EQ(rec.events(), (std::vector<std::pair<std::string, std::string>>{
                              {"mokrel:google-pickup-error", "google.expired"}}));
  EXPECT_FALSE(accepts_connections(u.port));
}

// Both listeners are alive at the same time, so their ports must differ. The first gets the
// second's token and has to refuse it, yet must still accept its own afterwards.
TEST(OAuthListener, EachCallGetsItsOwnPortAndToken) {
  Recorder a, b;
  auto ua = start_google_oauth_listener(a.emitter(), a.options());
  auto ub = start_google_oauth_listener(b.emitter(), b.options());
  ASSERT_TRUE(ua.ok() && ub.ok());
  auto pa = split(*ua), pb = split(*ub);
  EXPECT_NE(pa.port, pb.port);
  EXPECT_NE(pa.path, pb.path);
  // The other attempt's token is foreign here.
  EXPECT_EQ(roundtrip(pa.port, "GET " + pb.path + "?pickup=x HTTP/1.1\r\n\r\n"),
            oauth_reply(false));
  EXPECT_EQ(roundtrip(pb.port, "GET " + pb.path + "?pickup=B HTTP/1.1\r\n\r\n"), oauth_reply(true));
  EXPECT_EQ(roundtrip(pa.port, "GET " + pa.path + "?pickup=A HTTP/1.1\r\n\r\n"), oauth_reply(true));
  ASSERT_TRUE(a.wait_done() && b.wait_done());
  // Each recorder sees its own code first, which shows that events are not mixed up between the
  // two attempts.
  EXPECT_EQ(a.events().at(0).second, "A");
  EXPECT_EQ(b.events().at(0).second, "B");
}

}  // namespace
}  // namespace mokrel
