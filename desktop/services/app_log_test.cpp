/*
 * Checks the app log from its text helpers up to several threads writing one file. Line cutting
 * and time formatting run over tables of cases without touching the disk. The file tests start
 * with a TempHome, which has to exist before the first log call because the log folder lies inside
 * the data folder it redirects, and what was written is then read back from app.log and
 * app.log.old. Failures are compared by their exact text, so rewording an error breaks these
 * tests.
 */
#include "services/app_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "services/data_dir.hpp"
#include "services/temp_home_test_util.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  // Binary mode keeps line ends as they are on disk, so sizes and "\n" compare exactly on Windows
  // too.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string repeat(std::string_view piece, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(AppLog, CutsAtTwoThousandCharacters) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, outside the BMP: one character
  struct Case {
    std::string name, line, kept;
  } cases[] = {
      {"exactly 2000", repeat("a", 2000), repeat("a", 2000)},
      {"2001 loses the last", repeat("a", 2000) + "b", repeat("a", 2000)},
      {"astral counts as one", repeat(emoji, 2000), repeat(emoji, 2000)},
      {"astral cut whole", repeat("a", 1999) + emoji + emoji, repeat("a", 1999) + emoji},
      {"two-byte characters", repeat("\xC3\xA9", 2001), repeat("\xC3\xA9", 2000)},
      {"empty", "", ""},
  };
  // The limit counts code points, not bytes: 1999 "a" and two emoji are 2007 bytes, and 2003 are
  // kept, with the first emoji whole.
  for (const auto& c : cases) EXPECT_EQ(cut_to_chars(c.line, 2000), c.kept) << c.name;
}

// Times before the epoch are clamped to it, and years past 9999 take a fifth digit.
TEST(AppLog, NativeTimeFormat) {
  struct Case {
    int64_t secs;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-5, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {1735689599, "2024-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_time_text(c.secs), c.text) << c.secs;
  EXPECT_EQ(format_log_line(1709251199, "keybinds", "x"), "2024-02-29T23:59:59Z [keybinds] x");
}

TEST(AppLog, FirstAppendCreatesFoldersAndWritesLines) {
  testing::TempHome home;
  ASSERT_FALSE(fs::exists(home.data()));
  ASSERT_TRUE(append_app_log("first").ok());
  // An empty line still gets its newline, and a newline inside the text is kept, so three appends
  // give four lines.
  ASSERT_TRUE(append_app_log("").ok());
  ASSERT_TRUE(append_app_log("two\nlines").ok());
  EXPECT_EQ(slurp(home.data() / "logs" / "app.log"), "first\n\ntwo\nlines\n");
  EXPECT_FALSE(fs::exists(home.data() / "logs" / "app.log.old"));
}

TEST(AppLog, RotatesFromOneByteOverOneMebibyte) {
  struct Case {
    uint64_t size;
    bool rotates;
  } cases[] = {{1048576, false}, {1048577, true}, {2000000, true}};
  for (const auto& c : cases) {
    testing::TempHome home;
    // Also creates the folder, which the streams below could not do.
    auto logs = logs_dir();
    ASSERT_TRUE(logs.ok());
    std::ofstream(*logs / "app.log.old") << "older";
    std::ofstream(*logs / "app.log", std::ios::binary) << std::string(c.size, 'x');
    ASSERT_TRUE(append_app_log("new line").ok());
    auto current = slurp(*logs / "app.log");
    if (c.rotates) {
      EXPECT_EQ(current, "new line\n") << c.size;
      EXPECT_EQ(fs::file_size(*logs / "app.log.old"), c.size);
    } else {
      // The size is judged before the write, so a file of exactly 1048576 bytes still takes "new
      // line" and its newline, 9 bytes more.
      EXPECT_EQ(current.size(), c.size + 9) << c.size;
      EXPECT_EQ(slurp(*logs / "app.log.old"), "older");
    }
  }
}

TEST(AppLog, NoDataFolderIsReported) {
  testing::TempHome home;
  home.clear_roaming();
  EXPECT_EQ(append_app_log("x").error(), "no data dir");
  EXPECT_EQ(data_dir().error(), "no app data dir");
  app_log_line("diag", "swallowed");  // must not fail or throw
}

TEST(AppLog, UncreatableLogsFolder) {
  testing::TempHome home;
#ifndef _WIN32  // Windows gives no known folder at all where a file stands
  std::ofstream(home.root() / "file") << "x";
  home.set_roaming(home.root() / "file");
  EXPECT_EQ(append_app_log("x").error(), "create logs dir: Not a directory");
  home.set_roaming(home.root() / "config");
#endif
  // A folder where app.log should be: the open fails with the system's text.
  fs::create_directories(home.data() / "logs" / "app.log");
  EXPECT_EQ(append_app_log("x").error(),
            "open log: " + testing::system_text(EISDIR, testing::win32_error::kAccessDenied));
}

TEST(AppLog, ConcurrentWritersKeepWholeLines) {
  testing::TempHome home;
  auto logs = logs_dir();
  ASSERT_TRUE(logs.ok());
  // Start just below the threshold so rotations happen while threads write.
  std::ofstream(*logs / "app.log", std::ios::binary) << std::string(1048500, 'x') << '\n';
  // The file starts at 1048501 bytes. The first 201-byte line takes it to 1048702, so the next
  // append rotates; the other 1999 lines need only 401799 bytes, so no second rotation can replace
  // app.log.old and lose lines.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Results may be ignored: a failed append shows as a missing line in the count below.
      for (int i = 0; i < 500; ++i) (void)append_app_log(std::string(200, char('a' + t)));
    });
  for (auto& th : threads) th.join();
  size_t lines = 0;
  for (const char* name : {"app.log", "app.log.old"}) {
    std::ifstream in(*logs / name);
    std::string line;
    while (std::getline(in, line)) {
      // Skips the long filler line. Lines torn to another length lower the count, and mixed
      // letters fail the comparison.
      if (line.size() == 200) {
        EXPECT_EQ(line, std::string(200, line[0]));
        ++lines;
      }
    }
  }
  // One rotation happens (after the first new line); every line survives whole.
  EXPECT_EQ(lines, 2000u);
}

}  // namespace
}  // namespace mokrel
