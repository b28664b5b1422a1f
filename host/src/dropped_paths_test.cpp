/*
 * Tests the pairing of drops with requests, then the reading of URI lists. The DroppedPaths tests
 * pass made-up times counted from t0 instead of sleeping, so deadlines can be hit exactly; into
 * turns a reply into an Answer that shows whether and how it was answered. The LocalDrop test
 * works on real files in a temporary folder, since local_drop asks the file system what each path
 * is.
 */
#include "dropped_paths.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace host {
namespace {

using Clock = DroppedPaths::Clock;
using std::chrono::milliseconds;

// What a request was answered: unanswered, or ok/refused with its JSON.
struct Answer {
  bool answered = false;
  bool ok = false;
  Json value;
};

Reply into(Answer& a) {
  return Reply([&a](bool ok, std::string json) {
    a.answered = true;
    a.ok = ok;
    a.value = Json::parse(json);
  });
}

// What as_json makes of paths(), so the two must be changed together.
const Json kPaths = {{"files", {"/home/op/nova.zip", "/home/op/arc.zip"}},
                     {"folders", {"/home/op/huds"}},
                     {"unreadable", Json::array()}};
const Json kNone = {
    {"files", Json::array()}, {"folders", Json::array()}, {"unreadable", Json::array()}};
LocalDrop paths() { return {{"/home/op/nova.zip", "/home/op/arc.zip"}, {"/home/op/huds"}, {}}; }

TEST(DroppedPaths, TheWindowsPageTakesItsDropOnceWhicheverComesFirst) {
  Clock::time_point t0{};
  {
    SCOPED_TRACE("the files before the request");
    DroppedPaths d;
    d.put("main", paths(), t0);
    Answer first, again;
    d.take("main", into(first), t0 + milliseconds(50));
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.value, kPaths);
    d.take("main", into(again), t0 + milliseconds(60));
    EXPECT_FALSE(again.answered) << "handed out once: a second request waits for a new drop";
    // The second request came at 60 ms and may wait 800 ms, so it falls due at 860 ms; expire
    // counts the exact moment as late.
    d.expire(t0 + milliseconds(60) + DroppedPaths::kWait);
    EXPECT_EQ(again.value, kNone);
  }
  {
    SCOPED_TRACE("the request before the files");
    DroppedPaths d;
    Answer a;
    d.take("main", into(a), t0);
    EXPECT_FALSE(a.answered);
    // 300 ms is within the 800 ms wait, so put answers the request itself.
    d.put("main", paths(), t0 + milliseconds(300));
    EXPECT_EQ(a.value, kPaths);
    Answer later;
    d.take("main", into(later), t0 + milliseconds(400));
    EXPECT_FALSE(later.answered) << "the files went to the waiting request, not into the store";
  }
}

TEST(DroppedPaths, NobodyElseGetsTheFilesAndNothingIsHeldPastItsTime) {
  Clock::time_point t0{};
  const auto soon = t0 + milliseconds(100);
  // Exactly the deadline, the first moment at which the drop no longer counts.
  const auto late = t0 + DroppedPaths::kLifetime;
  struct Case {
    const char* what;
    // What happens between the drop at t0 and the main window's request.
    void (*act)(DroppedPaths&, Clock::time_point t0);
    Clock::time_point main_asks;
    bool main_gets_them;
  } cases[] = {
      {"another window asks",
       [](DroppedPaths& d, Clock::time_point t) {
         // The other window's request waits out its own 800 ms and gets empty lists. The main
         // window's drop, held for 5 s, must survive that expiry.
         Answer other;
         d.take("hud-nova", into(other), t);
         d.expire(t + DroppedPaths::kWait);
         EXPECT_EQ(other.value, kNone);
       },
       soon, true},
      {"the page loads anew", [](DroppedPaths& d, Clock::time_point) { d.drop_window("main"); },
       soon, false},
      {"the time is up and the expiry ran",
       [](DroppedPaths& d, Clock::time_point t) {
         // With the drop forgotten and no request waiting, there is no next deadline to report.
         EXPECT_EQ(d.expire(t + DroppedPaths::kLifetime), std::nullopt);
       },
       late, false},
      {"the time is up, no expiry ran", [](DroppedPaths&, Clock::time_point) {}, late, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DroppedPaths d;
    d.put("main", paths(), t0);
    c.act(d, t0);
    Answer a;
    d.take("main", into(a), c.main_asks);
    // When the drop is gone the request is left waiting, which shows here as unanswered.
    EXPECT_EQ(a.answered, c.main_gets_them);
    if (c.main_gets_them) {
      EXPECT_EQ(a.value, kPaths);
    }
  }
}

// A drop that named no local file (a link, a text) replaces the one before, which no zone
// took: the next request gets nothing rather than the earlier drop's files.
TEST(DroppedPaths, ADropWithNoFileReplacesAnUntakenOne) {
  Clock::time_point t0{};
  DroppedPaths d;
  d.put("main", paths(), t0);
  // At 900 ms the first drop still has over four seconds left, so only the replacement can make it
  // disappear.
  d.put("main", {}, t0 + milliseconds(900));
  Answer a;
  d.take("main", into(a), t0 + milliseconds(950));
  // An empty drop is still a held drop: the request is answered at once instead of waiting for
  // another.
  EXPECT_TRUE(a.answered);
  EXPECT_EQ(a.value, kNone);
}

TEST(DroppedPaths, AClosingWindowOrANewerRequestAnswersTheWaitingOneEmpty) {
  Clock::time_point t0{};
  DroppedPaths d;
  Answer first, second;
  d.take("main", into(first), t0);
  d.take("main", into(second), t0 + milliseconds(10));
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.value, kNone);
  // The wait counts from the newer request: 10 ms plus 800 ms makes 810 ms, not the 800 ms of the
  // one it replaced.
  EXPECT_EQ(d.expire(t0 + milliseconds(20)), t0 + milliseconds(10) + DroppedPaths::kWait);
  // Answers the second request well before its deadline.
  d.drop_window("main");
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.value, kNone);
}

TEST(LocalDrop, RegularLocalFilesAndFoldersFromFileUris) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folders.
  fs::path dir = fs::temp_directory_path() / ("mokrel-drop-" + std::to_string(::getpid()));
  fs::create_directories(dir / "a folder");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // looked up.
  std::ofstream(dir / "nova 1.0.zip") << "zip";
  std::ofstream(dir / "ünï.png") << "png";
  // The link counts as a regular file because its target is one, but it is reported under its own
  // path.
  fs::create_symlink(dir / "nova 1.0.zip", dir / "link.zip");
  std::string base = "file://" + dir.string();
  struct Case {
    std::string uri;
    // Empty when the URI must yield nothing.
    std::optional<fs::path> path;
    bool folder = false;
  } cases[] = {
      {base + "/nova%201.0.zip", dir / "nova 1.0.zip"},
      {"FILE://" + dir.string() + "/nova%201.0.zip", dir / "nova 1.0.zip"},
      {base + "/%C3%BCn%C3%AF.png", dir / "ünï.png"},
      {base + "/link.zip", dir / "link.zip"},
      {"file://localhost" + dir.string() + "/nova%201.0.zip", dir / "nova 1.0.zip"},
      {base + "/a%20folder", dir / "a folder", true},
      {base + "/missing.zip", std::nullopt},
      {"file://fileserver" + dir.string() + "/nova%201.0.zip", std::nullopt},
      {"https://example.org/nova.zip", std::nullopt},
      {dir.string() + "/nova 1.0.zip", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto drop = local_drop({c.uri});
    auto& got = c.folder ? drop.folders : drop.files;
    // The entry must not turn up in the other list: a folder is not also a file, nor a file a
    // folder.
    EXPECT_TRUE((c.folder ? drop.files : drop.folders).empty());
    if (c.path) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(fs::path(got[0]), *c.path);
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
  // A name that is no UTF-8 (Latin-1 "café.png") is refused by the name it shows, not passed on.
  std::ofstream(dir.string() + "/caf\xe9.png") << "png";
  // %E9 decodes to a single byte that is not valid UTF-8. The good file beside it must still be
  // listed, so one refused name does not spoil the drop.
  auto odd = local_drop({base + "/caf%E9.png", base + "/nova%201.0.zip"});
  EXPECT_EQ(odd.files, std::vector<std::string>{(dir / "nova 1.0.zip").string()});
  // The three bytes are U+FFFD in UTF-8, the replacement character shown for the bad byte.
  EXPECT_EQ(odd.unreadable, std::vector<std::string>{"caf\xef\xbf\xbd.png"});
  // A name outside ASCII is fine as long as it is valid UTF-8.
  EXPECT_EQ(local_drop({base + "/%C3%BCn%C3%AF.png"}).unreadable, std::vector<std::string>{});
  EXPECT_EQ(local_drop({base + "/missing.zip", base + "/link.zip", base + "/nova%201.0.zip"})
                .files.size(),
            2u)
      << "the list keeps the order and leaves out only what is no local file";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host
