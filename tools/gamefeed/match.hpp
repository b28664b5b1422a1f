// A deterministic synthetic match on de_mirage: ten players, three rounds with buys,
// grenades, damage, kills, a bomb plant and round ends. The match is a list of frames; each
// frame is the whole game as it stands at one moment plus the game events that happened
// since the frame before. The three channels of the feed (game-state posts, the mirv script's
// messages, the memory reader's lines) are all written from these frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gamefeed {

using OJson = nlohmann::ordered_json;

struct Vec {
  double x = 0, y = 0, z = 0;
};

enum class Side { ct, t };
const char* side_code(Side s);  // "CT", "T"
int side_team_number(Side s);   // the game's team numbers: 3 for CT, 2 for T

struct Weapon {
  std::string name;  // "weapon_ak47"
  std::string type;  // "Rifle", "Pistol", "Knife", "Grenade", "C4"
  int clip = -1;     // -1: no magazine
  int clip_max = -1;
  int reserve = -1;
};

struct Player {
  int slot = 0;           // controller entity index, 1..10; game events carry slot - 1
  int observer_slot = 0;  // 1..9 then 0, as the game numbers them
  std::string name;
  std::uint64_t steam_id = 0;
  Side team = Side::ct;
  int health = 100, armor = 0;
  bool helmet = false, defuser = false;
  int money = 800;
  int equip_value = 0;
  std::vector<Weapon> weapons;  // in inventory order; the knife first
  std::size_t active = 0;       // index into weapons
  Vec pos, forward{1, 0, 0};
  double yaw = 0;
  int kills = 0, deaths = 0, assists = 0, mvps = 0, score = 0;
  int round_kills = 0, round_killhs = 0, round_damage = 0;
  int flashed = 0, smoked = 0, burning = 0;
  double flash_duration = 0;    // seconds of the flash that blinds him, while flashed
  std::vector<int> spotted_by;  // slots of the enemies that see him
  bool alive() const { return health > 0; }
};

struct Grenade {
  int entity = 0;    // the projectile's entity index (above 64)
  int owner = 0;     // the thrower's slot
  std::string kind;  // "smokegrenade", "flashbang", "hegrenade", "molotov", "inferno"
  Vec pos, vel;
  double lifetime = 0;    // seconds since thrown
  double effecttime = 0;  // seconds since it went off, 0 before
  bool detonated = false;
  std::vector<Vec> flames;  // for an inferno
};

struct Bomb {
  std::string state = "carried";  // carried, planting, planted, defusing, defused, exploded
  Vec pos;
  int carrier = 0;  // slot of the carrier, planter or defuser; 0 for none
  double countdown = 0;
  int site = 0;  // 0 for A, 1 for B, once planted
};

struct GameState {
  std::string map = "de_mirage";
  std::string map_phase = "warmup";  // warmup, live, gameover
  int round = 0;                     // rounds played so far (map.round)
  std::string round_phase = "freezetime";
  std::string win_team;    // set while the round is over
  std::string round_bomb;  // "", planted, defused, exploded
  int score_ct = 0, score_t = 0;
  std::vector<std::string> round_wins;  // per played round: "ct_win_defuse", "t_win_elimination"...
  std::string countdown_phase = "freezetime";
  double phase_ends_in = 0;
  std::vector<Player> players;  // by slot
  std::vector<Grenade> grenades;
  Bomb bomb;
  int spectated = 1;  // the slot the observer watches
  bool bomb_planted() const { return bomb.state == "planted" || bomb.state == "defusing"; }
  const Player* player(int slot) const;
};

// One game event as the engine hands it to the mirv script.
struct GameEvent {
  int id = 0;        // the engine's event id
  std::string name;  // "player_death"
  std::string data;  // its members as JSON text
};

struct Frame {
  int tick = 0;         // server tick; 64 per second
  double cur_time = 0;  // game time in seconds (tick / 64)
  GameState state;
  std::vector<GameEvent> events;  // since the previous frame, in order
};

constexpr int kTickRate = 64;
constexpr int kTicksPerFrame = 6;  // a frame every 93.75 ms
// The observer's own controller (a caster in the spectator team).
constexpr int kObserverSlot = 11;
constexpr std::uint64_t kObserverSteamId = 76561198082749113ull;
extern const char* const kObserverName;

// The name of the map's place nearest to a position ("BombsiteA"), as the game names places.
std::string place_name(const Vec& pos);

// The whole match, always the same. With `rounds` 0: the three scripted rounds, the map left
// live at the end. With 1 to 30: that many rounds (the scripted three over again, the sides
// changed after twelve, from the fourth round on a rifle bought and dropped to a team mate
// in each team), and then the match is over (`gameover`, `cs_win_panel_match`).
constexpr int kMaxRounds = 30;
std::vector<Frame> synthetic_match(int rounds = 0);

}  // namespace gamefeed
