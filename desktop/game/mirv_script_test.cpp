/*
 * Tests the mirv script by running it and by reading its text. Two tests start Node as a child
 * process, collect its output through drain and judge the run by its exit code and a closing
 * message; they are skipped where Node is not installed. One drives the script against a fake
 * engine, the other compares its messages with those of the game feed. The last test needs no Node
 * and looks up the engine names used by the script in the HLAE API document.
 */
#include "game/mirv_script.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "services/temp_home_test_util.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

// Blocks until the writing end is closed or a read fails, so the result is the whole stream.
// Appending by count keeps zero bytes that may be in the data.
std::string drain(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// The written script runs under Node against a recorded stand-in of the engine's `mirv`.
TEST(MirvScript, RunsUnderNodeAgainstAFakeEngine) {
  if (!platform::find_program("node")) GTEST_SKIP() << "node is not installed";
  testing::TempHome home;
  auto path = install_mirv_mjs(9940);
  ASSERT_TRUE(path) << path.error();
  platform::SpawnOptions o;
  o.program = "node";
  // The test program comes first and receives the path of the installed script as its argument.
  o.args = {testing::source_file("desktop/game/mirv_script_test.mjs").string(), *path};
  o.capture_output = true;
  auto child = platform::spawn(o);
  ASSERT_TRUE(child) << child.error();
  std::string out = drain(child->stdout_fd());
  std::string errs = drain(child->stderr_fd());
  auto st = child->wait();
  ASSERT_TRUE(st);
  // Both streams are printed on failure, since the Node program's own messages tell which check
  // failed.
  EXPECT_EQ(st->code, 0) << out << errs;
  EXPECT_NE(out.find(" passed"), std::string::npos) << out << errs;
}

#ifndef _WIN32  // the game feed is built in the native lane only
// The game feed's mirv channel is what this script sends: the script, run under Node with the
// feed's synthetic match as its entities and events, sends the very messages the feed replays.
TEST(MirvScript, SendsExactlyWhatTheGameFeedReplays) {
  if (!platform::find_program("node")) GTEST_SKIP() << "node is not installed";
  // Gives the exit code with the output and error text joined. A failed start, a failed wait and
  // an end without an exit code all become -1, so 0 means that the program really finished with
  // success.
  auto run = [](const std::string& program, const std::vector<std::string>& args) {
    platform::SpawnOptions o;
    o.program = program;
    o.args = args;
    o.capture_output = true;
    auto child = platform::spawn(o);
    if (!child) return std::pair<int, std::string>{-1, child.error()};
    std::string out = drain(child->stdout_fd());
    out += drain(child->stderr_fd());
    auto st = child->wait();
    return std::pair<int, std::string>{st && st->code ? *st->code : -1, out};
  };
  testing::TempDir dir;
  // Has to run before Node: the comparison below reads script-steps.jsonl and mirv.jsonl from this
  // folder. The ao2 and stats options are given to both programs so that the two sides cover the
  // same messages.
  auto [code, out] = run((testing::build_dir("MOKREL_BIN_DIR") / "gamefeed").string(),
                         {"--match", "--out", dir.str(), "--forward", "ao2,stats"});
  ASSERT_EQ(code, 0) << out;
  testing::write_file(dir / "mokrel-mirv.mjs", mirv_script_text(9940));
  auto [ncode, nout] =
      run("node", {testing::source_file("tools/gamefeed/mirv_replay_test.mjs").string(),
                   (dir / "mokrel-mirv.mjs").string(), (dir / "script-steps.jsonl").string(),
                   (dir / "mirv.jsonl").string(), "ao2", "stats"});
  EXPECT_EQ(ncode, 0) << nout;
  EXPECT_NE(nout.find("messages identical"), std::string::npos) << nout;
}
#endif

// Every engine member the script names is one HLAE documents.
TEST(MirvScript, UsesOnlyTheDocumentedEngineApi) {
  std::string doc = testing::read_file(testing::fixture("hlae/mirv-script-api.md"));
  ASSERT_FALSE(doc.empty());
  std::string script = mirv_script_text(9940);
  std::set<std::string> used;
  // Captures the name after "mirv.", so mirv.abc( yields abc; the set keeps each name once.
  std::regex member(R"(mirv\.([A-Za-z_]+))");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), member);
       it != std::sregex_iterator(); ++it)
    used.insert((*it)[1]);
  // Guards against an empty pass: if the pattern stopped matching, the loop below would have
  // nothing to check.
  EXPECT_GE(used.size(), 9u);
  for (const auto& m : used) EXPECT_NE(doc.find(m), std::string::npos) << "mirv." << m;
  // These methods are called on other objects than mirv, so the pattern above cannot find them and
  // they are listed by hand.
  for (const char* m : {"isPlayerController()", "getSteamId()", "getSanitizedPlayerName()",
                        "getTeam()", "getPlayerPawnHandle()", "getHealth()", "getOrigin()",
                        "consume()", "flush()", "drop()", "next()"}) {
    // Cuts the two brackets off, so getTeam() becomes getTeam. The script must then contain
    // ".getTeam(", which also matches a call with arguments, and the document the bare name.
    std::string name = std::string(m).substr(0, std::string(m).size() - 2);
    EXPECT_NE(script.find("." + name + "("), std::string::npos) << m;
    EXPECT_NE(doc.find(name), std::string::npos) << m;
  }
}

}  // namespace
}  // namespace mokrel
