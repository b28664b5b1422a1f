// The statistics over the synthetic match, fed in-process on all three channels in the order
// the live feed sends them (post, mirv script, memory reader), frame by frame.
#include "stats/stats_recorder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "broken_store_files.hpp"
#include "channels.hpp"
#include "match.hpp"
#include "stats/stats_directory.hpp"
#include "stats/stats_endpoints.hpp"
#include "stats/stats_figures.hpp"
#include "testing/app_database.hpp"
#include "testing/route_calls.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// The whole match of 14 rounds: Ts and CTs change sides after twelve.
const std::vector<gamefeed::Frame>& full_match() {
  static const auto frames = gamefeed::synthetic_match(14);
  return frames;
}

// Plays frames [from, to) of a match into a recorder, as the sidecar receives them.
class Feed {
 public:
  // `posts_behind`: the game's posts come that many frames after the script's messages.
  explicit Feed(const std::vector<gamefeed::Frame>& frames, bool reader = true,
                std::size_t posts_behind = 0)
      : frames_(frames), reader_on_(reader), posts_behind_(posts_behind) {
    script_.receive(R"({"eventName":"stats","values":[true]})");
  }
  void play(StatsRecorder& rec, std::size_t to = std::string::npos) {
    to = std::min(to, frames_.size());
    for (; next_ < to; ++next_) {
      const gamefeed::Frame& f = frames_[next_];
      if (next_ >= posts_behind_) {
        std::size_t i = next_ - posts_behind_;
        rec.on_gsi(
            read_gsi_post(gamefeed::gsi_body(frames_[i], i ? &frames_[i - 1] : nullptr, "t"), "t")
                .game);
      }
      for (const auto& m : script_.frame(f)) {
        Json j = Json::parse(m);
        rec.on_mirv(j["eventName"].get<std::string>(), j["values"]);
      }
      if (!reader_on_) continue;
      if (next_ == 0) rec.on_reader(Json::parse(reader_.hello()));
      for (const auto& line : reader_.frame(f)) rec.on_reader(Json::parse(line));
    }
  }
  // The first frame at which the game is in round `n` (1-based) with its freeze time over.
  std::size_t live_frame_of_round(int n) const {
    for (std::size_t i = 0; i < frames_.size(); ++i)
      if (frames_[i].state.round == n - 1 && frames_[i].state.round_phase == "live") return i + 40;
    return frames_.size();
  }

 private:
  const std::vector<gamefeed::Frame>& frames_;
  bool reader_on_;
  std::size_t posts_behind_;
  gamefeed::MirvScript script_;
  gamefeed::MemoryReader reader_;
  std::size_t next_ = 0;
};

StatsRecorder::Clock fixed_clock() {
  return [] { return std::int64_t{1765850000000}; };
}

const Json& player(const Json& stats, const std::string& nick) {
  for (const Json& p : stats["players"])
    if (p["nick"] == nick) return p;
  static const Json none;
  ADD_FAILURE() << "no player " << nick;
  return none;
}

// Health damage a player dealt to enemies, counted from the feed's own events.
struct Dealt {
  int all = 0, grenades = 0;
};
Dealt damage_by(const std::vector<gamefeed::Frame>& frames, int slot) {
  Dealt d;
  for (const auto& f : frames)
    for (const auto& e : f.events) {
      if (e.name != "player_hurt") continue;
      auto j = Json::parse(e.data);
      if (j["attacker"] != slot - 1) continue;
      const auto* victim = f.state.player(j["userid"].get<int>() + 1);
      const auto* attacker = f.state.player(slot);
      if (!victim || !attacker || victim->team == attacker->team) continue;
      d.all += j["dmg_health"].get<int>();
      if (j["weapon"] == "hegrenade") d.grenades += j["dmg_health"].get<int>();
    }
  return d;
}

struct Recorded {
  StatsRecorder rec{{}, fixed_clock()};
  Recorded() { Feed(full_match()).play(rec); }
};
Recorded& recorded() {
  static Recorded r;
  return r;
}

TEST(StatsRecorder, TheWholeMatchIsOneFinalMap) {
  const auto& maps = recorded().rec.maps();
  ASSERT_EQ(maps.size(), 1u);
  Json entry = map_entry_json(maps[0]);
  EXPECT_EQ(entry["map"], "mirage");
  EXPECT_EQ(entry["status"], "final");
  EXPECT_EQ(entry["live"], false);
  EXPECT_EQ(entry["round"], nullptr);
  EXPECT_EQ(entry["rounds"], 14);
  // The scripted rounds go CT, T, T; after the half the team that began as T wins as CT.
  EXPECT_EQ(entry["score"], Json::array({5, 9}));
  Json stats = map_stats_json(maps[0], 0);
  EXPECT_EQ(stats["players"].size(), 10u);
  EXPECT_EQ(stats["dll"], true);
  // Those who began on CT are the first team, the others the second.
  EXPECT_EQ(player(stats, "kestrel")["team"], stats["teams"][0]["key"]);
  EXPECT_EQ(player(stats, "KOVA")["team"], stats["teams"][1]["key"]);
}

// KOVA (slot 8) plays T for twelve rounds, the scripted three four times, then CT in the
// first two rounds again. Per round, from the plans in tools/gamefeed/match.cpp:
//   round 1 (and 4, 7, 10): kills 3 at 31.4 s, who had killed his mate hexin 2.4 s before
//     (a trade); assists at 15.6; dies at 33.1; his flash at 9.2 blinds kestrel, Vanyusha and
//     mirek for 1.5 s each, and his mate Rezzo kills the blinded kestrel at 12.0 (a flash
//     assist);
//   round 2 (5, 8, 11): kills kestrel at 20.3, who had killed hexin at 16.1 (a trade of
//     4.2 s); assists at 25.0; survives; throws a smoke;
//   round 3 (6, 9, 12): two headshot kills, at 11.2 of Vanyusha, who had killed zeller at 9.0
//     (a trade of 2.2 s), and at 33.0; dies when the bomb goes off;
//   round 13 (mirek's part of round 1, now as CT): kills Lumen at 17.3 and dukeR at 29.0 by
//     a headshot, is killed by mirek at 31.4, whom hexin kills 1.7 s later (his death traded);
//   round 14 (mirek's part of round 2): killed at 25.0 by kestrel, nothing else.
TEST(StatsRecorder, OnePlayersFiguresCheckedByHand) {
  Json kova = player(map_stats_json(recorded().rec.maps()[0], 0), "KOVA");
  EXPECT_EQ(kova["k"], 4 * 1 + 4 * 1 + 4 * 2 + 2);
  EXPECT_EQ(kova["d"], 4 * 1 + 4 * 1 + 1 + 1);
  EXPECT_EQ(kova["a"], 4 + 4);
  EXPECT_EQ(kova["kd"], 18 - 10);
  EXPECT_EQ(kova["hs"], 50);    // 4 x 2 + 1 of 18
  EXPECT_EQ(kova["kast"], 93);  // every round but the 14th: 13 of 14
  EXPECT_EQ(kova["multi"], 4 + 1);
  EXPECT_EQ(kova["ek"], 0);
  EXPECT_EQ(kova["tr"], 12);
  EXPECT_NEAR(kova["ttt"].get<double>(), (4 * 2.4 + 4 * 4.2 + 4 * 2.2) / 12,
              0.1);                // events come on 94 ms frames
  EXPECT_EQ(kova["avenged"], 10);  // 1 of his 10 deaths
  EXPECT_EQ(kova["fl"], 4);
  EXPECT_EQ(kova["smk"], 4);
  EXPECT_EQ(kova["blinded"], 12);
  EXPECT_EQ(kova["blindS"], 18);
  EXPECT_EQ(kova["blindPer"], 4.5);
  EXPECT_EQ(kova["fa"], 4);
  EXPECT_EQ(kova["udmg"], 0);
  // Damage as the feed's own hurt events count it.
  Dealt dealt = damage_by(full_match(), 8);
  EXPECT_EQ(kova["adr"], std::round(dealt.all / 14.0 * 10) / 10);
  // Vanyusha's HE of round 1 (and 4, 7, 10) is the only grenade damage he deals.
  Json vanyusha = player(map_stats_json(recorded().rec.maps()[0], 0), "Vanyusha");
  Dealt by_he = damage_by(full_match(), 2);
  EXPECT_GT(by_he.grenades, 0);
  EXPECT_EQ(vanyusha["udmg"], by_he.grenades);
  EXPECT_EQ(vanyusha["he"], 4);
  // The memory reader's figures: he saw each victim 0.1 to 0.3 s before the 0.45 s of the
  // duel's first shots, so his reactions lie between 0.27 and 0.47 s.
  EXPECT_GE(kova["react"].get<int>(), 270);
  EXPECT_LE(kova["react"].get<int>(), 470);
  EXPECT_GT(kova["spent"].get<int>(), 0);
}

TEST(StatsRecorder, SideFiltersCountOnlyTheRoundsPlayedOnThatSide) {
  const MapRecord& m = recorded().rec.maps()[0];
  Json t = player(map_stats_json(m, kSideT), "KOVA"),
       ct = player(map_stats_json(m, kSideCt), "KOVA"), all = player(map_stats_json(m, 0), "KOVA");
  EXPECT_EQ(t["k"], 16);
  EXPECT_EQ(t["d"], 8);
  EXPECT_EQ(ct["k"], 2);
  EXPECT_EQ(ct["d"], 2);
  EXPECT_EQ(ct["hs"], 50);
  EXPECT_EQ(ct["kast"], 50);
  EXPECT_EQ(t["kast"], 100);
  for (const char* key : {"k", "d", "a", "tr", "fl", "fa", "smk", "blinded"})
    EXPECT_EQ(all[key].get<int>(), t[key].get<int>() + ct[key].get<int>()) << key;
}

TEST(StatsRecorder, MemoryReaderFiguresAreNullWithoutTheReader) {
  StatsRecorder rec({}, fixed_clock());
  Feed(full_match(), /*reader=*/false).play(rec);
  ASSERT_EQ(rec.maps().size(), 1u);
  Json stats = map_stats_json(rec.maps()[0], 0);
  EXPECT_EQ(stats["dll"], false);
  Json kova = player(stats, "KOVA");
  for (const char* key :
       {"react", "blinded", "blindS", "blindPer", "waste", "drops", "spent", "dpd"})
    EXPECT_TRUE(kova[key].is_null()) << key;
  // The others do not need it.
  EXPECT_EQ(kova["k"], 18);
  EXPECT_EQ(kova["fa"], 4);
  for (const Json& card : stats["leaders"]) EXPECT_NE(card["key"], "react");
}

TEST(StatsRecorder, WeaponsBoughtForAMateAreDrops) {
  // From round 4 on the feed has the richest player of each team without a rifle buy one and
  // hand it to the poorest mate 1.5 s later.
  Json stats = map_stats_json(recorded().rec.maps()[0], 0);
  int drops = 0;
  for (const Json& p : stats["players"]) drops += p["drops"].get<int>();
  EXPECT_GT(drops, 0);
  StatsRecorder first_three({}, fixed_clock());
  Feed feed(full_match());
  feed.play(first_three, feed.live_frame_of_round(4) - 60);
  for (const Json& p : map_stats_json(first_three.maps()[0], 0)["players"])
    EXPECT_EQ(p["drops"], 0) << p["nick"];
}

TEST(StatsRecorder, HeatRoundsFromAGivenOneWhileLive) {
  StatsRecorder rec({}, fixed_clock());
  Feed feed(full_match());
  feed.play(rec, feed.live_frame_of_round(9));
  ASSERT_EQ(rec.maps().size(), 1u);
  const MapRecord& m = rec.maps()[0];
  EXPECT_TRUE(m.live);
  Json all = Json::parse(rec.heat(m, 1)), late = Json::parse(rec.heat(m, 8));
  ASSERT_EQ(all["rounds"].size(), 9u);
  ASSERT_EQ(late["rounds"].size(), 2u);
  EXPECT_EQ(late["rounds"][0], all["rounds"][7]);
  EXPECT_EQ(late["rounds"][0]["n"], 8);
  EXPECT_EQ(late["rounds"][0]["live"], false);
  EXPECT_EQ(late["rounds"][0]["winner"], kSideT);  // round 8 plays round 2 again: the Ts win
  EXPECT_EQ(late["rounds"][1]["n"], 9);
  EXPECT_EQ(late["rounds"][1]["live"], true);
  EXPECT_EQ(late["rounds"][1]["winner"], nullptr);
  EXPECT_EQ(Json::parse(rec.heat(m, 10))["rounds"].size(), 0u);
  // 2 Hz: a living player has one sample per half second since the freeze time ended.
  const Json& r1 = all["rounds"][0];
  EXPECT_EQ(r1["sides"].size(), 10u);
  const Json& kova = r1["heat"]["pos"]["76561198079941064"];
  ASSERT_GT(kova.size(), 40u);
  for (std::size_t i = 4; i < kova.size(); i += 4) {
    EXPECT_GE(kova[i].get<int>() - kova[i - 4].get<int>(), 3);  // tenths
    EXPECT_LE(kova[i].get<int>() - kova[i - 4].get<int>(), 7);
  }
  EXPECT_EQ(r1["heat"]["kills"].size(), 8u);
  const Json& first = r1["heat"]["kills"][0];
  EXPECT_EQ(first[0], "76561198155327716");  // Rezzo kills kestrel at 12.0 s, a headshot
  EXPECT_EQ(first[1], "76561198047213650");
  EXPECT_NEAR(first[2].get<int>(), 120, 1);
  EXPECT_EQ(first[3].size(), 3u);
  EXPECT_EQ(first[6], true);
  ASSERT_EQ(r1["heat"]["nades"].size(), 3u);
  const Json& flash = r1["heat"]["nades"][1];
  EXPECT_EQ(flash[0], "76561198079941064");
  EXPECT_EQ(flash[1], "flash");
  // From the thrower, through its flight, to where it went off.
  auto path = flash[3].get<std::vector<int>>();
  ASSERT_GE(path.size(), 9u);
  EXPECT_EQ(std::vector<int>(path.end() - 3, path.end()), (std::vector<int>{-420, -1980, -170}));
}

TEST(StatsRecorder, AFinalMapNeverChangesAndSurvivesARestart) {
  testing::TempDir dir;
  fs::path store = dir.path() / "stats";
  Json stats, heat, entry;
  std::string id;
  {
    StatsRecorder rec(store, fixed_clock());
    ASSERT_TRUE(rec.load());
    Feed(full_match()).play(rec);
    ASSERT_EQ(rec.maps().size(), 1u);
    id = rec.maps()[0].id;
    stats = map_stats_json(rec.maps()[0], 0);
    heat = Json::parse(rec.heat(rec.maps()[0], 1));
    entry = map_entry_json(rec.maps()[0]);
    // The game goes on after the end: the final map takes none of it, a new one begins.
    Feed(full_match()).play(rec, 3000);
    ASSERT_EQ(rec.maps().size(), 2u);
    EXPECT_EQ(map_stats_json(*rec.find(id), 0), stats);
    EXPECT_EQ(Json::parse(rec.heat(*rec.find(id), 1)), heat);
    EXPECT_EQ(rec.maps()[1].status, "live");
  }
  std::ofstream(store / "0-garbage.json") << "{\"format\":\"mokrel-stats-map\",";
  StatsRecorder again(store, fixed_clock());
  auto st = again.load();
  EXPECT_FALSE(st);  // the broken file is reported...
  EXPECT_NE(st.error().find("0-garbage.json"), std::string::npos);
  EXPECT_TRUE(fs::exists(store / "0-garbage.json.broken"));
  // ...and the stored map is back, beside the live one, unfinished until a post continues it.
  ASSERT_EQ(again.maps().size(), 2u);
  for (const auto& m : again.maps()) EXPECT_EQ(m.status, m.id == id ? "final" : "unfinished");
  ASSERT_NE(again.find(id), nullptr);
  EXPECT_EQ(map_stats_json(*again.find(id), 0), stats);
  EXPECT_EQ(map_stats_json(*again.find(id), kSideT),
            map_stats_json(*recorded().rec.maps().begin(), kSideT));
  EXPECT_EQ(Json::parse(again.heat(*again.find(id), 1)), heat);
  EXPECT_EQ(map_entry_json(*again.find(id)), entry);
}

// The game posts its state at its own pace: a round's end reaches us from the script before
// the posts count it, which is no new match.
// Whatever stands where a stored map should be is kept aside whole and named, and the start
// goes on with the other maps; nothing waits on a FIFO or reads /dev/zero.
TEST(StatsRecorder, EachKindOfBrokenMapFileIsKeptAsideAndSaid) {
  for (const auto& c : mokrel::testing::stored_cases()) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    fs::path store = dir.path() / "stats";
    fs::create_directories(store);
    fs::path file = store / "1-de_nuke.json";
    mokrel::testing::make_stored(file, c.kind, uint64_t{64} << 20);
    const auto kind = fs::symlink_status(file).type();
    StatsRecorder rec(store, fixed_clock());
    auto st = rec.load();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("1-de_nuke.json"), std::string::npos) << st.error();
    ASSERT_EQ(rec.kept_aside().size(), 1u);
    EXPECT_EQ(fs::symlink_status(rec.kept_aside()[0].aside).type(), kind);
    EXPECT_TRUE(rec.maps().empty());
  }
}

TEST(StatsRecorder, PostsBehindTheScriptKeepTheMap) {
  StatsRecorder rec({}, fixed_clock());
  Feed feed(full_match(), true, /*posts_behind=*/15);
  feed.play(rec, feed.live_frame_of_round(5));
  ASSERT_EQ(rec.maps().size(), 1u);
  EXPECT_TRUE(rec.maps()[0].live);
  EXPECT_EQ(map_entry_json(rec.maps()[0])["rounds"], 4);
}

TEST(StatsRecorder, ANewMatchBeforeTheEndLeavesTheMapUnfinished) {
  StatsRecorder rec({}, fixed_clock());
  const auto& classic = gamefeed::synthetic_match();  // three rounds, no end
  Feed(classic).play(rec);
  Feed(classic).play(rec, 200);  // played again from its warmup
  ASSERT_GE(rec.maps().size(), 1u);
  EXPECT_EQ(rec.maps()[0].status, "unfinished");
  EXPECT_FALSE(rec.maps()[0].live);
  EXPECT_EQ(map_entry_json(rec.maps()[0])["rounds"], 3);
}

// The application's active match names the teams; its players are "registered".
TEST(StatsRecorder, TheActiveMatchAndTheKnownPlayersComeFromTheApplication) {
  testing::TempDir dir;
  fs::path db_path = dir.path() / "mokrel.db", settings = dir.path() / "settings.json";
  testing::create_app_database(db_path);
  testing::run_sql(db_path, R"(
    INSERT INTO teams (id, name, tag, color, logo, created_at, updated_at)
      VALUES ('t-raven', 'Ravenhold', 'RVN', '#aa3344', 'logos/raven.png', 0, 0),
             ('t-nord', 'Nordlys', 'NRD', '#3355aa', NULL, 0, 0);
    INSERT INTO matches (id, team_a_id, team_b_id, format, created_at, updated_at)
      VALUES ('m1', 't-raven', 't-nord', 'bo3', 0, 0);
    INSERT INTO players (id, nickname, avatar, steam_id, team_id, created_at, updated_at)
      VALUES ('p1', 'Kestrel Prime', 'avatars/k.png', '76561198047213650', 't-nord', 0, 0),
             ('p2', 'Nobody', NULL, '', 't-raven', 0, 0);)");
  std::ofstream(settings) << R"({"activeMatchId":"m1","gsiPort":9940})";

  StatsRecorder rec({}, fixed_clock(), [&] { return read_stats_directory(db_path, settings); });
  Feed feed(full_match());
  feed.play(rec, feed.live_frame_of_round(2));
  ASSERT_EQ(rec.maps().size(), 1u);
  Json entry = map_entry_json(rec.maps()[0]);
  EXPECT_EQ(entry["matchId"], "m1");
  EXPECT_EQ(entry["match"]["teamA"]["name"], "Ravenhold");
  EXPECT_EQ(entry["match"]["format"], "bo3");
  Json stats = map_stats_json(rec.maps()[0], 0);
  // kestrel is Nordlys' player, so his side (CT first) is Nordlys; the other team is Ravenhold.
  EXPECT_EQ(stats["teams"][0]["key"], "t-raven");
  EXPECT_EQ(stats["teams"][0]["logo"], "logos/raven.png");
  EXPECT_EQ(stats["teams"][1]["color"], "#3355aa");
  const Json& kestrel = player(stats, "Kestrel Prime");
  EXPECT_EQ(kestrel["registered"], true);
  EXPECT_EQ(kestrel["avatar"], "avatars/k.png");
  EXPECT_EQ(kestrel["team"], "t-nord");
  EXPECT_EQ(player(stats, "Vanyusha")["team"], "t-nord");
  EXPECT_EQ(player(stats, "KOVA")["team"], "t-raven");
  EXPECT_EQ(player(stats, "KOVA")["registered"], false);
  EXPECT_EQ(entry["score"], Json::array({0, 1}));  // round 1 went to the CTs, Nordlys
  // Without a database nothing is known, and nothing fails.
  EXPECT_FALSE(read_stats_directory(dir.path() / "missing.db", settings));
}

TEST(StatsEndpoints, AnswersAndRefusals) {
  StatsRecorder& rec = recorded().rec;
  std::string id = rec.maps()[0].id;
  auto call = [&](std::string_view method, const std::string& path, std::string_view query) {
    return testing::call_route(stats_routes(rec), method, path,
                               testing::request(method, path, query));
  };
  struct Case {
    const char* method;
    std::string path, query;
    int status;  // 0: no route takes it (the server answers 404, or 405 for another method)
  } cases[] = {
      {"GET", "/stats/maps", "", 200},
      {"GET", "/stats/maps/", "", 200},
      {"GET", "/stats/maps/" + id, "", 200},
      {"GET", "/stats/maps/" + id, "side=CT", 200},
      {"GET", "/stats/maps/" + id, "side=ct", 400},
      {"GET", "/stats/maps/" + id + "/heat", "from=3", 200},
      {"GET", "/stats/maps/" + id + "/heat", "from=0", 400},
      {"GET", "/stats/maps/" + id + "/heat", "from=2x", 400},
      {"GET", "/stats/maps/" + id + "/other", "", 404},
      {"GET", "/stats/maps/nope", "", 404},
      {"GET", "/stats/maps/nope/heat", "", 404},
      {"GET", "/stats/maps/..%2f..", "", 404},
      {"GET", "/stats/other", "", 0},
      {"GET", "/stats/mapsx", "", 0},
      {"PUT", "/stats/maps", "", 0},
      {"GET", "/status", "", 0},
  };
  for (const auto& c : cases) {
    auto r = call(c.method, c.path, c.query);
    ASSERT_EQ(r.has_value(), c.status != 0) << c.method << " " << c.path;
    if (!r) continue;
    EXPECT_EQ(r->result_int(), c.status) << c.method << " " << c.path << "?" << c.query;
    EXPECT_EQ((*r)[serverkit::http::field::content_type], "application/json") << c.path;
    EXPECT_FALSE(Json::parse(r->body(), nullptr, false).is_discarded()) << c.path;
  }
  auto heat = Json::parse(call("GET", "/stats/maps/" + id + "/heat", "from=13")->body());
  ASSERT_EQ(heat["rounds"].size(), 2u);
  EXPECT_EQ(heat["rounds"][0]["n"], 13);
}

}  // namespace
}  // namespace tavrel
