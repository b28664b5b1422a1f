// Reading a game-state post: the auth token check and the few members we keep for
// ourselves. The body itself is relayed unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// A player as a post shows him: `allplayers.<Steam ID>`, or the `player` node when there is
// no player list (a player's own game). Figures the post lacks stay empty.
struct PostPlayer {
  std::string name, team;
  std::optional<std::int64_t> health, round_kills, round_killhs;  // state.*
  std::optional<std::int64_t> kills, assists, deaths;             // match_stats.*
};

// What the sidecar keeps of the latest post for itself: the map, the phases, the round,
// the scores and the player the game reports (while spectating: the one watched). Members
// the post lacks stay empty or 0.
struct GsiGame {
  std::string provider_id;                 // provider.steamid: the game client that posts
  std::string map_name;                    // map.name
  std::string map_phase;                   // map.phase
  std::int64_t round = 0;                  // map.round
  std::string round_phase;                 // round.phase
  std::string round_win_team;              // round.win_team
  std::string countdown_phase;             // phase_countdowns.phase (a spectator's posts)
  std::int64_t score_ct = 0, score_t = 0;  // map.team_ct.score, map.team_t.score
  std::string team_ct_name, team_t_name;   // map.team_ct.name, map.team_t.name (set by servers)
  // The maps each side's team has won in the series (map.team_*.matches_won_this_series) and
  // the maps that win it (map.num_matches_to_win_series); empty when the post lacks them.
  std::optional<std::int64_t> series_ct, series_t, series_to_win;
  // map.round_wins: the side that won each round so far, by round from 1 ("ct_win_…" gives
  // "CT", "t_win_…" "T"); spectators' posts carry it.
  std::map<int, std::string> round_wins;
  std::string player_steam_id;               // player.steamid (a number is taken as its digits)
  std::string player_name;                   // player.name
  std::string player_team;                   // player.team
  std::string player_activity;               // player.activity ("menu" in the main menu)
  std::map<std::string, std::string> teams;  // allplayers.<Steam ID>.team
  // By Steam ID: every player of `allplayers`; without it the `player` node, once it carries
  // a team (the menu's player node has none).
  std::map<std::string, PostPlayer> players;
};

struct GsiPost {
  int status = 400;  // 200 accepted, 400 not a JSON object, 401 token missing or wrong
  std::string error;
  GsiGame game;
};

GsiPost read_gsi_post(std::string_view body, std::string_view expected_token);

// A comparison whose time does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tavrel
