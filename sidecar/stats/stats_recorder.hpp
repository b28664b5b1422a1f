// The statistics recorder: follows the game through the three channels the sidecar
// receives (game-state posts, the mirv script's statistics events and snapshots, the memory
// reader's ticks and roster) and records each map round by round; without the script (a
// player's own game) from the posts alone. A map is stored as its rounds end; it ends when the
// game says the match is over (final: never changed again) or when the game leaves it before
// that, for the menu, another map or a new match (unfinished). A map left live by a sidecar
// that stopped is taken up again when the game's first post after the start continues it.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/gsi_post.hpp"
#include "base/result.hpp"
#include "platform/set_aside.hpp"
#include "stats/stats_model.hpp"

namespace tavrel {

// What the application's own data tells of the match being played: its identity, the two
// teams and the players it knows. Keys of `teams` are the teams' ids.
struct StatsDirectory {
  Json match_id = nullptr;
  Json match = nullptr;
  std::vector<StatsTeamInfo> teams;
  struct Player {
    std::string nick, avatar, team;  // team: a key of `teams`, or empty
  };
  std::map<std::string, Player> players;  // by SteamID
};

class StatsRecorder {
 public:
  using Clock = std::function<std::int64_t()>;  // wall time, ms since the epoch
  using DirectorySource = std::function<std::optional<StatsDirectory>()>;

  // `store_dir` keeps one file per map; empty keeps them in memory only.
  StatsRecorder(std::filesystem::path store_dir, Clock clock, DirectorySource directory = nullptr);
  ~StatsRecorder();

  // Reads the stored maps. A file that cannot be read is set aside as <name>.broken and
  // named in the error; every other map is loaded all the same. A map stored while live is
  // shown as unfinished until the first post tells whether it goes on.
  mokrel::Status load();

  void on_gsi(const GsiGame& game);
  // A message of the mirv script: "statsev" or "statssnap" (others are ignored).
  void on_mirv(std::string_view event_name, const Json& values);
  // A message of the memory reader: a tick ("tk") or the roster.
  void on_reader(const Json& message);

  // Oldest first.
  const std::vector<MapRecord>& maps() const { return maps_; }
  const MapRecord* find(std::string_view id) const;
  // The stored maps `load` could not read and renamed aside.
  const std::vector<mokrel::platform::KeptAside>& kept_aside() const { return kept_aside_; }
  // The heat reply for the rounds numbered `from` and later.
  std::string heat(const MapRecord& m, int from);
  // Writes again every map whose last write failed (the disk full); each later write of a map
  // does so too. The maps still not stored keep their error (`MapRecord::store_error`).
  void store_again();
  std::vector<const MapRecord*> not_stored() const;
  // The file a map is stored in; empty without a store folder.
  std::filesystem::path file_of(const MapRecord& m) const;

  struct Live;  // what is followed while a map is recorded

 private:
  MapRecord* live_map();
  // `from_post`: the map begins at a post, with the rounds its count says were played.
  MapRecord* ensure_map(bool from_post = false);
  RoundRecord* current_round();
  RoundRecord* ensure_round();
  RoundPlayer& player(RoundRecord& r, const std::string& sid);
  void see_player(const std::string& sid, int side, const std::string& nick);
  void apply_directory(MapRecord& m, bool read_now);
  void tie_series(MapRecord& m);
  void take_totals(MapRecord& m, const GsiGame& g);
  bool follows(const GsiGame& g);
  void close_round(RoundRecord& r);
  void follow_posts(const GsiGame& g);
  void count_posted_players(RoundRecord& r, const GsiGame& g, bool round_before);
  void follow_score(MapRecord& m, const GsiGame& g);
  std::map<std::string, int> pending(const MapRecord& m) const;
  void decide(MapRecord& m, RoundRecord& r, int side, std::string group);
  void decide_posted(MapRecord& m, RoundRecord& r, const GsiGame& g);
  bool decide_from_score(MapRecord& m, RoundRecord& r, std::map<std::string, int>& pending);
  void catch_up(MapRecord& m, int upto, int reserve_side, bool close_last = true);
  bool stale(const GsiGame& g);
  RoundRecord* take_over(RoundRecord* r);
  void drop_undecided(MapRecord& m, bool begun_too);
  void end_map(const std::string& status);
  void resume_or_close(const GsiGame& g);
  bool continues(const MapRecord& m, const GsiGame& g) const;
  void resume(MapRecord& m);
  bool store(MapRecord& m);
  void store_if_changed();
  // A statistics event of the mirv script, handed to its handler by name.
  void event(const std::string& name, const Json& data, double t);
  struct RoundEvent;  // an event inside a round, as its handler sees it
  void on_match_end();
  void on_pre_restart();
  void on_round_officially_ended();
  void on_freeze_end(const RoundEvent& e);
  void on_round_end(const RoundEvent& e);
  void on_player_death(const RoundEvent& e);
  void on_player_hurt(const RoundEvent& e);
  void on_weapon_fire(const RoundEvent& e);
  void on_grenade_thrown(const RoundEvent& e);
  void on_grenade_detonate(const RoundEvent& e);
  void on_player_blind(const RoundEvent& e);
  void snapshot(const Json& snap);
  void reader_tick(const Json& tick);
  void offer_position(const std::string& sid, double t, const std::vector<int>& pos, bool alive);

  std::filesystem::path store_dir_;
  Clock clock_;
  DirectorySource directory_;
  std::optional<StatsDirectory> directory_cache_;
  std::optional<std::int64_t> directory_read_ms_;
  std::vector<MapRecord> maps_;
  std::map<std::string, std::map<int, std::string>> heat_cache_;  // closed rounds, by map id
  GsiGame gsi_;
  bool gsi_seen_ = false;
  // The game whose posts are followed (its client and map) and when it last posted; a stream
  // of another client or map kept apart, with the bodies it sent since the followed one's last.
  struct Stream {
    std::string provider, map;
    bool operator==(const Stream&) const = default;
  };
  std::optional<Stream> followed_, apart_;
  std::int64_t followed_ms_ = 0;
  // The posts said the match is over while the last round's end had not come yet.
  std::optional<std::int64_t> final_pending_since_;
  std::unique_ptr<Live> live_;
  std::vector<std::string> resumable_;  // maps stored while live, until the first post
  std::vector<mokrel::platform::KeptAside> kept_aside_;
  bool changed_ = false;  // the live map has rounds decided since it was stored
};

}  // namespace tavrel
