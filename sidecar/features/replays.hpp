// The replay engine: clips cut around the game's kills, played on request, over simulated
// broadcast software (an OBS with a replay buffer and a "mokrel Replay" scene, or a vMix with an
// Instant Replay input). No broadcast software runs here, so nothing leaves the process: the
// simulated programs are "connected" once they have an address, and the vMix search answers a
// canned list.
//
// Clips by mode (settings `pcs`, `role`, `output`):
//  - one PC: a kill the spectated player took part in is recorded ("recording", then "ready",
//    or "failed" when the output could not save it); any other kill is listed as "missed";
//  - two PCs, main observer: every kill is recorded, on air or not;
//  - two PCs, replay observer: no clips; the camera follows each kill (`following`).
// One attacker's kills of one round closer than `joinWindowMs` join one clip (a multi-kill)
// while it is still being recorded; another player's kill, a trade among them, is its own clip.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/feature_api.hpp"
#include "base/result.hpp"

namespace tavrel {

// What a returned password looks like: the stored one, masked.
inline constexpr std::string_view kPasswordMask =
    "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80"
    "\xa2";

// Stores a checked partial record of the settings and answers with the whole record (or a
// failure).
using ReplaysPut = std::function<FeatureReply(const Json&)>;
// A replays route's handler: the request, the game, the stored settings record and the way to
// change it.
using ReplaysHandler = std::function<FeatureReply(const FeatureRequest&, const GameView&,
                                                  const Json& settings, const ReplaysPut& put)>;
using ReplaysRoute = serverkit::Route<ReplaysHandler>;

// True for 1 to 64 characters of [A-Za-z0-9_-].
bool valid_clip_id(std::string_view id);

class Replays {
 public:
  Replays();

  // The settings record `replays` before any change.
  static Json default_settings();

  // The settings as they leave the sidecar: each non-empty password replaced by the mask.
  static Json shown(const Json& settings);

  // Lays no change itself: checks `patch` against the rules of the record and returns the patch
  // to store (a password equal to the mask dropped, so the stored one stays), or an error.
  static mokrel::Result<Json> checked_patch(const Json& patch);

  // The rows of `/replays/*`, for the server's table; they call this object, which outlives
  // them.
  std::vector<ReplaysRoute> routes();

  // A kill forwarded by the mirv script (the enriched player_death data).
  void on_kill(const Json& death, const Json& settings, const GameView& game);

  // What outlives a restart of the sidecar: the simulated OBS's address, replay buffer and
  // scene, and whether clips were listed (they are not kept).
  Json output_state(const Json& settings) const;
  // At start, the state a run before left: the buffer and scene are back when it was kept for
  // the OBS the settings name; `lost` when its file could not be read. Either is reported in
  // the status (`restore`) until it no longer matters.
  void restore_output(const std::optional<Json>& stored, bool lost, const Json& settings);

 private:
  struct Kill {
    std::string attacker, attacker_id, victim, victim_id, weapon;
    bool headshot = false;
    int score = 0;
  };
  struct Clip {
    std::string id;
    std::int64_t round = 0;
    std::string status;  // "recording", "ready", "missed", "failed"
    std::vector<Kill> kills;
    std::int64_t first_ms = 0, last_ms = 0, end_ms = 0, length_ms = 0;
    std::string side, error, error_code;
  };
  struct Playback {
    std::vector<std::string> ids;
    std::vector<std::int64_t> lengths;
    std::int64_t started_ms = 0, crossfade_ms = 0;
  };

  Json status(const Json& settings, const GameView& game);
  FeatureReply play(std::vector<const Clip*> clips, const Json& settings, const GameView& game);
  void settle(const Json& settings, const GameView& game);
  std::string playing_id(std::int64_t now_ms);
  Json clip_json(const Clip& c, const Json& settings) const;
  Json obs_json(const Json& settings) const;
  Json vmix_json(const Json& settings) const;
  // Why the output cannot record (its code and text for the log); empty when it can.
  struct Problem {
    std::string code, text;
  };
  Problem output_problem(const Json& settings) const;

  std::string id_prefix_;
  std::int64_t next_id_ = 1;
  std::vector<Clip> clips_;
  std::optional<Playback> playing_;
  Json following_ = nullptr;
  std::int64_t live_round_ = 0;  // the latest round seen live
  // the simulated OBS: what its replay buffer and scene do
  bool obs_buffer_ = false, obs_scene_ = false;
  // After a restart: "kept" (the output is as it was, the clips are gone) or "lost" (its
  // buffer and scene must be set up again); empty otherwise.
  std::string restore_;
  bool clips_lost_ = false;
};

}  // namespace tavrel
