// The HUD commands through the lanes the program runs them on: an import that takes long
// holds up the HUD's other file commands, in order, and nothing else.
#include "huds/hud_commands.hpp"
#include "huds/huds_test_util.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "huds/hud_import.hpp"
#include "core/command_lanes.hpp"
#include "core/dispatcher.hpp"
#include "services/temp_home_test_util.hpp"
#include "zip_test_util.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

using host::Json;
using namespace std::chrono_literals;

// Both versions carry the slug demo, so a second import targets the same HUD and only the version
// tells the answers apart.
std::vector<uint8_t> package(const std::string& version) {
  std::vector<zip::testing::RawEntry> raw;
  for (auto [name, content] :
       {std::pair<std::string, std::string>{
            "manifest.json", R"({"slug":"demo","name":"Demo","version":")" + version + "\"}"},
        {"index.html", "<!doctype html>"}})
    raw.push_back({name, 0, zip::testing::as_bytes(content), zip::testing::as_bytes(content)});
  return zip::testing::assemble(raw);
}

// One reply as it arrived; json is the raw text, so the first test looks for parts of it.
struct Answer {
  std::string cmd;
  bool ok;
  std::string json;
};

// Drives the real command table through CommandLanes. A test parks the first import with
// hold_the_first_import, queues more calls with call, then compares the order in which answers
// filled up.
class HudLane : public ::testing::Test {
 protected:
  testing::TempHome home;
  mokrel::testing::TempDir work;
  std::shared_ptr<Dispatcher> table = [] {
    auto d = std::make_shared<Dispatcher>();
    add_hud_commands(*d, testing::installed_as_row());
    return d;
  }();
  CommandLanes lanes{table, nullptr};
  std::mutex m;
  std::vector<Answer> answers;  // in the order they came

  // Each promise can be set only once, and go_on's future taken only once, so a test may hold one
  // import.
  std::promise<void> inside, go_on;  // the held import has begun; it may go on

  // The hook captures this fixture, so it is cleared before the fixture goes away.
  void TearDown() override {
    set_import_fault({});
    lanes.stop();
  }

  // The first import stops inside its extraction until `go_on` is set.
  void hold_the_first_import() {
    // The hook returns success, so the held import carries on normally once released. The flag
    // sits behind a shared_ptr so that copies of the hook share it; later imports pass straight
    // through.
    set_import_fault([this, released = go_on.get_future().share(),
                      first = std::make_shared<bool>(true)](std::string_view point) -> Status {
      if (point == "extract" && *first) {
        *first = false;
        inside.set_value();
        released.wait();
      }
      return {};
    });
  }

  // Hands one call over as the command thread does; gives a future for its answer.
  std::shared_future<void> call(const std::string& cmd, Json args,
                                std::map<std::string, std::vector<uint8_t>> blobs = {}) {
    // Shared because the callback outlives this call, and a promise itself cannot be copied into
    // it.
    auto done = std::make_shared<std::promise<void>>();
    host::Invocation inv;
    inv.cmd = cmd;
    inv.args = std::move(args);
    inv.blobs = std::move(blobs);
    host::Reply reply([this, cmd, done](bool ok, std::string json) {
      {
        // The answer is stored before the promise is set, so whoever sees the future ready also
        // finds the entry in answers.
        std::lock_guard<std::mutex> l(m);
        answers.push_back({cmd, ok, std::move(json)});
      }
      done->set_value();
    });
    lanes.handle(std::move(inv), reply);
    return done->get_future().share();
  }
};

TEST_F(HudLane, AnImportHoldsUpTheHudsFileCommandsInOrderAndNothingElse) {
  hold_the_first_import();
  auto v2 = work.path() / "v2.zip";
  zip::testing::write_bytes(v2, package("2.0.0"));
  auto import1 = call("import_hud_bytes", Json::object(), {{"bytes", package("1.0.0")}});
  // Without this wait the later calls could be queued before the import is really stopped inside
  // its extraction.
  ASSERT_EQ(inside.get_future().wait_for(10s), std::future_status::ready);

  // A zero wait passes only if the answer is already there, so this command must not queue behind
  // the import.
  auto overlay = call("is_hud_overlay_open", {{"slug", "demo"}});
  EXPECT_EQ(overlay.wait_for(0s), std::future_status::ready)
      << "a command off the HUD files lane answers while the import runs";

  auto read_new = call("read_hud_config", {{"slug", "demo"}});
  auto import2 = call("import_hud", {{"zipPath", v2.string()}});
  auto remove = call("delete_hud", {{"id", "demo"}});
  auto read_gone = call("read_hud_config", {{"slug", "demo"}});
  for (const auto& f : {import1, read_new, import2, remove, read_gone})
    EXPECT_EQ(f.wait_for(0s), std::future_status::timeout) << "answered before the import ended";

  go_on.set_value();
  for (const auto& f : {import1, read_new, import2, remove, read_gone})
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);

  std::lock_guard<std::mutex> l(m);
  // The overlay answer comes first because it came while the import was held; the rest follow in
  // the order they were called. The last read fails because delete_hud ran before it.
  struct Expect {
    const char* cmd;
    bool ok;
    const char* json_part;
  } expected[] = {
      {"is_hud_overlay_open", true, "false"},
      {"import_hud_bytes", true, R"("version":"1.0.0")"},
      {"read_hud_config", true, "{}"},               // sees the HUD that the import installed
      {"import_hud", true, R"("version":"2.0.0")"},  // waited for the first import
      {"delete_hud", true, "null"},
      {"read_hud_config", false, "hud not installed"},
  };
  // Checked first so that the loop cannot index past the expected rows.
  ASSERT_EQ(answers.size(), std::size(expected));
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].cmd, expected[i].cmd) << i;
    EXPECT_EQ(answers[i].ok, expected[i].ok) << i << " " << answers[i].json;
    EXPECT_NE(answers[i].json.find(expected[i].json_part), std::string::npos)
        << i << " " << answers[i].json;
  }
}

TEST_F(HudLane, StoppingDropsTheCallsStillWaitingBehindAnImport) {
  hold_the_first_import();
  auto import1 = call("import_hud_bytes", Json::object(), {{"bytes", package("1.0.0")}});
  ASSERT_EQ(inside.get_future().wait_for(10s), std::future_status::ready);
  auto waiting = call("read_hud_config", {{"slug", "demo"}});
  // The import is still held here, so stop must return without waiting for it; otherwise go_on
  // would never be set.
  lanes.stop();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  go_on.set_value();
  ASSERT_EQ(import1.wait_for(10s), std::future_status::ready);  // the running body finishes

  std::lock_guard<std::mutex> l(m);
  // The dropped read is answered before the import, which still completes with success after the
  // stop.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].cmd, "read_hud_config");
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].json, R"("the call was dropped without an answer")");
  EXPECT_EQ(answers[1].cmd, "import_hud_bytes");
  EXPECT_TRUE(answers[1].ok) << answers[1].json;
}

}  // namespace
}  // namespace mokrel
