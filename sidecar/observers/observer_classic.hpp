// The classic automatic observer: picks the player to watch from the game-state posts.
//
// Each post scores every living player from 0 to 1:
//   base + duel x (1 - d / duelDistanceThreshold)   d: the nearest living enemy, when nearer
//        + fight  while the player took or dealt damage in the last 1.5 s
//        + kill   for 2 s after the player made a kill
// (weights from the model; without one base 0.05, duel 0.5, fight 0.3, kill 0.9), capped at 1.
// The best player (ties: the first in the post) takes the camera:
//   - at once when nobody is watched yet or the watched player is dead or gone;
//   - at once when his score reaches holdOverrideProbability (1 turns this off);
//   - otherwise only when he leads the watched player by switchMargin, has led for
//     switchConfirmFrames posts in a row, the watched player has been held minHoldMs, and the
//     watched player has not fought within combatLockMs.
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

struct ClassicTuning {
  double switch_margin = 0.12;
  std::int64_t min_hold_ms = 1500;
  int confirm_frames = 4;
  double hold_override = 0.85;
  std::int64_t combat_lock_ms = 1200;
  double duel_distance = 800;

  // From the settings' autospec; members that are missing or not numbers keep the defaults.
  static ClassicTuning from_json(const mokrel::Json& autospec);
};

// One player of a post's allplayers.
struct GsiPlayer {
  std::string steam_id, name, team;
  int health = 0, round_kills = 0, round_damage = 0;
  std::optional<Vec3> pos;
};
std::vector<GsiPlayer> gsi_players(const mokrel::Json& post);

class ClassicObserver {
 public:
  void set_model(const ObserverModel& m) { model_ = m; }

  // One accepted post at `now_ms`; the switch to make, if any. Nothing changes the watched
  // player until commit() says the switch reached the game.
  std::optional<CameraSwitch> observe(const mokrel::Json& post, const ClassicTuning& t,
                                      std::int64_t now_ms);
  void commit(const CameraSwitch& s);
  // Forget the watched player (the engine was switched off).
  void release();

  const SwitchLog& log() const { return log_; }
  // The latest post's scores, by Steam ID (tests).
  const std::map<std::string, double>& scores() const { return scores_; }

 private:
  struct Track {
    int health = -1, round_kills = -1, round_damage = -1;
    std::int64_t fight_at = INT64_MIN / 2, kill_at = INT64_MIN / 2;
  };

  std::optional<ObserverModel> model_;
  std::map<std::string, Track> tracks_;
  std::map<std::string, double> scores_;
  std::string watched_;
  std::int64_t watched_since_ = 0;
  std::string candidate_;
  int candidate_frames_ = 0;
  SwitchLog log_;
};

}  // namespace tavrel
