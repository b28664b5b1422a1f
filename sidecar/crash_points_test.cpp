// kill -9 aimed at the named moments of each state write (platform/crash_point.hpp): for every
// write the real sidecar is ended ten times, at each of its points in turn and at its first,
// second or third pass there, each start after it finding nothing left behind, the state
// whole (what it held before or what was being written) and the pack still installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <set>

#include "base/json.hpp"
#include "base/plovik_offsets.hpp"
#include "observers/observer_model.hpp"
#include "stats/stats_posts_support.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel::testing {
namespace {

namespace fs = std::filesystem;
using Json = mokrel::Json;

constexpr int kKills = 10;

HttpReply send(const Tavrel& s, http::verb method, const std::string& target,
               const std::string& body) {
  return http_request(s.port(), method, target, body,
                      {{"Content-Type", "application/json"}, {"Origin", "app://localhost"}});
}

std::optional<Json> stored_json(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  Json j = Json::parse(read_bytes(file), nullptr, false);
  if (j.is_discarded()) return Json("unreadable");
  return j;
}

bool pack_installed(const fs::path& store) {
  auto manifest = stored_json(store / "cinematics" / "mirage" / "pack.json");
  return manifest && manifest->is_object();
}

fs::path sample_pack() {
  return build_dir("MOKREL_BIN_DIR").parent_path() / "samples" / "account" / "cinematics" /
         "mirage.pack";
}

// One kind of state write: the crash points it passes ("<subject>:<point>"), a write of it
// (the n-th of the test, giving what it stores) and what is stored now ("" when nothing is;
// "unreadable" when it is no whole state).
struct Write {
  std::string name;
  std::vector<std::string> points;
  std::function<std::string(const Tavrel&, int n)> write;
  std::function<std::string(const fs::path& store)> stored;
};

void PrintTo(const Write& w, std::ostream* out) { *out << w.name; }

// The points of an atomic write of the file `name`.
std::vector<std::string> atomic(const std::string& name) {
  return {name + ":temp-made", name + ":temp-written", name + ":renamed"};
}

std::vector<Write> writes() {
  auto pack_stored = [](const fs::path& store) -> std::string {
    return pack_installed(store) ? "installed" : "unreadable";
  };
  auto install = [](const Tavrel& s, int) {
    (void)send(s, http::verb::post, "/cinematics/install?map=mirage&version=1",
               read_bytes(sample_pack()));
    return std::string("installed");
  };
  return {
      {"settings", atomic("settings.json"),
       [](const Tavrel& s, int n) {
         std::string colour = "#0000" + std::string(1, char('a' + n % 6)) + "0";
         (void)send(s, http::verb::put, "/xray/settings", R"({"ctColor":")" + colour + "\"}");
         return colour;
       },
       [](const fs::path& store) -> std::string {
         auto j = stored_json(store / "settings.json");
         if (!j) return "";
         return j->is_object() ? j->value("/xray/ctColor"_json_pointer, "unreadable")
                               : "unreadable";
       }},
      {"cameras", atomic("cameras.json"),
       [](const Tavrel& s, int n) {
         std::string room = "r" + std::to_string(n);
         (void)send(s, http::verb::put, "/cameras/session",
                    Json{{"server", "http://127.0.0.1:8787"},
                         {"roomId", room},
                         {"token", "t1"},
                         {"assignments", Json::array()}}
                        .dump());
         return room;
       },
       [](const fs::path& store) -> std::string {
         auto j = stored_json(store / "cameras.json");
         if (!j) return "";
         return j->is_object() ? j->value("roomId", "unreadable") : "unreadable";
       }},
      {"replays", atomic("replays.json"),
       [](const Tavrel& s, int n) {
         std::string host = "127.0.0." + std::to_string(n + 1);
         (void)send(s, http::verb::put, "/replays/settings",
                    Json{{"obs", {{"host", host}}}}.dump());
         return host;
       },
       [](const fs::path& store) -> std::string {
         auto j = stored_json(store / "replays.json");
         if (!j) return "";
         return j->is_object() ? j->value("/obs/host"_json_pointer, "unreadable") : "unreadable";
       }},
      {"model", atomic("aware-model.bin"),
       [](const Tavrel& s, int n) {
         std::string name = "model " + std::to_string(n);
         (void)send(s, http::verb::post, "/aware/load",
                    write_observer_model(ModelEngine::classic, name, {}));
         return name;
       },
       [](const fs::path& store) -> std::string {
         if (!fs::exists(store / "aware-model.bin")) return "";
         auto model =
             read_observer_model(read_bytes(store / "aware-model.bin"), ModelEngine::classic);
         return model ? model->name : "unreadable";
       }},
      // A map of a game on mirage is stored as each of its rounds is decided.
      {"stats", atomic("*-mirage.json"),
       [](const Tavrel& s, int) {
         Game g(Post{.map = "de_mirage"});
         g.rounds("C! T! C!");
         for (const auto& b : g.take()) (void)http_request(s.port(), http::verb::post, "/gsi", b);
         return std::string("whole");
       },
       [](const fs::path& store) -> std::string {
         std::error_code ec;
         for (const auto& e : fs::directory_iterator(store / "stats", ec)) {
           auto j = stored_json(e.path());
           if (!j || !j->is_object() || !j->contains("id")) return "unreadable";
         }
         return "whole";
       }},
      {"reader_offsets", atomic("plovik.offsets"),
       [](const Tavrel& s, int) {
         (void)send(s, http::verb::post, "/ao2/prepare", "");
         return std::string("whole");
       },
       [](const fs::path&) -> std::string {
         fs::path file = test_installation() / "lib" / "plovik.offsets";
         if (!fs::exists(file)) return "";
         plovik::Offsets o;
         return plovik::parse_offsets(read_bytes(file), o) && !o.secret.empty() ? "whole"
                                                                                : "unreadable";
       }},
      {"pack",
       {"unzip:entry-written", "pack:extracted", "pack:set-aside", "pack:swapped"},
       install,
       pack_stored},
      {"upload", {"upload:opened", "upload:received"}, install, pack_stored},
  };
}

// What a kill in the middle of a write may leave, which a start must have removed: temporary
// files, half-made or set-aside pack folders, upload files; beside the reader's library too.
std::vector<std::string> left_behind(const fs::path& store) {
  std::vector<std::string> out;
  for (const fs::path& dir : {store, test_installation() / "lib"})
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (name.front() == '.' || name.ends_with(".part")) out.push_back(e.path().string());
    }
  return out;
}

class CrashPoints : public ::testing::TestWithParam<Write> {};

TEST_P(CrashPoints, TenKillsAtItsPointsLeaveTheStateWholeAndNothingBehind) {
  const Write& write = GetParam();
  if (write.name == "reader_offsets" && !fs::exists(test_installation() / "lib" / "libplovik.so"))
    GTEST_SKIP() << "the memory reader is not built";
  TempDir media;
  const fs::path store = media.path() / "tavrel";
  int written = 0;
  {
    // A pack installed before the first kill, and one write of the kind done whole.
    Tavrel first(media.path());
    ASSERT_TRUE(first.ready()) << first.output();
    ASSERT_EQ(send(first, http::verb::post, "/cinematics/install?map=mirage&version=1",
                   read_bytes(sample_pack()))
                  .status,
              200);
    (void)write.write(first, written++);
  }
  std::set<std::string> whole = {write.stored(store)};  // what the next start may find
  for (int kill = 0; kill <= kKills; ++kill) {
    std::vector<std::pair<std::string, std::string>> env;
    std::string aim;
    if (kill < kKills) {
      // Each point in turn, at its first pass, then its second, then its third.
      const std::size_t points = write.points.size();
      aim = write.points[kill % points] + "@" + std::to_string(kill / points % 3 + 1);
      env.emplace_back("MOKREL_CRASH_AT", aim);
    }
    SCOPED_TRACE("the start after " + std::to_string(kill) + " kills (itself aimed at " +
                 (aim.empty() ? "nothing" : aim) + ")");
    Tavrel server(media.path(), env);
    std::optional<mokrel::platform::ExitStatus> end;
    if (server.ready()) {
      std::vector<std::string> left = left_behind(store);
      EXPECT_TRUE(left.empty()) << left.front();
      std::string now = write.stored(store);
      EXPECT_TRUE(whole.contains(now)) << write.name << " holds " << now;
      EXPECT_TRUE(pack_installed(store));
      EXPECT_EQ(get(server.port(), "/status").status, 200);
      whole = {now};
      if (kill == kKills) break;
      for (int n = 0; n < 3 && !(end = server.ended()); ++n)
        whole.insert(write.write(server, written++));
    } else {
      // The start itself passed the point (the reader's file is written again at start).
      ASSERT_LT(kill, kKills) << server.output();
    }
    ASSERT_TRUE(eventually([&] { return end || (end = server.ended()); }))
        << "the sidecar never passed " << aim;
    EXPECT_EQ(end->signal, SIGKILL);
  }
}

INSTANTIATE_TEST_SUITE_P(StateWrites, CrashPoints, ::testing::ValuesIn(writes()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavrel::testing
