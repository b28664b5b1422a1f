// The statistics recorder's record keeping: the maps and their rounds as they begin, are
// decided and end, what is stored and read back, and the heat reply.
#include "stats/stats_recorder.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "platform/set_aside.hpp"
#include "platform/stored_file.hpp"
#include "stats/stats_figures.hpp"
#include "stats/stats_recording.hpp"

namespace tavrel {

namespace fs = std::filesystem;
using namespace recording;

namespace {

// A stored map of a long match stays far below this; a larger file is not one of ours.
constexpr uint64_t kMapFileCap = uint64_t{64} << 20;
constexpr std::int64_t kDirectoryEveryMs = 5000;
// A map left live by a sidecar that stopped goes on only when the game's first post comes
// within this time of its last stored round: long enough for a restart during a pause, too
// short for another evening's game.
constexpr std::int64_t kResumeWithinMs = 30 * 60 * 1000;
// The maps of one session: a map begun within this time of the end of the one before may be
// the next map of its series.
constexpr std::int64_t kSeriesGapMs = 2 * 60 * 60 * 1000;

const char* const kTeamColors[] = {"#5d79ae", "#de9b35"};

GroupScore as_group_score(const std::map<std::string, int>& wins) {
  return {{"a", wins.count("a") ? wins.at("a") : 0}, {"b", wins.count("b") ? wins.at("b") : 0}};
}

std::string id_part(std::string_view map) {
  std::string out;
  for (char c : map) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  return out.empty() ? "map" : out;
}

}  // namespace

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
    // A folder, FIFO or device named *.json is no map: set aside without being read.
    auto j = mokrel::platform::read_stored_json(f, kMapFileCap);
    auto m = j ? map_from_json(*j) : std::nullopt;
    if (!m || find(m->id)) {
      auto aside = mokrel::platform::set_aside(f);
      if (aside) kept_aside_.push_back({f, *aside});
      if (!problems.empty()) problems += "; ";
      problems += "read " + f.string() + ": not a stored map" +
                  (aside ? ", kept as " + aside->string() : "");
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
  // Keys of this map's own: a series of other players is another pair of teams.
  for (int i = 0; i < 2; ++i)
    m.teams.push_back(
        {m.id + (i == 0 ? ":a" : ":b"), i == 0 ? "Team A" : "Team B", "", kTeamColors[i], ""});
  auto old = std::move(live_);
  live_ = std::make_unique<Live>();
  if (old) {  // names and slots carry over from a map that ended while the game went on
    live_->slot_sid = std::move(old->slot_sid);
    live_->side = std::move(old->side);
  }
  live_->map_id = m.id;
  live_->provider = gsi_.provider_id;
  live_->gsi_round = gsi_.round;
  maps_.push_back(std::move(m));
  MapRecord& made = maps_.back();
  apply_directory(made, true);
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
// It is read again at most every few seconds while a map is recorded. Without a match, the
// teams are tied to those of the maps before in the session.
void StatsRecorder::apply_directory(MapRecord& m, bool read_now) {
  if (!m.live) return;
  std::int64_t now = clock_();
  if (directory_ &&
      (read_now || !directory_read_ms_ || now - *directory_read_ms_ >= kDirectoryEveryMs)) {
    directory_read_ms_ = now;
    directory_cache_ = directory_();
  }
  const auto& dir = directory_cache_;
  if (dir) {
    for (auto& [sid, p] : m.players) {
      auto it = dir->players.find(sid);
      p.registered = it != dir->players.end();
      if (p.registered) {
        p.nick = it->second.nick;
        p.avatar = it->second.avatar;
      }
    }
  }
  if (!dir || dir->teams.size() != 2) {
    tie_series(m);
    return;
  }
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

// The same players are the same team on every map of a session: a group most of whose players
// played for one team of the latest map before it (of the session, without a match) is that
// team again, and the other group the other one. A map the game opens a series with (no map of
// it won yet) follows no final map.
void StatsRecorder::tie_series(MapRecord& m) {
  if (!live_ || live_->map_id != m.id) return;
  bool opens_series = gsi_.series_to_win.value_or(0) > 0 && gsi_.series_ct.value_or(0) == 0 &&
                      gsi_.series_t.value_or(0) == 0;
  // Tied again as more players are seen: the first few of a post are no majority of a roster.
  std::map<std::string, int> roster;  // group -> players
  std::size_t seen = 0;
  for (const auto& [sid, p] : m.players)
    if (!p.group.empty()) ++roster[p.group], ++seen;
  if (seen > live_->series_tied_on) {
    for (auto it = maps_.rbegin(); it != maps_.rend(); ++it) {
      const MapRecord& before = *it;
      if (&before == &m || before.live || !before.match_id.is_null() || before.teams.size() != 2)
        continue;
      std::int64_t ended = before.ended_ms ? before.ended_ms : before.stored_ms;
      if (m.started_ms - ended > kSeriesGapMs) break;
      if (opens_series && before.status == "final") break;
      std::map<std::string, std::map<std::string, int>> votes;  // group -> team -> players
      bool met = false;
      for (const auto& [sid, p] : m.players) {
        auto was = before.players.find(sid);
        if (p.group.empty() || was == before.players.end()) continue;
        ++votes[p.group][was->second.team];
        met = true;
      }
      if (!met) continue;  // none of these players: a map of others in between
      const std::string &first = before.teams[0].key, &second = before.teams[1].key;
      std::optional<bool> a_is_first;
      for (const char* g : {"a", "b"})
        for (const std::string* key : {&first, &second})
          if (!a_is_first && votes[g][*key] * 2 > roster[g])
            a_is_first = (std::string(g) == "a") == (key == &first);
      if (!a_is_first) break;  // the players of the latest map are not these teams
      m.teams = before.teams;
      live_->series_tied_on = seen;
      for (auto& [sid, p] : m.players)
        if (!p.group.empty()) p.team = (p.group == "a") == *a_is_first ? first : second;
      return;
    }
  }
  // Once tied, a player seen later takes his group's team (see_player).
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
    info.team = m->team_of_group(info.group);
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

fs::path StatsRecorder::file_of(const MapRecord& m) const {
  return store_dir_.empty() ? fs::path() : store_dir_ / (m.id + ".json");
}

// Writes the map, and again every map whose write failed before. A failed write keeps its
// reason on the map until a write succeeds; the map is not stamped as stored before that.
bool StatsRecorder::store(MapRecord& m) {
  if (store_dir_.empty()) return true;
  auto write = [&](MapRecord& map) {
    std::error_code ec;
    fs::create_directories(store_dir_, ec);
    auto st = mokrel::platform::write_file_atomic(file_of(map), map_to_text(map), 0600);
    if (!st) {
      if (map.store_error != st.error())
        std::printf("stats: storing map %s failed: %s\n", map.id.c_str(), st.error().c_str());
      map.store_error_code = st.failure().code;
      map.store_error = st.error();
      return false;
    }
    if (!map.store_error.empty()) std::printf("stats: map %s stored\n", map.id.c_str());
    map.store_error_code.clear();
    map.store_error.clear();
    return true;
  };
  std::int64_t before = m.stored_ms;
  m.stored_ms = clock_();
  bool ok = write(m);
  if (!ok) m.stored_ms = before;
  for (auto& other : maps_)
    if (&other != &m && !other.store_error.empty()) write(other);
  return ok;
}

void StatsRecorder::store_again() {
  for (auto& m : maps_)
    if (!m.store_error.empty()) {
      store(m);
      return;  // store writes every other map left unstored too
    }
}

std::vector<const MapRecord*> StatsRecorder::not_stored() const {
  std::vector<const MapRecord*> out;
  for (const auto& m : maps_)
    if (!m.store_error.empty()) out.push_back(&m);
  return out;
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
