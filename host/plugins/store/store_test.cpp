/*
 * Exercises the JSON store through queued calls on a StoreService and compares its answers with
 * what is on disk. The fixture gives each test a fresh temporary folder and a helper that expects
 * success; tests of refusals use call_sync directly to see the error. Values stay in memory until
 * a save, so many checks read the file itself. The last two tests fork: a child saves and dies by
 * SIGKILL, the parent waits for it, then checks that the file is one complete version.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "plugins/common/test_util.hpp"
#include "plugins/store/store_service.hpp"
#include "broken_store_files.hpp"
#include "platform/stored_file.hpp"
#include "test_support.hpp"

namespace host::plugins {
namespace {

using mokrel::testing::TempDir;
using plugin_testing::call_sync;
namespace fs = std::filesystem;

// Reads in binary so that comparisons are byte for byte; a missing file gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The members are built in this order: dir needs tmp, and the service's callback reads dir through
// this. Nothing here creates dir, so a test that saves without making it also checks that the save
// creates the folders.
struct StoreFixture : ::testing::Test {
  TempDir tmp;
  fs::path dir = tmp.path() / "cfg" / "app.mokrel.desktop";
  StoreService service{[this] { return std::optional(dir); }};
  Json ok(const std::string& op, Json args) {
    // An empty {} arrives as a null Json, not an object; it is made one here, and settings.json is
    // the file unless the test names another.
    if (!args.is_object()) args = Json::object();
    if (!args.contains("path")) args["path"] = "settings.json";
    auto r = call_sync(service, op, std::move(args));
    EXPECT_TRUE(r.ok()) << op << ": " << (r.ok() ? "" : r.error());
    // A failure is recorded but does not stop the test; the caller goes on with a null value.
    return r.ok() ? *r : Json();
  }
};

TEST_F(StoreFixture, OperationsOverOneFile) {
  // Asked before any file or folder exists: a missing file acts as an empty store, not an error.
  EXPECT_EQ(ok("get", {{"key", "gsiPort"}}), Json::parse(R"({"present":false,"value":null})"));
  EXPECT_EQ(ok("has", {{"key", "gsiPort"}}), false);
  ok("set", {{"key", "gsiPort"}, {"value", 0}});
  ok("set", {{"key", "hlaePath"}, {"value", nullptr}});
  // The library reads a braced list as an object only when each element is a pair that starts with
  // a string, so the inner list of two names becomes an array.
  ok("set", {{"key", "activeMaps"}, {"value", {"de_dust2", "de_nuke"}}});
  EXPECT_EQ(ok("get", {{"key", "gsiPort"}})["value"], 0);
  EXPECT_EQ(ok("get", {{"key", "hlaePath"}}), Json::parse(R"({"present":true,"value":null})"));
  EXPECT_EQ(ok("has", {{"key", "hlaePath"}}), true);
  // Keys come back in the order they were first set, not sorted: activeMaps is last although it is
  // first in the alphabet. values and entries follow the same order.
  EXPECT_EQ(ok("keys", {}), Json::parse(R"(["gsiPort","hlaePath","activeMaps"])"));
  EXPECT_EQ(ok("values", {}), Json::parse(R"([0,null,["de_dust2","de_nuke"]])"));
  EXPECT_EQ(
      ok("entries", {}),
      Json::parse(R"([["gsiPort",0],["hlaePath",null],["activeMaps",["de_dust2","de_nuke"]]])"));
  // The key holding null counts as an entry.
  EXPECT_EQ(ok("length", {}), 3);
  // delete answers whether the key was there, so the second call on the same key gives false.
  EXPECT_EQ(ok("delete", {{"key", "hlaePath"}}), true);
  EXPECT_EQ(ok("delete", {{"key", "hlaePath"}}), false);
  // Nothing reaches the disk before save; after it the file holds the values.
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  ok("save", {});
  EXPECT_EQ(Json::parse(slurp(dir / "settings.json")),
            Json::parse(R"({"gsiPort":0,"activeMaps":["de_dust2","de_nuke"]})"));
  // reload drops unsaved changes; a new process reads what was saved.
  ok("set", {{"key", "gsiPort"}, {"value", 1}});
  ok("reload", {});
  // The unsaved 1 is gone and the 0 written by the earlier save is back.
  EXPECT_EQ(ok("get", {{"key", "gsiPort"}})["value"], 0);
  // A second service on the same folder has its own memory, so this value can only have come from
  // the file.
  StoreService later([this] { return std::optional(dir); });
  EXPECT_EQ((*call_sync(later, "get", {{"path", "settings.json"}, {"key", "activeMaps"}}))["value"],
            Json::parse(R"(["de_dust2","de_nuke"])"));
  // set with save writes the file in the same call.
  ok("set", {{"key", "gsiPort"}, {"value", 9942}, {"save", true}});
  EXPECT_EQ(Json::parse(slurp(dir / "settings.json"))["gsiPort"], 9942);
  ok("clear", {});
  EXPECT_EQ(ok("length", {}), 0);
  // Stores are separate per file.
  ok("set", {{"path", "auth.json"}, {"key", "accessToken"}, {"value", "a"}});
  // Only the key set under this path is listed; what was done to settings.json does not show here.
  EXPECT_EQ(ok("keys", {{"path", "auth.json"}}), Json::parse(R"(["accessToken"])"));
}

TEST_F(StoreFixture, RefusesPathsOutsideTheFolderAndBadFiles) {
  // Names that climb to a parent, start at the root or contain a subfolder are among those
  // refused, which keeps each store directly inside the data folder.
  for (const char* p : {"../settings.json", "/etc/passwd", "a/b.json", "", ".."}) {
    auto r = call_sync(service, "get", {{"path", p}, {"key", "k"}});
    EXPECT_FALSE(r.ok()) << p;
  }
  fs::create_directories(dir);
  {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the service reads them.
    std::ofstream(dir / "settings.json") << "{\"gsiPort\": 9940,";  // cut short
  }
  auto r = call_sync(service, "get", {{"path", "settings.json"}, {"key", "gsiPort"}});
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), ::testing::HasSubstr("not valid JSON"));
  // A save must fail as well: the store was never loaded, and writing its empty contents would
  // destroy what the user could still recover from the file.
  auto s = call_sync(service, "save", {{"path", "settings.json"}});
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(slurp(dir / "settings.json"), "{\"gsiPort\": 9940,");
}

// Starting from defaults keeps the unreadable file beside the new one; a readable one stays.
TEST_F(StoreFixture, AnUnreadableFileIsSetAsideNotOverwritten) {
  fs::create_directories(dir);
  std::ofstream(dir / "settings.json") << "{\"gsiPort\": 9940,";
  // Takes number 1, so the move has to pick the next free name, 2, and must not replace this file.
  std::ofstream(dir / "settings.json.unreadable-1") << "an earlier one";
  Json aside = ok("set_aside", {});
  // The answer is the full path of the renamed file.
  EXPECT_EQ(aside, (dir / "settings.json.unreadable-2").string());
  EXPECT_EQ(slurp(dir / "settings.json.unreadable-2"), "{\"gsiPort\": 9940,");
  EXPECT_EQ(slurp(dir / "settings.json.unreadable-1"), "an earlier one");
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  // The store is usable at once and empty, where the same get would have failed on the broken
  // file.
  EXPECT_EQ(ok("get", {{"key", "gsiPort"}}), Json({{"present", false}, {"value", nullptr}}));
  ok("set", {{"key", "gsiPort"}, {"value", 9960}, {"save", true}});
  // The set above wrote a valid file, so there is nothing to rescue and the call must refuse.
  auto again = call_sync(service, "set_aside", {{"path", "settings.json"}});
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(again.error(), ::testing::HasSubstr("readable; kept"));
  EXPECT_EQ(again.failure().code, "store.readable_kept");
  EXPECT_THAT(slurp(dir / "settings.json"), ::testing::HasSubstr("9960"));
}

// Whatever stands where a store file should be, the load answers at once with a coded refusal
// (nothing waits on a FIFO or reads /dev/zero), a save never writes over it unread, and setting
// it aside moves it whole (a link as the link) and starts the store empty.
TEST_F(StoreFixture, EachKindOfBrokenFileIsRefusedKeptAndSetAside) {
  using mokrel::testing::StoredKind;
  for (const auto& c : mokrel::testing::stored_cases()) {
    SCOPED_TRACE(c.name);
    TempDir t;
    fs::path d = t.path() / "app";
    fs::create_directories(d);
    StoreService s{[d] { return std::optional(d); }};
    mokrel::testing::make_stored(d / "auth.json", c.kind, mokrel::platform::kStoreFileCap);
    const Json args = {{"path", "auth.json"}, {"key", "accessToken"}};
    auto r = call_sync(s, "get", args);
    // An empty file loads without an error, so there is nothing to refuse or set aside and the
    // remaining checks do not apply.
    if (c.kind == StoredKind::Empty) {
      EXPECT_TRUE(r.ok());
      continue;
    }
    ASSERT_FALSE(r.ok());
    // A regular file with unusable contents gets one code, anything that is not a regular file the
    // other.
    EXPECT_EQ(r.failure().code, c.is_file ? "store.unreadable" : "store.not_a_file");
    EXPECT_EQ(r.failure().values, (mokrel::ErrorValues{{"file", "auth.json"}}));
    // The set needs the store loaded first, so it fails before anything could be written over the
    // file.
    EXPECT_FALSE(
        call_sync(s, "set", {{"path", "auth.json"}, {"key", "a"}, {"value", 1}, {"save", true}})
            .ok());
    // Taken before the move, and without following links, so that a link is compared as a link and
    // not as its target.
    auto status = fs::symlink_status(d / "auth.json");
    auto aside = call_sync(s, "set_aside", {{"path", "auth.json"}});
    ASSERT_TRUE(aside.ok()) << aside.error();
    EXPECT_EQ(fs::symlink_status(aside->get<std::string>()).type(), status.type());
    EXPECT_TRUE(
        call_sync(s, "set", {{"path", "auth.json"}, {"key", "a"}, {"value", 1}, {"save", true}})
            .ok());
    // The new file holds only the key just set; nothing of the old contents was carried over.
    EXPECT_EQ(Json::parse(slurp(d / "auth.json")), Json({{"a", 1}}));
  }
}

// A set whose save fails leaves the value it replaced (or none), not the one the file lacks.
TEST_F(StoreFixture, AFailedSaveLeavesTheValuesAsTheyWere) {
  ok("set", {{"key", "gsiPort"}, {"value", 9940}, {"save", true}});
  // The file's name taken by a folder that is not empty: the save's rename fails.
  fs::remove(dir / "settings.json");
  // A file cannot be renamed over a folder. The store is already in memory from the first set, so
  // the failure comes from the save and not from a load.
  fs::create_directories(dir / "settings.json" / "x");
  // One key had a value before and one did not, which covers both ways of undoing a set: putting
  // back 9940, and removing hlaePath again.
  for (const auto& [key, value] :
       {std::pair{"gsiPort", Json(9948)}, {"hlaePath", Json("C:/hlae")}}) {
    auto r = call_sync(service, "set",
                       {{"path", "settings.json"}, {"key", key}, {"value", value}, {"save", true}});
    ASSERT_FALSE(r.ok()) << key;
    // Said to the operator by its code, naming the file.
    EXPECT_EQ(r.failure().code, "store.not_saved");
    EXPECT_EQ(r.failure().values, (mokrel::ErrorValues{{"file", "settings.json"}}));
  }
  EXPECT_EQ(ok("get", {{"key", "gsiPort"}})["value"], 9940);
  EXPECT_EQ(ok("has", {{"key", "hlaePath"}}), false);
}

TEST_F(StoreFixture, AuthFileAndItsFolderAreCreatedForTheUserOnly) {
  ok("set", {{"path", "auth.json"}, {"key", "refreshToken"}, {"value", "secret"}});
  ok("save", {{"path", "auth.json"}});
  // The mask 0777 leaves the permission bits alone: 0700 lets only the owner enter the folder,
  // 0600 lets only the owner read and write the file.
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "auth.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Saving again keeps it private.
  ok("save", {{"path", "auth.json"}});
  // A save renames a new temporary file into place, so the mode must be right on that file too,
  // not just on the first one.
  ASSERT_EQ(::stat((dir / "auth.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Objects made with different tags have the same 2000 keys but differ in every value, so a mixture
// of two of them equals neither. Each is roughly 150 kB as text.
Json big_object(const std::string& tag) {
  Json j = Json::object();
  for (int i = 0; i < 2000; ++i) j["key" + std::to_string(i)] = tag + std::string(60, 'x');
  return j;
}

// A save killed at any point leaves the old or the new file in place, never a mix.
TEST_F(StoreFixture, KilledSaveLeavesTheOldOrTheNewFile) {
  const Json old_obj = big_object("old"), new_obj = big_object("new");
  struct Case {
    SaveStep kill_at;
    bool expect_new;
  };
  // The rename is the moment of change: a kill at any of the four steps before it must leave the
  // old contents, a kill after it the new.
  const Case cases[] = {{SaveStep::TempCreated, false},
                        {SaveStep::PartWritten, false},
                        {SaveStep::Written, false},
                        {SaveStep::Synced, false},
                        {SaveStep::Renamed, true}};
  fs::create_directories(dir);
  for (const auto& c : cases) {
    // Puts the old contents back, since the case before may have left something else.
    ASSERT_TRUE(write_store_file(dir / "settings.json", old_obj).ok());
    // Only the calling thread survives in a forked child, so the fixture's worker is not there;
    // the child makes its own service and uses run, which works on the calling thread.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      StoreService child([this] { return std::optional(dir); });
      child.set_save_hook([&](SaveStep s) {
        // SIGKILL cannot be caught, so no destructor or cleanup runs and the disk stays exactly as
        // this step left it.
        if (s == c.kill_at) ::raise(SIGKILL);
      });
      (void)child.run("set", {{"path", "settings.json"}, {"key", "key0"}, {"value", "x"}});
      (void)child.run("clear", {{"path", "settings.json"}});
      // The clear above emptied the loaded store, so after this loop a completed save equals
      // new_obj exactly.
      for (auto it = new_obj.begin(); it != new_obj.end(); ++it)
        (void)child.run("set",
                        {{"path", "settings.json"}, {"key", it.key()}, {"value", it.value()}});
      (void)child.run("save", {{"path", "settings.json"}});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Had the hook never fired, the child would have exited with 0 and the case would have proved
    // nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << static_cast<int>(c.kill_at);
    auto now = read_store_file(dir / "settings.json");
    ASSERT_TRUE(now.ok()) << static_cast<int>(c.kill_at) << ": " << now.error();
    EXPECT_EQ(*now, c.expect_new ? new_obj : old_obj) << static_cast<int>(c.kill_at);
  }
  // The next load clears what the killed saves left behind.
  ASSERT_TRUE(call_sync(service, "load", {{"path", "settings.json"}}).ok());
  // Only the store file may remain; a temporary file from any of the killed saves would show up
  // here.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "settings.json");
}

// The same with kills at arbitrary moments of a process that saves in a loop.
TEST_F(StoreFixture, RandomlyKilledSaverNeverLeavesATruncatedFile) {
  const Json a = big_object("a"), b = big_object("b");
  fs::create_directories(dir);
  ASSERT_TRUE(write_store_file(dir / "settings.json", a).ok());
  // A fixed seed repeats the same delays on each run, though where in a save the kill lands still
  // varies.
  std::mt19937 rng(42);
  for (int round = 0; round < 12; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Never ends by itself; it writes b first, then a and b in turn, until the parent kills it.
      for (int i = 0;; ++i) (void)write_store_file(dir / "settings.json", i % 2 ? a : b);
    }
    // Waits between 500 and 20499 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    // Waiting for the child's end makes sure that nothing is still writing when the file is read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    auto now = read_store_file(dir / "settings.json");
    ASSERT_TRUE(now.ok()) << now.error();
    EXPECT_TRUE(*now == a || *now == b);
  }
}

}  // namespace
}  // namespace host::plugins
