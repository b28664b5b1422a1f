// The ao2 engine: picks the player to watch from the memory reader's tick messages.
//
// Each tick scores every living player:
//   raw = base + engage x (1 - d / 1500)   d: the nearest living enemy, when nearer
//       + sight   while he sees an enemy (the enemy's spotted mask holds his bit, or the enemy
//                 stands within 1800 u and 40 degrees of his view)
//       + fight   for 1.5 s after he lost health or fired
// (weights from the model; without one base 0.05, engage 0.35, sight 0.3, fight 0.45).
// avoidSmokes multiplies the raw score of a player within 150 u of a popped smoke by 0.3 unless
// he is fighting; avoidKiller multiplies the killer's by 0.25 for 2 s after the death hold.
// p = raw / the sum over the living players; the dead have p 0.
// The best player takes the camera when nobody is watched, or when the watched player is dead
// (after deathHold seconds), or when he leads the watched player by the pace's margin for the
// pace's confirmation time and the watched player has been held the pace's hold:
//   calm 0.10, 600 ms, 2600 ms; normal 0.06, 300 ms, 1600 ms; fast 0.03, 0 ms, 900 ms.
// sightLock keeps a watched player who sees an enemy; duelLock keeps one in a duel (an enemy
// within 1000 u whom he sees or who sees him, or both fighting) for up to 8 s and never cuts to
// that enemy meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "observers/observer_common.hpp"
#include "observers/observer_model.hpp"

namespace tavrel {

struct Ao2Rules {
  bool sight_lock = true, avoid_smokes = true, duel_lock = true, avoid_killer = true;
  double death_hold_s = 0.9;
  std::string pace = "normal";
  // From the engine's settings record; missing members keep the defaults.
  static Ao2Rules from_json(const mokrel::Json& settings);
};

struct Ao2Player {
  int slot = 0;
  std::string name, steam_id;
  int team = 0;
  bool alive = false;
  double p = 0;
};

class Ao2Observer {
 public:
  void set_model(const ObserverModel& m) { model_ = m; }

  // {"roster":[{"i","sid","t","tv","n"}]}: names and Steam IDs by slot.
  void on_roster(const mokrel::Json& roster);
  // A kill the game reported (Steam IDs), so the killer is known when the victim was watched.
  void on_kill(const std::string& victim_steam_id, const std::string& killer_steam_id);
  // One tick message at `now_ms`; the switch to make, if any.
  std::optional<CameraSwitch> on_tick(const mokrel::Json& tick, const Ao2Rules& rules,
                                      std::int64_t now_ms);
  void commit(const CameraSwitch& s);
  void release();

  // The latest tick's players in slot order (living and dead), with their p.
  const std::vector<Ao2Player>& players() const { return players_; }
  const SwitchLog& log() const { return log_; }
  std::optional<double> latency_ms() const { return latency_ms_; }
  // The watched player's name, empty for none.
  std::string watched_name() const;

  struct Seen;  // a player as one tick shows him

 private:
  struct Track {
    int hp = -1, shots = -1;
    bool alive = false;
    std::int64_t fight_at = INT64_MIN / 2;
    std::int64_t duel_since = 0;
    int duel_with = 0;
  };

  // The steps of a tick, in order.
  void follow_changes(const std::vector<Seen>& seen, const Ao2Rules& rules, std::int64_t now);
  void follow_duels(const std::vector<Seen>& seen, std::int64_t now);
  void weigh(const std::vector<Seen>& seen, const std::vector<Vec3>& smokes, const Ao2Rules& rules,
             std::int64_t now);
  std::optional<CameraSwitch> choose(const std::vector<Seen>& seen, const Ao2Rules& rules,
                                     std::int64_t now);
  // Whether he lost health or fired of late.
  bool fighting(const Seen& s, std::int64_t now);

  std::optional<ObserverModel> model_;
  std::map<int, std::pair<std::string, std::string>> roster_;  // slot -> name, Steam ID
  std::map<std::string, std::string> killer_of_;               // victim -> killer, Steam IDs
  std::map<int, Track> tracks_;
  std::vector<Ao2Player> players_;
  int watched_ = 0;
  std::int64_t watched_since_ = 0;
  std::int64_t watched_died_at_ = 0;  // 0 while alive
  int killer_ = 0;                    // of the last watched player who died
  std::int64_t killer_until_ = 0;     // avoided until then
  int candidate_ = 0;
  std::int64_t candidate_since_ = 0;
  std::optional<double> latency_ms_;
  SwitchLog log_;
};

}  // namespace tavrel
