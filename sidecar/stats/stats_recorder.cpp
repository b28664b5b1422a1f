#include "stats/stats_recorder.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "platform/atomic_file.hpp"
#include "serverkit/json_fields.hpp"
#include "stats/stats_figures.hpp"

namespace tavrel {

namespace fs = std::filesystem;
using serverkit::int_field;
using serverkit::number_field;
using serverkit::text_field;

namespace {

constexpr double kTradeWindow = 5.0;      // s: a kill on the killer of a team mate
constexpr double kBurstGap = 1.0;         // s without firing that starts a new burst
constexpr double kFirstShotWindow = 0.3;  // s from a burst's first shot to the hit it counts
constexpr double kSampleEvery = 0.5;      // s: heat positions at 2 Hz
constexpr double kDropWindow = 3.0;       // s from one player losing a weapon to a mate gaining it
constexpr double kTickSeconds = 1.0 / 64;
constexpr double kMaxStep = 400;  // world units between two samples; more is a teleport
constexpr std::size_t kMaxFlightPoints = 24;
constexpr std::int64_t kDirectoryEveryMs = 5000;
// A map left live by a sidecar that stopped goes on only when the game's first post comes
// within this time of its last stored round: long enough for a restart during a pause, too
// short for another evening's game.
constexpr std::int64_t kResumeWithinMs = 30 * 60 * 1000;

const char* const kTeamColors[] = {"#5d79ae", "#de9b35"};

int tenths(double seconds) { return static_cast<int>(std::lround(seconds * 10)); }

std::string short_weapon(std::string_view w) {
  if (w.substr(0, 7) == "weapon_") w.remove_prefix(7);
  return std::string(w);
}

bool is_grenade(const std::string& w) {
  return w == "hegrenade" || w == "flashbang" || w == "smokegrenade" || w == "molotov" ||
         w == "incgrenade" || w == "decoy" || w == "inferno";
}
// Weapons whose shots count for the first-shot figure and whose hand-overs count as drops.
bool is_gun(const std::string& weapon) {
  std::string w = short_weapon(weapon);
  if (w.empty() || is_grenade(w) || w == "c4" || w == "taser") return false;
  if (w.rfind("knife", 0) == 0 || w == "bayonet" || w.find("knife") != std::string::npos)
    return false;
  return true;
}
bool is_utility_damage(const std::string& w) {
  return w == "hegrenade" || w == "inferno" || w == "molotov" || w == "incgrenade";
}
// The price of utility carried, for what a player wastes by dying with it.
int utility_price(const std::string& weapon) {
  std::string w = short_weapon(weapon);
  if (w == "smokegrenade" || w == "hegrenade") return 300;
  if (w == "flashbang") return 200;
  if (w == "molotov") return 400;
  if (w == "incgrenade") return 500;
  if (w == "decoy") return 50;
  return 0;
}
// grenade_thrown's weapon to the heat kind; empty for what we do not draw.
std::string nade_kind(const std::string& weapon) {
  std::string w = short_weapon(weapon);
  if (w == "smokegrenade") return "smoke";
  if (w == "flashbang") return "flash";
  if (w == "hegrenade") return "he";
  if (w == "molotov" || w == "incgrenade") return "molly";
  return "";
}

std::optional<std::vector<int>> pos_of(const Json& j) {
  if (!j.is_array() || j.size() < 3) return std::nullopt;
  std::vector<int> out;
  for (int i = 0; i < 3; ++i) {
    if (!j[i].is_number()) return std::nullopt;
    double v = j[i].get<double>();
    if (!(v >= -1e6 && v <= 1e6)) return std::nullopt;  // the game's world is far smaller
    out.push_back(static_cast<int>(std::lround(v)));
  }
  return out;
}

int side_of(const std::string& team) { return team == "CT" ? kSideCt : team == "T" ? kSideT : 0; }

using GroupScore = std::map<std::string, std::int64_t>;
// A post's score by group, read with `on_ct` the group on the CT side.
GroupScore score_by_group(const GsiGame& g, const std::string& on_ct) {
  return {{on_ct, g.score_ct}, {other_group(on_ct), g.score_t}};
}
// Whether the post, so read, leaves no group with fewer rounds than `least`.
bool keeps_score(const GsiGame& g, const std::string& on_ct, GroupScore least) {
  auto s = score_by_group(g, on_ct);
  return s["a"] >= least["a"] && s["b"] >= least["b"];
}
bool keeps_score_either_way(const GsiGame& g, const std::string& on_ct, const GroupScore& least) {
  return keeps_score(g, on_ct, least) || keeps_score(g, other_group(on_ct), least);
}
GroupScore as_group_score(const std::map<std::string, int>& wins) {
  return {{"a", wins.count("a") ? wins.at("a") : 0}, {"b", wins.count("b") ? wins.at("b") : 0}};
}

std::string id_part(std::string_view map) {
  std::string out;
  for (char c : map) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  return out.empty() ? "map" : out;
}

}  // namespace

// What is followed while a map is recorded, beside the record itself.
struct StatsRecorder::Live {
  std::string map_id;
  double now = 0;                               // the latest game time seen
  std::map<int, std::string> slot_sid;          // controller slot -> SteamID
  std::map<std::string, int> side;              // the side last seen
  std::map<std::string, std::vector<int>> pos;  // the position last seen
  std::map<std::string, std::deque<std::pair<double, double>>>
      flash;  // reader: time, flash duration
  struct Track {
    int by = 0;
    std::vector<int> points;
  };
  std::map<int, Track> grenades;  // reader: grenades in flight by entity index
  std::int64_t gsi_round = 0;     // the highest round count the posts gave for the map
  // The game's score by group as the posts gave it; none until the map's first post.
  std::optional<std::map<std::string, std::int64_t>> posted;
  std::string on_ct_before = "a";  // the group on CT before the latest post
  bool in_halftime = false;
  bool sides_due = false;  // in a halftime in which the teams have not changed sides yet
  bool resumed = false;    // taken up again after a restart, until its first post
  struct Counts {
    std::int64_t k = 0, a = 0, d = 0;
  };
  // Without the script's events (the map's `events` false) rounds and figures come from the
  // posts alone.
  std::map<std::string, Counts>
      round_start;  // posts: each player's match figures as the round began
  std::map<std::string, Counts> last_counts;  // posts: as the latest post gave them

  // The round in play.
  std::map<std::string, bool> alive;
  std::map<std::string, int> hp;
  bool first_kill = false;
  struct Death {
    double t;
    std::string victim, killer;
    bool traded = false;
  };
  std::vector<Death> deaths;
  struct Blind {
    std::string flasher;
    double until;
  };
  std::map<std::string, std::vector<Blind>> blinds;  // by victim
  struct PendingBlind {
    std::string victim, flasher;
    double t;
  };
  std::vector<PendingBlind> pending_blinds;
  std::map<std::string, int> sample_slot;
  std::map<std::string, std::vector<int>> walked_from;
  struct Burst {
    double start = -1e9, last = -1e9;
    bool hit = false;
  };
  std::map<std::string, Burst> bursts;
  std::map<std::pair<std::string, std::string>, double> seen_at;  // (viewer, target)
  std::set<std::pair<std::string, std::string>> reacted;
  std::map<std::string, int> money;
  std::map<std::string, std::vector<std::string>> inventory;  // reader, while alive
  struct Loss {
    std::string sid, weapon;
    double t;
  };
  std::vector<Loss> losses;
  struct OpenNade {
    std::size_t index;
    std::string thrower, kind;
  };
  std::vector<OpenNade> open_nades;
  std::set<std::string> last_marked;

  void new_round() {
    grenades.clear();
    alive.clear();
    hp.clear();
    first_kill = false;
    deaths.clear();
    blinds.clear();
    pending_blinds.clear();
    sample_slot.clear();
    walked_from.clear();
    bursts.clear();
    seen_at.clear();
    reacted.clear();
    money.clear();
    inventory.clear();
    losses.clear();
    open_nades.clear();
    last_marked.clear();
  }
  std::string sid(const Json& slot) const {
    if (!slot.is_number()) return "";
    double v = slot.get<double>();
    if (v < 0 || v >= 0xffff) return "";
    auto it = slot_sid.find(static_cast<int>(v) + 1);
    return it == slot_sid.end() ? "" : it->second;
  }
  double flash_at(const std::string& victim, double t) const {
    auto it = flash.find(victim);
    if (it == flash.end()) return 0;
    double best = 0;
    for (const auto& [when, fl] : it->second)
      if (when >= t - 0.15 && when <= t + 0.3) best = std::max(best, fl);
    return best;
  }
};

StatsRecorder::StatsRecorder(fs::path store_dir, Clock clock, DirectorySource directory)
    : store_dir_(std::move(store_dir)),
      clock_(std::move(clock)),
      directory_(std::move(directory)) {}
StatsRecorder::~StatsRecorder() = default;

mokrel::Status StatsRecorder::load() {
  if (store_dir_.empty()) return {};
  std::error_code ec;
  if (!fs::is_directory(store_dir_, ec)) return {};
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(store_dir_, ec)) {
    std::string name = e.path().filename().string();
    if (e.path().extension() == ".json") files.push_back(e.path());
    // What a sidecar killed in the middle of storing a map left: the map's own file is whole.
    std::error_code kind;
    if (name[0] == '.' && name.find(".json.tmp-") != std::string::npos && !e.is_directory(kind))
      fs::remove(e.path(), kind);
  }
  std::string problems;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = Json::parse(ss.str(), nullptr, false);
    auto m = j.is_discarded() ? std::nullopt : map_from_json(j);
    if (!m || find(m->id)) {
      fs::path aside = f;
      aside += ".broken";
      fs::rename(f, aside, ec);
      if (!problems.empty()) problems += "; ";
      problems +=
          "read " + f.string() + ": not a stored map" + (ec ? "" : ", kept as " + aside.string());
      continue;
    }
    if (m->status == "live") {
      resumable_.push_back(m->id);
      m->status = "unfinished";  // until the first post tells whether it goes on
    }
    maps_.push_back(std::move(*m));
  }
  std::stable_sort(maps_.begin(), maps_.end(), [](const MapRecord& a, const MapRecord& b) {
    return a.started_ms < b.started_ms;
  });
  if (!problems.empty()) return mokrel::err(problems);
  return {};
}

const MapRecord* StatsRecorder::find(std::string_view id) const {
  for (const auto& m : maps_)
    if (m.id == id) return &m;
  return nullptr;
}

MapRecord* StatsRecorder::live_map() {
  if (!live_ || maps_.empty() || !maps_.back().live || maps_.back().id != live_->map_id)
    return nullptr;
  return &maps_.back();
}

// A map is recorded from the first post or statistics message while the game plays one.
MapRecord* StatsRecorder::ensure_map(bool from_post) {
  if (auto* m = live_map()) return m;
  if (!gsi_seen_ || gsi_.map_name.empty() ||
      (gsi_.map_phase != "live" && gsi_.map_phase != "intermission"))
    return nullptr;
  MapRecord m;
  m.started_ms = clock_();
  m.game_map = gsi_.map_name;
  m.map = map_key(gsi_.map_name);
  std::string base = std::to_string(m.started_ms) + "-" + id_part(m.map);
  m.id = base;
  for (int i = 2; find(m.id); ++i) m.id = base + "-" + std::to_string(i);
  m.events = false;  // until the script's first message
  for (int i = 0; i < 2; ++i)
    m.teams.push_back({i == 0 ? "a" : "b", i == 0 ? "Team A" : "Team B", "", kTeamColors[i], ""});
  apply_directory(m, true);
  auto old = std::move(live_);
  live_ = std::make_unique<Live>();
  if (old) {  // names and slots carry over from a map that ended while the game went on
    live_->slot_sid = std::move(old->slot_sid);
    live_->side = std::move(old->side);
  }
  live_->map_id = m.id;
  live_->gsi_round = gsi_.round;
  maps_.push_back(std::move(m));
  MapRecord& made = maps_.back();
  if (from_post) {
    // Begun in the middle of a map: the rounds the post counts as played are rounds whose
    // details are unknown, won as its score says (all of them but the one an "over" post
    // decides, which is in play).
    follow_score(made, gsi_);
    bool over = gsi_.round_phase == "over";
    int played = static_cast<int>(std::clamp<std::int64_t>(gsi_.round, 0, 1000));
    catch_up(made, over ? played - 1 : played, over ? side_of(gsi_.round_win_team) : 0);
  }
  return &made;
}

// The application's match: its teams, and the players it knows by SteamID.
// It is read again at most every few seconds while a map is recorded.
void StatsRecorder::apply_directory(MapRecord& m, bool read_now) {
  if (!directory_ || !m.live) return;
  std::int64_t now = clock_();
  if (read_now || !directory_read_ms_ || now - *directory_read_ms_ >= kDirectoryEveryMs) {
    directory_read_ms_ = now;
    directory_cache_ = directory_();
  }
  const auto& dir = directory_cache_;
  if (!dir) return;
  for (auto& [sid, p] : m.players) {
    auto it = dir->players.find(sid);
    p.registered = it != dir->players.end();
    if (p.registered) {
      p.nick = it->second.nick;
      p.avatar = it->second.avatar;
    }
  }
  if (dir->teams.size() != 2) return;
  m.match_id = dir->match_id;
  m.match = dir->match;
  m.teams = dir->teams;
  // Each group of players becomes the match's team most of its registered players belong
  // to; the other group the other team; without any, the first group the match's first team.
  std::map<std::string, std::map<std::string, int>> votes;  // group -> team -> players
  for (const auto& [sid, p] : m.players) {
    auto it = dir->players.find(sid);
    if (it != dir->players.end() && !p.group.empty()) ++votes[p.group][it->second.team];
  }
  auto lead = [&](const std::string& group, const std::string& team) {
    int mine = votes[group][team], other = votes[group == "a" ? "b" : "a"][team];
    return mine - other;
  };
  const std::string &first = m.teams[0].key, &second = m.teams[1].key;
  bool a_is_first = lead("a", first) + lead("b", second) >= lead("a", second) + lead("b", first);
  for (auto& [sid, p] : m.players)
    if (!p.group.empty()) p.team = (p.group == "a") == a_is_first ? first : second;
}

RoundRecord* StatsRecorder::current_round() {
  MapRecord* m = live_map();
  if (!m || m->rounds.empty() || !m->rounds.back().live) return nullptr;
  return &m->rounds.back();
}

RoundRecord* StatsRecorder::ensure_round() {
  if (auto* r = current_round()) return r;
  MapRecord* m = ensure_map();
  if (!m) return nullptr;
  RoundRecord r;
  r.n = m->rounds.empty() ? static_cast<int>(gsi_.round) + 1 : m->rounds.back().n + 1;
  m->rounds.push_back(std::move(r));
  live_->new_round();
  return &m->rounds.back();
}

// A player seen in a snapshot or a tick: his side in the round, his team on the map.
void StatsRecorder::see_player(const std::string& sid, int side, const std::string& nick) {
  MapRecord* m = live_map();
  if (!m || sid.empty() || (side != kSideT && side != kSideCt)) return;
  live_->side[sid] = side;
  auto& info = m->players[sid];
  if (info.nick.empty() || (!info.registered && !nick.empty()))
    info.nick = nick.empty() ? sid : nick;
  if (info.group.empty()) {
    // The group of the players already on that side this round, else the other one's other;
    // on the map's first sight, those on CT are "a".
    std::string same, other;
    if (RoundRecord* r = current_round()) {
      for (const auto& [s, rp] : r->players) {
        auto it = m->players.find(s);
        if (s == sid || it == m->players.end() || it->second.group.empty()) continue;
        (rp.side == side ? same : other) = it->second.group;
      }
    }
    info.group = !same.empty()     ? same
                 : !other.empty()  ? other_group(other)
                 : side == kSideCt ? m->on_ct
                                   : other_group(m->on_ct);
    info.team = info.group;
    apply_directory(*m, false);
  }
  RoundRecord* r = current_round();
  if (!r) return;
  auto it = r->players.find(sid);
  if (it == r->players.end()) {
    RoundPlayer& rp = r->players[sid];
    rp.side = side;
    if (r->started()) {
      live_->alive[sid] = true;
      rp.survived = r->end_t ? 0 : 1;
    }
  } else if (!r->started()) {
    it->second.side = side;  // sides may still change before the round begins
  }
}

RoundPlayer& StatsRecorder::player(RoundRecord& r, const std::string& sid) {
  auto it = r.players.find(sid);
  if (it != r.players.end()) return it->second;
  RoundPlayer& rp = r.players[sid];
  auto s = live_->side.find(sid);
  rp.side = s == live_->side.end() ? 0 : s->second;
  return rp;
}

void StatsRecorder::close_round(RoundRecord& r) {
  // Flashes the reader has not answered for yet are judged on what it sent.
  for (const auto& pb : live_->pending_blinds) {
    double fl = live_->flash_at(pb.victim, pb.t);
    if (fl > 0) {
      RoundPlayer& f = player(r, pb.flasher);
      f.blinded += 1;
      f.blind_s += fl;
    }
  }
  live_->pending_blinds.clear();
  r.live = false;
}

// A round not begun when its map ended is none; nor, in a final map, one the game ended the
// match in before deciding it.
void StatsRecorder::drop_undecided(MapRecord& m, bool begun_too) {
  m.rounds.erase(std::remove_if(m.rounds.begin(), m.rounds.end(),
                                [&](const RoundRecord& r) {
                                  return !r.decided() && (begun_too || !r.started());
                                }),
                 m.rounds.end());
}

void StatsRecorder::end_map(const std::string& status) {
  MapRecord* m = live_map();
  if (!m) return;
  if (!m->rounds.empty() && m->rounds.back().live) close_round(m->rounds.back());
  drop_undecided(*m, status == "final");
  final_pending_since_.reset();
  live_->map_id.clear();
  changed_ = false;
  if (std::none_of(m->rounds.begin(), m->rounds.end(),
                   [](const RoundRecord& r) { return r.decided(); })) {
    // A map on which no round was decided was none: nothing of it is kept.
    std::error_code ec;
    if (!store_dir_.empty()) fs::remove(store_dir_ / (m->id + ".json"), ec);
    heat_cache_.erase(m->id);
    maps_.pop_back();
    return;
  }
  m->live = false;
  m->status = status;
  m->ended_ms = clock_();
  store(*m);
}

void StatsRecorder::store(MapRecord& m) {
  if (store_dir_.empty()) return;
  m.stored_ms = clock_();
  std::error_code ec;
  fs::create_directories(store_dir_, ec);
  auto st =
      mokrel::platform::write_file_atomic(store_dir_ / (m.id + ".json"), map_to_text(m), 0600);
  if (!st) std::printf("stats: storing map %s failed: %s\n", m.id.c_str(), st.error().c_str());
}

void StatsRecorder::store_if_changed() {
  if (!changed_) return;
  changed_ = false;
  if (MapRecord* m = live_map()) store(*m);
}

// The maps a stopped sidecar left live: the newest goes on when the first post continues it,
// every other one ended while nobody recorded it.
void StatsRecorder::resume_or_close(const GsiGame& g) {
  auto ids = std::move(resumable_);
  resumable_.clear();
  for (const auto& id : ids) {
    auto it =
        std::find_if(maps_.begin(), maps_.end(), [&](const MapRecord& m) { return m.id == id; });
    if (it == maps_.end()) continue;
    if (&*it == &maps_.back() && continues(*it, g)) {
      resume(*it);
      continue;
    }
    it->ended_ms = it->stored_ms;
    drop_undecided(*it, false);
    store(*it);
  }
}

namespace {
int last_decided(const MapRecord& m) {
  int n = 0;
  for (const auto& r : m.rounds)
    if (r.decided()) n = std::max(n, r.n);
  return n;
}
}  // namespace

// The same map, a round count not lower and a score from which no team lost a round, soon
// enough after it was stored.
bool StatsRecorder::continues(const MapRecord& m, const GsiGame& g) const {
  if (g.map_name != m.game_map) return false;
  if (g.map_phase != "live" && g.map_phase != "intermission" && g.map_phase != "gameover")
    return false;
  std::int64_t since = clock_() - m.stored_ms;
  if (since < 0 || since > kResumeWithinMs || g.round < last_decided(m)) return false;
  return keeps_score_either_way(g, m.on_ct, as_group_score(m.group_wins()));
}

void StatsRecorder::resume(MapRecord& m) {
  m.live = true;
  m.status = "live";
  m.ended_ms = 0;
  live_ = std::make_unique<Live>();
  live_->map_id = m.id;
  live_->gsi_round = last_decided(m);
  live_->posted = as_group_score(m.group_wins());
  live_->on_ct_before = m.on_ct;
  live_->resumed = true;
  // The round in play when the recording stopped goes on, or is decided by the score.
  if (!m.rounds.empty() && !m.rounds.back().decided()) m.rounds.back().live = true;
  apply_directory(m, true);
}

// A post of a round before the latest one, come after it: the game's posts may overtake one
// another. Only a count back at 0 is a new match.
bool StatsRecorder::stale(const GsiGame& g) {
  MapRecord* m = live_map();
  return m && g.map_name == m->game_map && g.map_phase != "warmup" && g.round > 0 &&
         g.round < live_->gsi_round;
}

void StatsRecorder::on_gsi(const GsiGame& g) {
  if (stale(g)) return;
  gsi_ = g;
  gsi_seen_ = true;
  // While the game is in the menu, a map it left may still be taken up again.
  if (!resumable_.empty() && !g.map_name.empty()) resume_or_close(g);
  if (MapRecord* m = live_map()) {
    // The script's events may be ahead of the posts by a round.
    if (g.round > live_->gsi_round && g.map_phase != "warmup") live_->gsi_round = g.round;
    if (g.map_name != m->game_map) {
      // The game left the map: the menu (no map at all) or another map. From the menu it may
      // come back to it (a lost connection, the game started again), and the map goes on as
      // after a restart of the sidecar.
      bool final = final_pending_since_.has_value();
      std::string id = m->id;
      end_map(final ? "final" : "unfinished");
      if (!final && g.map_name.empty() && find(id)) resumable_.push_back(id);
    } else if (g.map_phase == "warmup" || g.round < live_->gsi_round ||
               (live_->posted && !keeps_score_either_way(g, m->on_ct, *live_->posted))) {
      // A new match on the same map (its round count back at 0, or a team's score lower: its
      // first posts were missed): what was recorded stays as it was.
      end_map("unfinished");
    }
  }
  MapRecord* m = ensure_map(true);
  if (!m) return;
  m->phase = g.map_phase;
  int decided_before = last_decided(*m);
  follow_score(*m, g);
  int played = static_cast<int>(std::clamp<std::int64_t>(g.round, 0, 1000));
  if (!m->events) {
    follow_posts(g);
  } else {
    // The rounds the script did not tell the end of, or missed whole (while nobody recorded, or
    // its message lost), end as the posts' count and score say; the round the posts just ended
    // is left to the script to close.
    catch_up(*m, played, 0, false);
  }
  live_->resumed = false;
  if (g.map_phase == "gameover") {
    // The game's own word on who won: a team it names although the score does not make it
    // the winner ended the map without playing it out (the other team surrendered).
    int side = side_of(g.round_win_team);
    if (side && played <= decided_before) {
      std::string group = side == kSideCt ? m->on_ct : other_group(m->on_ct);
      auto s = score_by_group(g, m->on_ct);
      if (s[group] < s[other_group(group)]) m->winner = group;
    }
    // The posts may tell before the script's events do: the last round's end is waited for
    // a few seconds.
    RoundRecord* r = current_round();
    if (!m->events || !r || !r->started() || r->end_t)
      end_map("final");
    else if (!final_pending_since_)
      final_pending_since_ = clock_();
    else if (clock_() - *final_pending_since_ > 5000)
      end_map("final");
    store_if_changed();
    return;
  }
  if (RoundRecord* r = current_round()) {
    apply_directory(*m, false);
    // The game's team names, where the server sets them, name the team on each side.
    for (auto [side, name] :
         {std::pair{kSideCt, &g.team_ct_name}, std::pair{kSideT, &g.team_t_name}}) {
      if (name->empty()) continue;
      for (auto& t : m->teams)
        if (m->team_side(*r, t.key) == side && m->match.is_null()) t.name = *name;
    }
  }
  store_if_changed();
}

// The game's score by team: the posts give it by side and the sides change at halftime, so a
// post is read with the groups on the sides they had or swapped, whichever keeps both teams'
// scores from going down; when both do, a player the post shows on a side tells, else the end
// of a halftime in which they did not change yet.
void StatsRecorder::follow_score(MapRecord& m, const GsiGame& g) {
  Live& L = *live_;
  L.on_ct_before = m.on_ct;
  if (L.posted) {
    auto fits = [&](const std::string& on_ct) { return keeps_score(g, on_ct, *L.posted); };
    std::string shown;  // the group on CT as the post's players show it
    for (const auto& [sid, p] : g.players) {
      auto info = m.players.find(sid);
      int side = side_of(p.team);
      if (info == m.players.end() || info->second.group.empty() || !side) continue;
      shown = side == kSideCt ? info->second.group : other_group(info->second.group);
      break;
    }
    std::string swapped = other_group(m.on_ct);
    // A halftime ended with the teams level and no player shown: they changed sides all the
    // same.
    bool half_over = L.sides_due && g.map_phase != "intermission" && shown.empty();
    if (fits(swapped) && (!fits(m.on_ct) || shown == swapped || half_over)) m.on_ct = swapped;
  }
  if (g.map_phase != "intermission") {
    L.in_halftime = L.sides_due = false;
  } else {
    if (!L.in_halftime) L.in_halftime = L.sides_due = true;
    if (m.on_ct != L.on_ct_before) L.sides_due = false;
  }
  L.posted = score_by_group(g, m.on_ct);
}

// Rounds each group won by the posts' score that the record does not have yet.
std::map<std::string, int> StatsRecorder::pending(const MapRecord& m) const {
  std::map<std::string, int> out{{"a", 0}, {"b", 0}};
  if (!live_ || !live_->posted) return out;
  auto won = m.group_wins();
  for (const char* g : {"a", "b"})
    out[g] = static_cast<int>(std::clamp<std::int64_t>((*live_->posted)[g] - won[g], -1000, 1000));
  return out;
}

// A round's end: by its winning side (the script, an "over" post) or its winning group (the
// score); the other is taken from the round's players, else from the sides the groups had.
void StatsRecorder::decide(MapRecord& m, RoundRecord& r, int side, std::string group) {
  for (const auto& [sid, rp] : r.players) {
    auto info = m.players.find(sid);
    if (!rp.side || info == m.players.end() || info->second.group.empty()) continue;
    const std::string& mine = info->second.group;
    if (group.empty()) group = rp.side == side ? mine : other_group(mine);
    if (!side) side = mine == group ? rp.side : kSideT + kSideCt - rp.side;
    break;
  }
  const std::string& on_ct = live_->on_ct_before;
  if (group.empty()) group = side == kSideCt ? on_ct : other_group(on_ct);
  if (!side && r.started()) side = group == on_ct ? kSideCt : kSideT;
  r.winner = side;
  r.won = group;
  changed_ = true;
}

// The group the score gives a round that ended: the one with a round not yet recorded.
bool StatsRecorder::decide_from_score(MapRecord& m, RoundRecord& r,
                                      std::map<std::string, int>& pending) {
  std::string g = pending["a"] >= pending["b"] ? "a" : "b";
  if (pending[g] <= 0) return false;  // nobody won it
  --pending[g];
  decide(m, r, 0, g);
  return true;
}

// The rounds up to `upto` that the posts count as played and the record lacks: those recorded
// without a winner are decided by the score, the round in play closed (`close_last` false:
// only when it is before `upto`), every later one is a round whose details are unknown.
// `reserve_side`: the side whose latest point is the next round's.
void StatsRecorder::catch_up(MapRecord& m, int upto, int reserve_side, bool close_last) {
  auto pend = pending(m);
  if (reserve_side) --pend[reserve_side == kSideCt ? m.on_ct : other_group(m.on_ct)];
  for (auto& r : m.rounds)
    if (r.n <= upto && !r.decided()) decide_from_score(m, r, pend);
  if (RoundRecord* r = current_round(); r && (r->n < upto || (close_last && r->n == upto)))
    close_round(*r);
  for (int n = m.rounds.empty() ? 1 : m.rounds.back().n + 1; n <= upto; ++n) {
    RoundRecord unknown;
    unknown.n = n;
    unknown.live = false;
    std::string g = pend["a"] >= pend["b"] ? "a" : "b";
    if (pend[g] <= 0) continue;  // a round nobody won leaves nothing
    --pend[g];
    unknown.won = g;
    m.rounds.push_back(std::move(unknown));
    changed_ = true;
  }
}

// Rounds and figures from the posts alone: the round in play is the count of rounds played
// plus one until the post says it is over. It ends at that post, or when the count goes past
// it, with the winner the post names or the team whose score went up. Each player's kills,
// assists and deaths in a round are what his match figures grew by since it began.
void StatsRecorder::follow_posts(const GsiGame& g) {
  MapRecord* m = live_map();
  Live& L = *live_;
  bool over = g.round_phase == "over";
  int n = static_cast<int>(std::clamp<std::int64_t>(g.round, 0, 1000)) + (over ? 0 : 1);
  if (n < 1) return;
  RoundRecord* r = current_round();
  // A freeze time has nothing of its own yet: what its post shows new happened in the round
  // before (a death the posts had not shown by then).
  if (r && r->n < n && g.round_phase == "freezetime") count_posted_players(*r, g, true);
  if (r && r->n > n) {
    // A late "over" post of a round already behind: it tells that round's winner, and the
    // round in play goes on.
    if (over)
      for (auto& done : m->rounds)
        if (done.n == n && !done.decided()) decide_posted(*m, done, g);
    return;
  }
  catch_up(*m, n - 1, over ? side_of(g.round_win_team) : 0);
  r = current_round();
  if (r && r->n != n) {
    close_round(*r);
    r = nullptr;
  }
  if (!r) {
    if (!m->rounds.empty() && m->rounds.back().n >= n) return;  // that round was closed already
    RoundRecord fresh;
    fresh.n = n;
    m->rounds.push_back(std::move(fresh));
    L.new_round();
    L.round_start = L.last_counts;
    r = &m->rounds.back();
  }
  if (!r->t0 && (over || g.round_phase == "live")) {
    r->t0 = 0;  // no game time in the posts
    for (auto& [sid, rp] : r->players) rp.survived = 1;
  }
  count_posted_players(*r, g, false);
  if (over && !r->decided()) {
    decide_posted(*m, *r, g);
    if (r->decided()) r->end_t = 0;
  }
}

// A round an "over" post ends: won by the side it names, else by the score.
void StatsRecorder::decide_posted(MapRecord& m, RoundRecord& r, const GsiGame& g) {
  if (int side = side_of(g.round_win_team)) {
    decide(m, r, side, "");
  } else {
    auto pend = pending(m);
    decide_from_score(m, r, pend);
  }
}

// `round_before`: the post is the next round's freeze time, and what it adds belongs to `r`,
// the round before; only those already in it count, with the side they had.
void StatsRecorder::count_posted_players(RoundRecord& r, const GsiGame& g, bool round_before) {
  Live& L = *live_;
  for (const auto& [sid, p] : g.players) {
    int side = side_of(p.team);
    if (!side || !p.kills || !p.assists || !p.deaths) continue;
    if (round_before && !r.players.count(sid)) continue;
    if (!round_before) see_player(sid, side, p.name);
    Live::Counts now{*p.kills, *p.assists, *p.deaths};
    auto start = L.round_start.find(sid);
    if (start == L.round_start.end()) {
      // First seen in this round: the kills of his round so far are his, and so is his death
      // when he is down.
      bool down = r.started() && p.health && *p.health <= 0;
      start = L.round_start
                  .emplace(sid, Live::Counts{now.k - p.round_kills.value_or(0), now.a,
                                             now.d - (down ? 1 : 0)})
                  .first;
    }
    L.last_counts[sid] = now;
    RoundPlayer& rp = player(r, sid);
    if (!round_before) rp.side = side;
    auto grew = [](std::int64_t to, std::int64_t from, std::int64_t most) {
      return static_cast<int>(std::clamp<std::int64_t>(to - from, 0, most));
    };
    rp.k = grew(now.k, start->second.k, 10);
    rp.a = grew(now.a, start->second.a, 10);
    rp.d = grew(now.d, start->second.d, 1);
    if (!round_before)
      rp.hsk = std::min(
          rp.k, static_cast<int>(std::clamp<std::int64_t>(p.round_killhs.value_or(0), 0, 10)));
    // He survived the round unless the posts show him die in it.
    if (r.started()) rp.survived = rp.d == 0 ? 1 : 0;
  }
}

void StatsRecorder::on_mirv(std::string_view name, const Json& values) {
  if (!values.is_array()) return;
  if (name == "statssnap") {
    if (!values.empty() && values[0].is_object()) snapshot(values[0]);
  } else if (name == "statsev") {
    for (const Json& e : values) {
      if (!e.is_array() || e.size() < 3 || !e[0].is_string() || !e[2].is_number()) continue;
      double t = e[2].get<double>();
      if (!(t >= 0 && t <= serverkit::kLargestNumber)) continue;
      Json data = e[1].is_string() ? Json::parse(e[1].get<std::string>(), nullptr, false) : e[1];
      if (!data.is_object()) data = Json::object();
      event(e[0].get<std::string>(), data, t);
    }
    store_if_changed();
  }
}

void StatsRecorder::on_reader(const Json& msg) {
  if (!msg.is_object()) return;
  if (msg.contains("tk")) {
    reader_tick(msg);
  } else if (msg.contains("roster") && msg["roster"].is_array() && live_) {
    for (const Json& p : msg["roster"]) {
      std::string sid = text_field(p, "sid");
      int slot = int_field(p, "i");
      if (sid.empty() || slot <= 0) continue;
      live_->slot_sid[slot] = sid;
      see_player(sid, int_field(p, "t"), text_field(p, "n"));
    }
  }
}

// The script's messages take over from the posts: the round the posts made is begun again,
// unless they decided it already, which leaves it theirs and begins the next.
RoundRecord* StatsRecorder::take_over(RoundRecord* r) {
  MapRecord* m = live_map();
  if (!m || m->events) return r;
  m->events = true;
  live_->new_round();
  if (r->decided()) {
    close_round(*r);
    return ensure_round();
  }
  int n = r->n;
  *r = RoundRecord{};
  r->n = n;
  return r;
}

void StatsRecorder::snapshot(const Json& snap) {
  auto t = number_field(snap, "t");
  if (!t || *t < 0 || !snap.contains("p") || !snap["p"].is_array()) return;
  RoundRecord* r = ensure_round();
  if (r) r = take_over(r);
  if (!r) return;
  live_->now = std::max(live_->now, *t);
  for (const Json& p : snap["p"]) {
    std::string sid = text_field(p, "sid");
    int slot = int_field(p, "i");
    if (sid.empty()) continue;
    if (slot > 0) live_->slot_sid[slot] = sid;
    see_player(sid, int_field(p, "t"), text_field(p, "n"));
    if (auto pos = pos_of(p.value("pos", Json()))) {
      live_->pos[sid] = *pos;
      offer_position(sid, *t, *pos, int_field(p, "hp") > 0);
    }
  }
}

void StatsRecorder::offer_position(const std::string& sid, double t, const std::vector<int>& pos,
                                   bool alive) {
  RoundRecord* r = current_round();
  if (!r || !r->started() || r->end_t || !alive) return;
  auto a = live_->alive.find(sid);
  if (a != live_->alive.end() && !a->second) return;
  if (!r->players.count(sid)) return;
  double rel = t - *r->t0;
  if (rel < 0) return;
  RoundPlayer& rp = r->players[sid];
  rp.alive_s = std::max(rp.alive_s, rel);
  int slot = static_cast<int>(std::floor(rel / kSampleEvery));
  auto s = live_->sample_slot.find(sid);
  if (s == live_->sample_slot.end() || slot > s->second) {
    auto& v = r->pos[sid];
    v.insert(v.end(), {tenths(rel), pos[0], pos[1], pos[2]});
    live_->sample_slot[sid] = slot;
  }
  auto from = live_->walked_from.find(sid);
  if (from != live_->walked_from.end()) {
    double step = std::hypot(double(pos[0] - from->second[0]), double(pos[1] - from->second[1]));
    if (step < kMaxStep) rp.dist += step;
  }
  live_->walked_from[sid] = pos;
}

// What a handler of an event inside a round works with: the event, the round it falls in and
// what is followed live.
struct StatsRecorder::RoundEvent {
  const std::string& name;
  const Json& data;
  double t;
  RoundRecord* r;
  Live& L;

  // The player's side in this round, else the last side he was seen on.
  int side(const std::string& sid) const {
    auto it = r->players.find(sid);
    if (it != r->players.end() && it->second.side) return it->second.side;
    auto s = L.side.find(sid);
    return s == L.side.end() ? 0 : s->second;
  }
  bool enemies(const std::string& a, const std::string& b) const {
    return !a.empty() && !b.empty() && a != b && side(a) && side(b) && side(a) != side(b);
  }
  // Tenths of a second since the round started.
  int rel() const { return r->t0 ? tenths(t - *r->t0) : 0; }
};

void StatsRecorder::event(const std::string& name, const Json& data, double t) {
  // Events that end the map or the round are taken before a round would be opened for them.
  static const std::unordered_map<std::string_view, void (StatsRecorder::*)()> outside_round = {
      {"cs_win_panel_match", &StatsRecorder::on_match_end},
      {"cs_pre_restart", &StatsRecorder::on_pre_restart},
      {"round_officially_ended", &StatsRecorder::on_round_officially_ended},
  };
  static const std::unordered_map<std::string_view, void (StatsRecorder::*)(const RoundEvent&)>
      in_round = {
          {"round_freeze_end", &StatsRecorder::on_freeze_end},
          {"round_end", &StatsRecorder::on_round_end},
          {"player_death", &StatsRecorder::on_player_death},
          {"player_hurt", &StatsRecorder::on_player_hurt},
          {"weapon_fire", &StatsRecorder::on_weapon_fire},
          {"grenade_thrown", &StatsRecorder::on_grenade_thrown},
          {"flashbang_detonate", &StatsRecorder::on_grenade_detonate},
          {"hegrenade_detonate", &StatsRecorder::on_grenade_detonate},
          {"smokegrenade_detonate", &StatsRecorder::on_grenade_detonate},
          {"inferno_startburn", &StatsRecorder::on_grenade_detonate},
          {"player_blind", &StatsRecorder::on_player_blind},
      };
  if (auto h = outside_round.find(name); h != outside_round.end()) {
    (this->*h->second)();
    return;
  }
  // Any other event, a known one or not, belongs to a round and moves the clock.
  RoundRecord* r = ensure_round();
  if (r) r = take_over(r);
  if (!r) return;
  Live& L = *live_;
  L.now = std::max(L.now, t);
  if (auto h = in_round.find(name); h != in_round.end()) {
    RoundEvent e{name, data, t, r, L};
    (this->*h->second)(e);
  }
}

void StatsRecorder::on_match_end() { end_map("final"); }

void StatsRecorder::on_pre_restart() {
  MapRecord* m = live_map();
  if (!m) return;
  bool decided = std::any_of(m->rounds.begin(), m->rounds.end(),
                             [](const RoundRecord& r) { return r.decided(); });
  if (decided) {
    end_map("unfinished");
  } else {
    m->rounds.clear();
    m->players.clear();
  }
}

void StatsRecorder::on_round_officially_ended() {
  if (RoundRecord* r = current_round(); r && r->started()) close_round(*r);
}

void StatsRecorder::on_freeze_end(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  double t = e.t;
  if (r->decided()) {  // the round before never got its official end
    close_round(*r);
    r = ensure_round();
    if (!r) return;
  }
  if (r->t0) return;
  r->t0 = t;
  for (auto& [sid, rp] : r->players) {
    L.alive[sid] = true;
    L.hp[sid] = 100;
    rp.survived = 1;
  }
}

void StatsRecorder::on_round_end(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  double t = e.t;
  if (r->end_t) return;
  // The posts' score may have told the winner already.
  int winner = int_field(data, "winner");
  if (!r->decided() && (winner == kSideT || winner == kSideCt)) decide(*live_map(), *r, winner, "");
  r->end_t = t;
  for (auto& [sid, rp] : r->players) {
    bool up = L.alive.count(sid) ? L.alive[sid] : r->started();
    rp.survived = up ? 1 : 0;
    if (up && r->t0) rp.alive_s = std::max(0.0, t - *r->t0);
    if (rp.clutch && rp.side == r->winner) rp.clutch_won = 1;
  }
  if (final_pending_since_) end_map("final");
}

void StatsRecorder::on_player_death(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  double t = e.t;
  std::string victim = L.sid(data.value("userid", Json())),
              killer = L.sid(data.value("attacker", Json())),
              assister = L.sid(data.value("assister", Json()));
  if (victim.empty()) return;
  RoundPlayer& v = player(*r, victim);
  if (L.alive.count(victim) && !L.alive[victim]) return;  // already counted
  bool hs = data.value("headshot", false);
  v.d += 1;
  v.survived = 0;
  L.alive[victim] = false;
  if (r->t0) v.alive_s = std::max(0.0, t - *r->t0);
  bool enemy_kill = e.enemies(killer, victim);
  if (enemy_kill) {
    RoundPlayer& k = player(*r, killer);
    k.k += 1;
    if (hs) k.hsk += 1;
    if (!L.first_kill && !r->end_t) {
      L.first_kill = true;
      k.ek = 1;
      v.ed = 1;
    }
    double best = std::numeric_limits<double>::infinity();
    for (auto& d : L.deaths) {
      if (d.traded || d.killer != victim || e.side(d.victim) != e.side(killer) ||
          t - d.t > kTradeWindow)
        continue;
      d.traded = true;
      player(*r, d.victim).traded = 1;
      best = std::min(best, t - d.t);
    }
    if (std::isfinite(best)) {
      k.tr += 1;
      k.trade_s += best;
    }
    std::set<std::string> credited;
    for (const auto& b : L.blinds[victim])
      if (b.until >= t && e.side(b.flasher) == e.side(killer) && credited.insert(b.flasher).second)
        player(*r, b.flasher).fa += 1;
  }
  if (e.enemies(assister, victim) && assister != killer) player(*r, assister).a += 1;
  for (const auto& item : L.inventory[victim]) v.waste += utility_price(item);
  L.deaths.push_back({t, victim, enemy_kill ? killer : "", false});
  if (r->t0) {
    HeatKill hk;
    hk.killer = killer == victim ? "" : killer;
    hk.victim = victim;
    hk.t = e.rel();
    if (!hk.killer.empty() && L.pos.count(hk.killer)) hk.killer_pos = L.pos[hk.killer];
    if (L.pos.count(victim)) hk.victim_pos = L.pos[victim];
    hk.weapon = text_field(data, "weapon");
    hk.hs = hs;
    r->kills.push_back(std::move(hk));
  }
  // The team's last player alive, and his clutch when an enemy still lives.
  if (!r->end_t && r->started()) {
    for (int s : {kSideT, kSideCt}) {
      std::string last;
      int up = 0, enemies_up = 0;
      for (const auto& [sid, rp] : r->players) {
        bool a = L.alive.count(sid) ? L.alive[sid] : true;
        if (!a) continue;
        if (rp.side == s)
          ++up, last = sid;
        else if (rp.side)
          ++enemies_up;
      }
      if (up == 1 && L.last_marked.insert(last).second) {
        RoundPlayer& lp = r->players[last];
        lp.last_alive = 1;
        if (enemies_up > 0) lp.clutch = 1;
      }
    }
  }
}

void StatsRecorder::on_player_hurt(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  double t = e.t;
  std::string victim = L.sid(data.value("userid", Json())),
              attacker = L.sid(data.value("attacker", Json()));
  if (victim.empty()) return;
  int before = L.hp.count(victim) ? L.hp[victim] : 100;
  int dealt = std::max(0, std::min(int_field(data, "dmg_health"), before));
  L.hp[victim] = int_field(data, "health", before - dealt);
  if (!e.enemies(attacker, victim)) return;
  RoundPlayer& a = player(*r, attacker);
  std::string weapon = text_field(data, "weapon");
  a.dmg += dealt;
  if (is_utility_damage(weapon)) a.udmg += dealt;
  if (is_gun(weapon)) {
    auto& b = L.bursts[attacker];
    if (!b.hit && t - b.start <= kFirstShotWindow + 1e-6) {
      b.hit = true;
      a.burst_hits += 1;
    }
    auto key = std::pair{attacker, victim};
    auto seen = L.seen_at.find(key);
    if (seen != L.seen_at.end() && L.reacted.insert(key).second) {
      a.react_ms += static_cast<int>(std::lround(std::max(0.0, t - seen->second) * 1000));
      a.react_n += 1;
    }
  }
}

void StatsRecorder::on_weapon_fire(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  double t = e.t;
  std::string shooter = L.sid(data.value("userid", Json()));
  if (shooter.empty() || !is_gun(text_field(data, "weapon"))) return;
  auto& b = L.bursts[shooter];
  if (t - b.last > kBurstGap) {
    b.start = t;
    b.hit = false;
    player(*r, shooter).bursts += 1;
  }
  b.last = t;
}

void StatsRecorder::on_grenade_thrown(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  std::string thrower = L.sid(data.value("userid", Json()));
  std::string kind = nade_kind(text_field(data, "weapon"));
  if (thrower.empty() || kind.empty()) return;
  RoundPlayer& p = player(*r, thrower);
  (kind == "smoke" ? p.smk : kind == "flash" ? p.fl : kind == "he" ? p.he : p.mol) += 1;
  if (r->t0) {
    HeatNade n{thrower, kind, e.rel(), {}};
    if (L.pos.count(thrower)) n.path = L.pos[thrower];
    r->nades.push_back(std::move(n));
    L.open_nades.push_back({r->nades.size() - 1, thrower, kind});
  }
}

void StatsRecorder::on_grenade_detonate(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  const std::string& name = e.name;
  std::string kind = name == "flashbang_detonate"      ? "flash"
                     : name == "hegrenade_detonate"    ? "he"
                     : name == "smokegrenade_detonate" ? "smoke"
                                                       : "molly";
  int entity = int_field(data, "entityid", -1);
  std::string thrower = L.sid(data.value("userid", Json()));
  auto track = L.grenades.find(entity);
  if (thrower.empty() && track != L.grenades.end() && L.slot_sid.count(track->second.by))
    thrower = L.slot_sid[track->second.by];
  auto open = L.open_nades.end();
  for (auto it = L.open_nades.begin(); it != L.open_nades.end(); ++it)
    if (it->kind == kind && (thrower.empty() || it->thrower == thrower)) {
      open = it;
      break;
    }
  if (open == L.open_nades.end()) return;
  HeatNade& n = r->nades[open->index];
  if (track != L.grenades.end())
    n.path.insert(n.path.end(), track->second.points.begin(), track->second.points.end());
  auto x = number_field(data, "x"), y = number_field(data, "y"), z = number_field(data, "z");
  if (x && y && z)
    n.path.insert(n.path.end(),
                  {static_cast<int>(std::lround(*x)), static_cast<int>(std::lround(*y)),
                   static_cast<int>(std::lround(*z))});
  L.open_nades.erase(open);
}

void StatsRecorder::on_player_blind(const RoundEvent& e) {
  Live& L = e.L;
  const Json& data = e.data;
  double t = e.t;
  std::string victim = L.sid(data.value("userid", Json())),
              flasher = L.sid(data.value("attacker", Json()));
  if (!e.enemies(flasher, victim)) return;
  double duration = number_field(data, "blind_duration").value_or(0);
  L.blinds[victim].push_back({flasher, t + duration});
  L.pending_blinds.push_back({victim, flasher, t});
}

void StatsRecorder::reader_tick(const Json& tick) {
  MapRecord* m = live_map();
  auto tk = number_field(tick, "tk");
  if (!m || !tk || *tk < 0) return;
  RoundRecord* r = ensure_round();
  if (!r) return;
  m->dll = true;
  Live& L = *live_;
  double t = *tk * kTickSeconds;
  std::map<int, const Json*> by_slot;
  if (tick.contains("p") && tick["p"].is_array())
    for (const Json& p : tick["p"]) by_slot[int_field(p, "i")] = &p;
  for (const auto& [slot, pj] : by_slot) {
    const Json& p = *pj;
    auto known = L.slot_sid.find(slot);
    if (known == L.slot_sid.end()) continue;
    const std::string& sid = known->second;
    see_player(sid, int_field(p, "t"), "");
    if (!r->players.count(sid)) continue;
    RoundPlayer& rp = r->players[sid];
    bool up = int_field(p, "al") == 1;
    // Money only goes down by buying.
    int money = int_field(p, "m", -1);
    bool bought = false;
    if (money >= 0) {
      auto prev = L.money.find(sid);
      if (prev != L.money.end() && money < prev->second) {
        rp.spent += prev->second - money;
        bought = true;
      }
      L.money[sid] = money;
    }
    if (auto fl = number_field(p, "fl")) {
      auto& h = L.flash[sid];
      h.emplace_back(t, *fl);
      while (!h.empty() && h.front().first < t - 3) h.pop_front();
    }
    // Who sees him: one bit per slot of the players that spot him.
    std::set<std::string> viewers;
    if (p.contains("sp") && p["sp"].is_array() && p["sp"].size() == 2 && p["sp"][0].is_number() &&
        p["sp"][1].is_number()) {
      std::uint64_t mask =
          p["sp"][0].get<std::uint64_t>() | (p["sp"][1].get<std::uint64_t>() << 32);
      for (int bit = 0; bit < 64; ++bit) {
        if (!(mask >> bit & 1)) continue;
        auto v = L.slot_sid.find(bit + 1);
        if (v != L.slot_sid.end()) viewers.insert(v->second);
      }
    }
    for (auto it = L.seen_at.begin(); it != L.seen_at.end();) {
      if (it->first.second == sid && !viewers.count(it->first.first)) {
        L.reacted.erase(it->first);
        it = L.seen_at.erase(it);
      } else {
        ++it;
      }
    }
    if (up && r->started() && !r->end_t)
      for (const auto& v : viewers) {
        bool viewer_up = L.alive.count(v) ? L.alive[v] : true;
        if (viewer_up && r->players.count(v) && r->players[v].side != rp.side)
          L.seen_at.emplace(std::pair{v, sid}, t);
      }
    // Weapons handed to a team mate: one loses a gun, a mate gains it without paying.
    if (up && p.contains("inv") && p["inv"].is_array()) {
      std::vector<std::string> inv;
      for (const Json& w : p["inv"])
        if (w.is_string()) inv.push_back(w.get<std::string>());
      auto had = L.inventory.find(sid);
      if (had != L.inventory.end()) {
        std::multiset<std::string> before, after;
        for (const auto& w : had->second)
          if (is_gun(w)) before.insert(w);
        for (const auto& w : inv)
          if (is_gun(w)) after.insert(w);
        for (const auto& w : before)
          if (after.count(w) < before.count(w) &&
              std::none_of(L.losses.begin(), L.losses.end(), [&](const auto& l) {
                return l.sid == sid && l.weapon == w && l.t == t;
              }))
            L.losses.push_back({sid, w, t});
        for (const auto& w : after) {
          if (before.count(w) >= after.count(w) || bought) continue;
          auto loss = std::find_if(L.losses.begin(), L.losses.end(), [&](const auto& l) {
            return l.weapon == w && l.sid != sid && t - l.t <= kDropWindow &&
                   r->players.count(l.sid) && r->players[l.sid].side == rp.side;
          });
          if (loss != L.losses.end()) {
            r->players[loss->sid].drops += 1;
            L.losses.erase(loss);
          }
        }
      }
      L.inventory[sid] = std::move(inv);
    }
    if (auto pos = pos_of(p.value("pos", Json()))) {
      L.pos[sid] = *pos;
      offer_position(sid, t, *pos, up);
    }
  }
  L.losses.erase(std::remove_if(L.losses.begin(), L.losses.end(),
                                [&](const auto& l) { return t - l.t > kDropWindow; }),
                 L.losses.end());
  // Grenades in flight, for the paths drawn on the heat map.
  if (tick.contains("nd") && tick["nd"].is_array())
    for (const Json& g : tick["nd"]) {
      auto pos = pos_of(g.value("pos", Json()));
      if (!pos) continue;
      auto& track = L.grenades[int_field(g, "i", -1)];
      track.by = int_field(g, "by");
      if (track.points.size() < kMaxFlightPoints * 3)
        track.points.insert(track.points.end(), pos->begin(), pos->end());
    }
  // Flashes are judged once the reader has had time to show their victims blinded.
  for (auto it = L.pending_blinds.begin(); it != L.pending_blinds.end();) {
    if (t < it->t + 0.3) {
      ++it;
      continue;
    }
    double fl = L.flash_at(it->victim, it->t);
    if (fl > 0) {
      RoundPlayer& f = player(*r, it->flasher);
      f.blinded += 1;
      f.blind_s += fl;
    }
    it = L.pending_blinds.erase(it);
  }
}

std::string StatsRecorder::heat(const MapRecord& m, int from) {
  auto& cache = heat_cache_[m.id];
  std::vector<std::string> live_texts;
  live_texts.reserve(m.rounds.size());
  std::vector<const std::string*> parts;
  for (const auto& r : m.rounds) {
    if (r.n < from) continue;
    if (r.live) {
      live_texts.push_back(heat_round_json(r));
      parts.push_back(&live_texts.back());
      continue;
    }
    auto it = cache.find(r.n);
    if (it == cache.end()) it = cache.emplace(r.n, heat_round_json(r)).first;
    parts.push_back(&it->second);
  }
  return heat_reply(parts);
}

}  // namespace tavrel
