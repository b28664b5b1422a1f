/*
 * Checks keybinds from text to wire: normalising, the post's URL and body, registration with
 * overrides and failures, and presses reaching a listener. The fixture gives each test a temporary
 * home with a "demo" HUD folder and a fake facility, whose sets and calls play the part of other
 * programs and of keyboard changes. Most expectations compare whole lists or log lines, so order
 * and exact wording count. Registry and facility slot are global to the process, which is why the
 * fixture cleans both up after each test.
 */
#include "huds/hud_keybinds.hpp"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "huds/http_post.hpp"
#include "huds/huds_test_util.hpp"
#include "services/temp_home_test_util.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;

// Modifier names are matched in any case and mapped, while the key keeps its spelling. Repeated
// modifiers are not merged, empty pieces vanish, and the two bytes of a non-ASCII letter come
// through unchanged.
TEST(Accelerator, Normalised) {
  struct Case {
    const char* bind;
    const char* accel;
  } cases[] = {
      {"ctrl + Shift + h", "CommandOrControl+Shift+h"},
      {"Win+F5", "Super+F5"},
      {"CONTROL+alt+Delete", "CommandOrControl+Alt+Delete"},
      {"cmd+option+K", "Super+Alt+K"},
      {"meta+super+command", "Super+Super+Super"},
      {" shift\t+ +  1 ", "Shift+1"},
      {"", ""},
      {" + + ", ""},
      {"Ctrl+\xC3\x89", "CommandOrControl+\xC3\x89"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_accelerator(c.bind), c.accel) << c.bind;
}

TEST(ActionPost, UrlBodyAndRequestText) {
  EXPECT_EQ(keybind_action_url(9940, "demo"), "http://127.0.0.1:9940/api/hud/demo/action");
  std::string body = keybind_action_body("say \"hi\" \\ \xC3\xA9");
  EXPECT_EQ(body, "{\"name\":\"say \\\"hi\\\" \\\\ \xC3\xA9\",\"value\":\"\"}");
  EXPECT_EQ(post_request_text("/api/hud/demo/action", "127.0.0.1:9940", body),
            "POST /api/hud/demo/action HTTP/1.1\r\nHost: 127.0.0.1:9940\r\n"
            "Content-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(body.size(), 38u);  // bytes: the é counts two
}

TEST(ActionPost, ReachesAListenerAndReportsADeadOne) {
  testing::Listener sidecar;
  std::string url = "http://http://127.0.0.1:" + std::to_string(sidecar.port()) + "/api/x";
  std::promise<Status> sent;
  std::thread t([&] { sent.set_value(post_json(url, "{}")); });
  auto got = sidecar.accept_one();
  t.join();
  ASSERT_TRUE(sent.get_future().get().ok());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, post_request_text("/api/x", "127.0.0.1:" + std::to_string(sidecar.port()), "{}"));

  // The port comes from a listener whose scope ends before the post, so the number was valid but
  // nobody should answer on it.
  uint16_t dead;
  {
    testing::Listener gone;
    dead = gone.port();
  }
  EXPECT_FALSE(post_json("http://127.0.0.1:" + std::to_string(dead) + "/a", "{}").ok());
  EXPECT_FALSE(post_json("http://localhost:1/a", "{}").ok());  // no name lookups
}

// `home` is declared before `dir` because members are initialised in that order and `dir` is built
// from it.
class Keybinds : public ::testing::Test {
 protected:
  testing::TempHome home;
  fs::path dir = home.data() / "huds" / "demo";
  std::shared_ptr<testing::FakeShortcuts> fake = std::make_shared<testing::FakeShortcuts>();

  void SetUp() override {
    fs::create_directories(dir);
    set_shortcut_facility(fake);
  }
  // Unregister first, while the fake is still set: the removals go to whichever facility is
  // current, and binds left in the registry would be seen by the next test.
  void TearDown() override {
    (void)unregister_hud_keybinds("demo");
    set_shortcut_facility(nullptr);
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and the
  // next registration reads the full text. An existing file is replaced.
  void put(const char* name, std::string_view text) { std::ofstream(dir / name) << text; }

  // Messages of the keybinds lines of the app log, in order.
  std::vector<std::string> log_lines() {
    std::istringstream in(testing::read_all(home.data() / "logs" / "app.log"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      auto at = line.find(" [keybinds] ");
      // 12 is the length of " [keybinds] ", so what remains is the message without the prefix of
      // the log line.
      if (at != std::string::npos) out.push_back(line.substr(at + 12));
    }
    return out;
  }
};

// Five binds cover the outcomes in one go: one overridden, one empty, one held by another program,
// one unknown to the facility and one plain. keybinds.json must be ignored because the other name
// is found first.
TEST_F(Keybinds, OverridesFailuresAndTheRegisteredLine) {
  put("mokrel-keybinds.json",
      R"([{"action":"toggle","bind":"alt+1"},{"action":"empty","bind":" + "},)"
      R"({"action":"taken","bind":"ctrl+f"},{"action":"odd","bind":"Bogus"},)"
      R"({"action":"next","bind":"shift + F5"}])");
  put("keybinds.json", R"([{"action":"ignored","bind":"alt+9"}])");
  put("_keybinds.json", R"({"toggle":"alt+2","unknown":"alt+3"})");
  // The fake keeps such a shortcut but reports it as held, so it appears among the active and
  // registered ones below and also among the failures.
  fake->held_elsewhere.insert("CommandOrControl+f");

  auto failed = register_hud_keybinds("demo", std::nullopt);
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(fake->active(), (std::set<std::string>{"Alt+2", "CommandOrControl+f", "Shift+F5"}));
  EXPECT_EQ(registered_hud_keybinds("demo"),
            (std::vector<std::string>{"Alt+2", "CommandOrControl+f", "Shift+F5"}));
  const std::string held = "the key combination is held by another program";
  EXPECT_EQ(*failed, (std::vector<KeybindFailure>{
                         {"empty", " + ", "invalid", "empty accelerator", " + "},
                         {"taken", "ctrl+f", "held", held, "ctrl+f"},
                         {"odd", "Bogus", "invalid", "unknown key Bogus", "Bogus"}}));
  // Three binds are kept, but the last line counts the 2 that fire. It shows the overridden alt+2
  // and spells binds as written, not normalised.
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{
                "demo: invalid accelerator '' for action 'empty': empty accelerator",
                "demo: register 'ctrl+f' (action 'taken') FAILED: " + held +
                    " \u2014 another app may hold this key",
                "demo: invalid accelerator 'Bogus' for action 'odd': unknown key Bogus",
                "demo: registered 2 bind(s): alt+2\u2192toggle, shift + F5\u2192next"}));
}

// A bind kept waiting for its key fires once a keyboard change gives it one, and the failures
// say so; unregistering forgets them.
TEST_F(Keybinds, AWaitingBindIsReportedUntilAKeyboardChangeGivesItItsKey) {
  // The two binds differ only in the case of the key, which normalising keeps: "Alt+m" and "Alt+M"
  // are separate accelerators here, and only the first lacks a key.
  put("keybinds.json", R"([{"action":"mark","bind":"alt+m"},{"action":"same","bind":"Alt+M"}])");
  fake->no_key.insert("Alt+m");
  auto failed = register_hud_keybinds("demo", std::nullopt);
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(*failed,
            (std::vector<KeybindFailure>{
                {"mark", "alt+m", "noKey", "no key for it on the keyboard layout", "alt+m"}}));
  EXPECT_EQ(keybind_failures_json(*failed).dump(),
            R"([{"action":"mark","bind":"alt+m","label":"alt+m","reason":"noKey",)"
            R"("error":"no key for it on the keyboard layout"}])");

  // No new registration takes place: the fake's report changes the wait board, and the next query
  // for failures sees it.
  fake->change("Alt+m", host::ShortcutWait::Active);
  EXPECT_TRUE(hud_keybind_failures("demo").empty());
  fake->change("Alt+m", host::ShortcutWait::Held);
  ASSERT_EQ(hud_keybind_failures("demo").size(), 1u);
  EXPECT_EQ(hud_keybind_failures("demo")[0].reason, "held");
  fake->change("Alt+m", host::ShortcutWait::Taken);
  EXPECT_EQ(hud_keybind_failures("demo")[0].reason, "taken");
  EXPECT_EQ(hud_keybind_failures("demo")[0].error,
            "another shortcut of the program is on the same key");
  auto lines = log_lines();
  // The five are the failed registration, the summary and one line for each of the three changes.
  // The report made during add writes none, or the count would be six.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "demo: 'alt+m' (action 'mark') works again");
  EXPECT_EQ(lines[3],
            "demo: 'alt+m' (action 'mark') stopped working: "
            "the key combination is held by another program");

  // The last report was Taken, so the list is empty because the binds are gone, not because the
  // key works.
  ASSERT_TRUE(unregister_hud_keybinds("demo").ok());
  EXPECT_TRUE(hud_keybind_failures("demo").empty());
}

// An override is a bind text, as earlier versions stored it, or the key's place with the name
// the operator's layout gave it; any other value applies no override at all.
TEST_F(Keybinds, OverridesAreTextsOrBindsWithTheirLabel) {
  put("keybinds.json", R"([{"action":"toggle","bind":"alt+1"},{"action":"b","bind":"alt+4"}])");
  struct Case {
    const char* overrides;
    std::set<std::string> active;
  } cases[] = {
      {R"({"toggle":"alt+2","b":{"bind":"Alt+KeyR","label":"Alt+К"}})", {"Alt+2", "Alt+KeyR"}},
      {R"({"b":{"bind":"Alt+KeyR"}})", {"Alt+1", "Alt+KeyR"}},
      {R"({"toggle":"alt+2","b":5})", {"Alt+1", "Alt+4"}},
      {R"({"toggle":"alt+2","b":{"label":"Alt+R"}})", {"Alt+1", "Alt+4"}},
      {R"({"toggle":"alt+2","b":{"bind":"Alt+KeyR","label":7}})", {"Alt+1", "Alt+4"}},
  };
  // Each round overwrites the overrides and registers again, which first drops the binds of the
  // round before; otherwise the active set would pile up. In the last three cases the valid
  // "toggle" override falls together with the bad member.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overrides);
    put("_keybinds.json", c.overrides);
    ASSERT_TRUE(register_hud_keybinds("demo", 9940).ok());
    EXPECT_EQ(fake->active(), c.active);
  }
  // A bind that fails is named by its label.
  put("_keybinds.json", R"({"b":{"bind":"Alt+KeyR","label":"Alt+К"}})");
  // Marked only now, as the rounds above need Alt+KeyR. "toggle" has no override this time and
  // registers as alt+1, which leaves one failure.
  fake->held_elsewhere.insert("Alt+KeyR");
  auto failed = register_hud_keybinds("demo", 9940);
  ASSERT_TRUE(failed.ok());
  ASSERT_EQ(failed->size(), 1u);
  EXPECT_EQ((*failed)[0].bind, "Alt+KeyR");
  // These bytes are the UTF-8 form of the Cyrillic К in the override, so the label comes back
  // unchanged beside the raw bind.
  EXPECT_EQ((*failed)[0].label, "Alt+\xD0\x9A");
}

TEST_F(Keybinds, ReRegisterUnregisterAndNothingToRead) {
  ASSERT_TRUE(register_hud_keybinds("demo", std::nullopt).ok());  // no keybinds file
  put("keybinds.json", R"([{"action":"a","bind":"alt+1"},{"action":"b","bind":"alt+2"}])");
  ASSERT_TRUE(register_hud_keybinds("demo", std::nullopt).ok());
  // Registering twice must end with the same two shortcuts; the second call removes the first pair
  // before adding its own.
  ASSERT_TRUE(register_hud_keybinds("demo", std::nullopt).ok());
  EXPECT_EQ(fake->active(), (std::set<std::string>{"Alt+1", "Alt+2"}));
  ASSERT_TRUE(unregister_hud_keybinds("demo").ok());
  ASSERT_TRUE(unregister_hud_keybinds("demo").ok());  // nothing left: no line
  EXPECT_TRUE(fake->active().empty());
  // The first call finds no file and still logs 0 binds. The next has nothing to remove, so
  // "unregistered" first shows up with the repeated registration.
  EXPECT_EQ(
      log_lines(),
      (std::vector<std::string>{
          "demo: registered 0 bind(s)", "demo: registered 2 bind(s): alt+1\u2192a, alt+2\u2192b",
          "demo: unregistered 2 bind(s)", "demo: registered 2 bind(s): alt+1\u2192a, alt+2\u2192b",
          "demo: unregistered 2 bind(s)"}));
}

// "ghost" is a well-formed slug without a folder, while "Bad" and the empty one are turned down by
// the slug check before anything is read.
TEST_F(Keybinds, UnreadableBindsFailTheCommand) {
  auto ghost = register_hud_keybinds("ghost", std::nullopt);
  ASSERT_FALSE(ghost.ok());
  EXPECT_EQ(ghost.error(), "hud not installed");
  EXPECT_EQ(register_hud_keybinds("Bad", std::nullopt).error(), "slug must match [a-z0-9_-]+");
  EXPECT_EQ(unregister_hud_keybinds("").error(), "slug must be 1..64 chars");

  // The entry lacks its bind, which fails the whole file instead of skipping that entry.
  put("keybinds.json", R"([{"action":"a"}])");
  auto bad = register_hud_keybinds("demo", std::nullopt);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("parse keybinds: ", 0), 0u) << bad.error();
  auto lines = log_lines();
  // Two lines, not four: a slug that fails the check is returned as an error without being logged.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ghost: reading keybinds failed: hud not installed");
  EXPECT_EQ(lines[1], "demo: reading keybinds failed: " + bad.error());
}

TEST_F(Keybinds, PressesPostTheActionReleasesDoNot) {
  testing::Listener sidecar;
  put("keybinds.json",
      R"([{"action":"toggle \"x\"","bind":"alt+1"},{"action":"next","bind":"alt+2"}])");
  ASSERT_TRUE(register_hud_keybinds("demo", sidecar.port()).ok());
  std::string authority = "127.0.0.1:" + std::to_string(sidecar.port());

  // The release comes first on purpose. If it posted, its request would be left over and be taken
  // for the second one, which must carry "next".
  fake->fire("Alt+1", false);
  fake->fire("Alt+1", true);
  auto first = sidecar.accept_one();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, post_request_text("/api/hud/demo/action", authority,
                                      R"({"name":"toggle \"x\"","value":""})"));
  // Sent only after the first request has arrived, because each press posts from its own thread
  // and two at once could arrive in either order.
  fake->fire("Alt+2", true);
  fake->fire("Alt+2", false);
  auto second = sidecar.accept_one();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->find(R"({"name":"next","value":""})"), std::string::npos);
  // Nothing more may come in, which shows that the release of Alt+2 posted nothing.
  EXPECT_FALSE(sidecar.accept_one(200).has_value());
}

TEST_F(Keybinds, DeadSidecarIsLogged) {
  uint16_t dead;
  {
    testing::Listener gone;
    dead = gone.port();
  }
  std::promise<void> finished;
  // Called directly, without a registered shortcut. The post runs on a detached thread, so the
  // test waits for `done`, which runs after the failure is logged, before reading the log.
  send_keybind_action(true, "demo", "toggle", dead, [&] { finished.set_value(); });
  finished.get_future().wait();
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("demo: action 'toggle' dispatch to sidecar failed: ", 0), 0u)
      << lines[0];
}

}  // namespace
}  // namespace mokrel
