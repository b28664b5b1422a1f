/*
 * Plays three scripted rounds, repeated up to the round count asked for, and returns the match as
 * frames of game state and events. run() first turns the rounds into timed actions in a queue.
 * Then it walks through match time in fixed steps: at each step frame_at runs the actions that are
 * due, moves the world on and stores a copy of the state with the events raised since the last
 * frame. Players are addressed by slot, 1 to 10. Plans, times and random seed are fixed, so the
 * same count gives the same frames.
 */
#include "match.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

namespace gamefeed {

const char* const kObserverName = "caster_vel";

const char* side_code(Side s) { return s == Side::ct ? "CT" : "T"; }
int side_team_number(Side s) { return s == Side::ct ? 3 : 2; }

// Searches by slot number instead of indexing, so 0 or an unknown slot gives nullptr. The pointer
// leads into players and lasts as long as that vector is not resized.
const Player* GameState::player(int slot) const {
  for (const auto& p : players)
    if (p.slot == slot) return &p;
  return nullptr;
}

namespace {

constexpr double kFrameSeconds = double(kTicksPerFrame) / kTickRate;
// Seconds. The first scripted round starts at 3, goes live at 3 + 6 = 9, ends at 9 + 45 = 54 and
// gives way to the next at 59.
constexpr double kWarmup = 3.0, kFreeze = 6.0, kOver = 5.0;
constexpr double kRunSpeed = 215.0;
constexpr double kBombTimer = 40.0, kDefuseTime = 10.0, kPlantTime = 3.0;
constexpr int kStartTick = 1280;

// Places of the map, for spawns, goals and the names the memory reader reports.
const Vec kTSpawn{1296, -96, -167}, kCtSpawn{-1656, -1864, -263};
const Vec kSiteA{-360, -2096, -176}, kSiteB{-2096, 464, -159};
const Vec kMid{-392, -640, -165}, kConnector{-880, -1136, -104}, kApps{-1180, 690, -46};
const Vec kPalace{96, -2208, -36}, kJungle{-1216, -1232, -112}, kRamp{496, -1632, -128};

struct Place {
  const char* name;
  Vec at;
};
const Place kPlaces[] = {{"TSpawn", kTSpawn},   {"CTSpawn", kCtSpawn}, {"BombsiteA", kSiteA},
                         {"BombsiteB", kSiteB}, {"Middle", kMid},      {"Connector", kConnector},
                         {"Apartments", kApps}, {"Palace", kPalace},   {"Jungle", kJungle},
                         {"TRamp", kRamp}};

// Distance on the map plane. Height is ignored, so the blast, flash and smoke radii are upright
// cylinders.
double dist(const Vec& a, const Vec& b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

std::string place_name(const Vec& pos) {
  const Place* best = &kPlaces[0];
  for (const auto& p : kPlaces)
    if (dist(pos, p.at) < dist(pos, best->at)) best = &p;
  return best->name;
}

namespace {

struct Roster {
  const char* name;
  std::uint64_t steam_id;
};
// The position gives the slot: these five are slots 1 to 5 and begin as CTs, those of kT are 6 to
// 10. The plans name players by slot, so reordering would give the scripted deeds to other
// players.
const Roster kCt[] = {{"kestrel", 76561198047213650ull},
                      {"Vanyusha", 76561198114478203ull},
                      {"mirek", 76561197993050147ull},
                      {"Lumen", 76561198260916742ull},
                      {"dukeR", 76561198031187598ull}};
const Roster kT[] = {{"Rezzo", 76561198155327716ull},
                     {"tampe", 76561198402861129ull},
                     {"KOVA", 76561198079941064ull},
                     {"zeller", 76561198213605337ull},
                     {"hexin", 76561198341772590ull}};

// Weapons we hand out, with their prices and magazines.
struct Item {
  const char* name;
  const char* type;
  int price, clip, reserve;
};
// A clip of -1 means no magazine. Lookups use at(), so an unlisted name throws; armour and defuse
// kit are not here because armour() and buy_phase charge for them on their own.
const std::map<std::string, Item> kItems = {
    {"weapon_knife", {"weapon_knife", "Knife", 0, -1, -1}},
    {"weapon_knife_t", {"weapon_knife_t", "Knife", 0, -1, -1}},
    {"weapon_hkp2000", {"weapon_hkp2000", "Pistol", 200, 13, 52}},
    {"weapon_glock", {"weapon_glock", "Pistol", 200, 20, 120}},
    {"weapon_p250", {"weapon_p250", "Pistol", 300, 13, 26}},
    {"weapon_m4a1_silencer", {"weapon_m4a1_silencer", "Rifle", 2900, 20, 80}},
    {"weapon_ak47", {"weapon_ak47", "Rifle", 2700, 30, 90}},
    {"weapon_famas", {"weapon_famas", "Rifle", 2050, 25, 90}},
    {"weapon_galilar", {"weapon_galilar", "Rifle", 1800, 35, 90}},
    {"weapon_awp", {"weapon_awp", "SniperRifle", 4750, 5, 30}},
    {"weapon_smokegrenade", {"weapon_smokegrenade", "Grenade", 300, -1, -1}},
    {"weapon_flashbang", {"weapon_flashbang", "Grenade", 200, -1, -1}},
    {"weapon_hegrenade", {"weapon_hegrenade", "Grenade", 300, -1, -1}},
    {"weapon_molotov", {"weapon_molotov", "Grenade", 400, -1, -1}},
    {"weapon_incgrenade", {"weapon_incgrenade", "Grenade", 600, -1, -1}},
    {"weapon_c4", {"weapon_c4", "C4", 0, -1, -1}},
};

Weapon weapon(const std::string& name) {
  const Item& it = kItems.at(name);
  return Weapon{it.name, it.type, it.clip, it.clip, it.reserve};
}

// Event ids as the engine numbers its events.
int event_id(const std::string& name) {
  // An event name has to be entered here before event() can raise it, since at() throws for an
  // unknown one.
  static const std::map<std::string, int> ids = {
      {"player_death", 170},           {"player_hurt", 171},        {"weapon_fire", 173},
      {"item_purchase", 182},          {"grenade_thrown", 186},     {"player_blind", 188},
      {"flashbang_detonate", 191},     {"hegrenade_detonate", 192}, {"smokegrenade_detonate", 193},
      {"inferno_startburn", 196},      {"bomb_planted", 201},       {"bomb_defused", 203},
      {"bomb_exploded", 204},          {"round_freeze_end", 212},   {"round_end", 214},
      {"round_officially_ended", 217}, {"cs_win_panel_match", 221}};
  return ids.at(name);
}

// What happens in one round, seconds after the freeze time ends.
struct Kill {
  // The moment of death; schedule_kill starts the fight up to 0.75 seconds earlier. An assister of
  // -1 means none.
  double t;
  int attacker, victim, assister;
  bool headshot;
};
struct Throw {
  double t;
  int thrower;
  const char* kind;  // "smokegrenade", "flashbang", "hegrenade", "molotov"
  Vec target;
};
// Times count from the moment the round goes live. end_at has to agree with the rest because
// nothing derives it: the defuse from 35 takes 10 seconds and ends the round at 45, the plant at
// 20 leaves the bomb its 40 seconds until 60. plans() fills the members by position, so their
// order matters.
struct Plan {
  Vec t_goal;
  std::vector<int> ct_a;  // CT slots holding A; the others hold B
  int carrier;
  std::vector<Kill> kills;
  std::vector<Throw> throws;
  std::optional<double> plant_at;  // when the plant finishes
  int plant_site = 0;
  std::optional<double> defuse_from;
  int defuser = 0;
  double end_at;
  Side winner;
  std::string win_kind;  // ct_win_defuse, t_win_elimination, t_win_bomb, ct_win_elimination
};

std::vector<Plan> plans() {
  return {
      // Pistol round: the Ts take A and plant; the CTs retake and defuse.
      Plan{kSiteA,
           {1, 2, 3},
           10,
           {{12.0, 6, 1, -1, true},
            {14.1, 2, 6, 1, false},
            {15.6, 7, 2, 8, false},
            {17.3, 3, 9, -1, false},
            {26.2, 4, 7, 5, false},
            {29.0, 3, 10, -1, true},
            {31.4, 8, 3, -1, false},
            {33.1, 5, 8, 4, true}},
           {{8.0, 7, "smokegrenade", {-560, -1700, -166}},
            {9.2, 8, "flashbang", {-420, -1980, -170}},
            {10.5, 2, "hegrenade", {-120, -1880, -120}}},
           22.0,
           0,
           35.0,
           4,
           45.0,
           Side::ct,
           "ct_win_defuse"},
      // The Ts go B with rifles and win the fights.
      Plan{kSiteB,
           {1, 2},
           9,
           {{10.2, 6, 4, -1, true},
            {12.0, 5, 7, -1, false},
            {14.4, 9, 5, 6, false},
            {16.1, 1, 10, -1, true},
            {20.3, 8, 1, 6, false},
            {23.2, 6, 2, -1, true},
            {25.0, 6, 3, 8, false}},
           {{7.5, 8, "smokegrenade", {-1740, 290, -155}},
            {8.8, 6, "flashbang", {-1960, 420, -150}},
            {11.0, 9, "molotov", {-2150, 560, -159}},
            {13.0, 4, "hegrenade", {-1580, 380, -60}}},
           std::nullopt,
           0,
           std::nullopt,
           0,
           25.0,
           Side::t,
           "t_win_elimination"},
      // The Ts plant B and keep the site until the bomb goes off.
      Plan{kSiteB,
           {1, 2, 3},
           6,
           {{9.0, 2, 9, -1, false},
            {11.2, 8, 2, 9, true},
            {14.0, 7, 4, -1, false},
            {27.0, 3, 6, 1, false},
            {30.1, 10, 3, -1, false},
            {33.0, 8, 1, -1, true},
            {35.2, 5, 7, -1, false}},
           {{6.8, 10, "smokegrenade", {-1800, 220, -156}},
            {12.5, 7, "molotov", {-1990, 600, -160}},
            {24.0, 3, "flashbang", {-2050, 380, -140}}},
           20.0,
           1,
           std::nullopt,
           0,
           60.0,
           Side::t,
           "t_win_bomb"},
  };
}

// The same plan with the two teams' slots exchanged: after the half time the players who
// began as Ts play it as CTs.
Plan swapped(Plan plan) {
  // Slot 3 becomes 8 and 8 becomes 3; 0 and -1 mean nobody and stay. Goal, site and winner belong
  // to a side and not to a player, so they are left alone.
  auto other = [](int slot) { return slot <= 0 ? slot : slot <= 5 ? slot + 5 : slot - 5; };
  for (int& s : plan.ct_a) s = other(s);
  plan.carrier = other(plan.carrier);
  plan.defuser = other(plan.defuser);
  for (Kill& k : plan.kills)
    k.attacker = other(k.attacker), k.victim = other(k.victim), k.assister = other(k.assister);
  for (Throw& th : plan.throws) th.thrower = other(th.thrower);
  return plan;
}

// As a zero-based index this is the thirteenth round. run() swaps the plans from it on and
// plan_round changes the sides at it; the two have to agree, or carriers and site holders would be
// on the wrong side.
constexpr int kHalf = 12;  // rounds before the teams change sides

// A tiny deterministic generator for damage splits and jitter.
struct Lcg {
  std::uint32_t s = 20260919;
  // Both bounds are included: next(18, 34) picks one of 17 values, and hi must not be below lo.
  // The low eight bits are dropped because they repeat quickly in a generator of this kind. Every
  // call moves the sequence on, so an added or removed call changes the later damage values.
  int next(int lo, int hi) {
    s = s * 1664525u + 1013904223u;
    return lo + int((s >> 8) % std::uint32_t(hi - lo + 1));
  }
};

std::string text(const OJson& j) { return j.dump(); }

// Holds one match in the making and is good for one run(), which moves the frames out. Actions
// change state_ and append to pending_; frame_at is the one place that turns both into a frame.
class Simulator {
 public:
  explicit Simulator(int rounds) : rounds_(rounds) {
    for (int i = 0; i < 10; ++i) {
      Player p;
      p.slot = i + 1;
      p.observer_slot = (i + 1) % 10;
      bool ct = i < 5;
      const Roster& r = ct ? kCt[i] : kT[i - 5];
      p.name = r.name;
      p.steam_id = r.steam_id;
      p.team = ct ? Side::ct : Side::t;
      state_.players.push_back(p);
    }
    spawn_all();
  }

  std::vector<Frame> run() {
    double t = 0;
    // Registered before the rounds, so at second 3 it runs ahead of the first round's own start
    // action, which is set for the same time. It starts round one; plan_round does so for the
    // later ones.
    schedule(kWarmup, [this] {
      state_.map_phase = "live";
      start_round();
    });
    double round_start = kWarmup;
    auto all = plans();
    int count = rounds_ > 0 ? rounds_ : int(all.size());
    for (int r = 0; r < count; ++r) {
      // Past the scripted three the rounds come round again, with the sides changed after
      // the half time.
      Plan plan = all[std::size_t(r) % all.size()];
      if (r >= kHalf) plan = swapped(plan);
      double live = round_start + kFreeze;
      plan_round(plan, round_start, live, rounds_ > 0 && r == count - 1);
      // The scripted rounds start at 3, 59 and 95. The value after the last one is 166, so that
      // match is 167 seconds long.
      round_start = live + plan.end_at + kOver;
    }
    double end = round_start + 1.0;
    while (t <= end + 1e-9) {
      frame_at(t);
      t += kFrameSeconds;
    }
    return std::move(frames_);
  }

 private:
  GameState state_;
  std::vector<GameEvent> pending_;
  // Keyed by match seconds. Actions with the same time run in the order they were added, and the
  // rounds rely on this where a kill and the round end coincide.
  std::multimap<double, std::function<void()>> actions_;
  std::vector<Frame> frames_;
  std::map<int, Vec> goals_;
  bool moving_ = false;
  double live_since_ = 0, phase_end_ = kWarmup;
  int next_grenade_ = 400;  // above the entity indices of pawns and weapons
  // Set from the plant until the next round starts. A leftover value would pay the next losing Ts
  // for a plant they did not make.
  std::optional<double> plant_time_;
  int next_round_index_ = 0;
  int rounds_ = 0;  // 0: the three scripted rounds and no end
  double now_ = 0;  // the time of the frame being made
  Lcg rng_;

  // Slots start at 1. A slot of 0 or -1 makes at() throw, so an optional role such as the assister
  // is tested first.
  Player& p(int slot) { return state_.players.at(std::size_t(slot - 1)); }
  void schedule(double at, std::function<void()> f) { actions_.emplace(at, std::move(f)); }
  // Puts the event into the frame being made. Payloads number players from 0, hence the slot - 1
  // in the callers.
  void event(const std::string& name, const OJson& data) {
    pending_.push_back(GameEvent{event_id(name), name, text(data)});
  }

  void spawn_all() {
    int ct = 0, tt = 0;
    for (auto& pl : state_.players) {
      // k counts within the team, so the five stand in rows of three: the fifth, with k = 4, is 48
      // units along x and 56 along y from the spawn.
      int k = pl.team == Side::ct ? ct++ : tt++;
      const Vec& base = pl.team == Side::ct ? kCtSpawn : kTSpawn;
      pl.pos = Vec{base.x + 48.0 * (k % 3), base.y + 56.0 * (k / 3), base.z};
      pl.yaw = pl.team == Side::ct ? 45.0 : 180.0;
      pl.forward = Vec{std::cos(pl.yaw * M_PI / 180), std::sin(pl.yaw * M_PI / 180), 0};
      pl.health = 100;
      pl.flashed = pl.smoked = pl.burning = 0;
      pl.flash_duration = 0;
      pl.spotted_by.clear();
      pl.round_kills = pl.round_killhs = pl.round_damage = 0;
      // Survivors keep what they carry and just get full magazines; the fresh set is for the first
      // spawn and for after change_sides has emptied the list. The knife goes first because
      // select_best falls back on index 0.
      if (pl.weapons.empty()) {
        pl.weapons = {weapon(pl.team == Side::ct ? "weapon_knife" : "weapon_knife_t"),
                      weapon(pl.team == Side::ct ? "weapon_hkp2000" : "weapon_glock")};
      }
      for (auto& w : pl.weapons)
        if (w.clip_max > 0) w.clip = w.clip_max;
      select_best(pl);
    }
  }

  // The first rifle wins, else the last pistol, else index 0. active is an index, so this has to
  // run again after a weapon is erased, or it could point at another one.
  static void select_best(Player& pl) {
    pl.active = 0;
    for (std::size_t i = 0; i < pl.weapons.size(); ++i) {
      const auto& ty = pl.weapons[i].type;
      if (ty == "Rifle" || ty == "SniperRifle") {
        pl.active = i;
        return;
      }
      if (ty == "Pistol") pl.active = i;
    }
  }

  void start_round() {
    state_.round_phase = "freezetime";
    state_.countdown_phase = "freezetime";
    state_.win_team.clear();
    state_.round_bomb.clear();
    state_.bomb = Bomb{};
    state_.grenades.clear();
    plant_time_.reset();
    moving_ = false;
    spawn_all();
  }

  void buy(Player& pl, const std::string& item) {
    const Item& it = kItems.at(item);
    if (pl.money < it.price) return;
    pl.money -= it.price;
    event("item_purchase", OJson{{"userid", pl.slot - 1},
                                 {"team", side_team_number(pl.team)},
                                 {"loadout", 0},
                                 {"weapon", item}});
    if (item == "item_kevlar" || item == "item_assaultsuit") return;
    auto primary = std::find_if(pl.weapons.begin(), pl.weapons.end(), [](const Weapon& w) {
      return w.type == "Rifle" || w.type == "SniperRifle";
    });
    if (std::string(it.type) == "Rifle" || std::string(it.type) == "SniperRifle") {
      if (primary != pl.weapons.end()) return;
    }
    if (std::string(it.type) == "Pistol") {
      for (auto& w : pl.weapons)
        if (w.type == "Pistol") w = weapon(item);
      return;
    }
    pl.weapons.push_back(weapon(item));
  }

  void armour(Player& pl, bool helmet) {
    // A helmet on an intact vest costs 350, vest and helmet 1000, the vest alone 650. With armour
    // worn down to 80 a new set costs the full price even if the helmet is still there. Nothing
    // happens when the player already has what is asked for.
    int price = helmet ? (pl.armor == 100 ? 350 : 1000) : 650;
    if (pl.money < price || (pl.armor == 100 && (pl.helmet || !helmet))) return;
    pl.money -= price;
    event("item_purchase", OJson{{"userid", pl.slot - 1},
                                 {"team", side_team_number(pl.team)},
                                 {"loadout", 0},
                                 {"weapon", helmet ? "item_assaultsuit" : "item_kevlar"}});
    pl.armor = 100;
    pl.helmet = pl.helmet || helmet;
  }

  // Everyone buys what the money allows: a rifle and full armour, else armour and a pistol.
  void buy_phase(int round_index, int carrier) {
    if (round_index >= 3 && round_index % kHalf != 0) buy_for_mates();
    for (auto& pl : state_.players) {
      bool has_rifle = std::any_of(pl.weapons.begin(), pl.weapons.end(), [](const Weapon& w) {
        return w.type == "Rifle" || w.type == "SniperRifle";
      });
      // Index 0 and index 12 are pistol rounds. With $800, an even slot pays 650 for a vest and
      // has too little left for a grenade; an odd one pays 300 for the P250, 300 for a smoke and
      // 200 for a flashbang.
      if (round_index % kHalf == 0) {
        if (pl.slot % 2 == 0)
          armour(pl, false);
        else
          buy(pl, "weapon_p250");
      } else if (!has_rifle && pl.money >= 3700) {
        // The limits cover a gun and armour: 2700 + 1000 for the AK-47, 4750 + 1000 for the AWP,
        // 2050 + 650 for the FAMAS below. An M4A1 at 2900 can leave too little for a full set, and
        // armour() then does nothing.
        std::string rifle =
            pl.team == Side::ct
                ? (pl.slot == 3 && pl.money >= 5750 ? "weapon_awp" : "weapon_m4a1_silencer")
                : "weapon_ak47";
        buy(pl, rifle);
        armour(pl, true);
      } else if (!has_rifle && pl.money >= 2700) {
        buy(pl, pl.team == Side::ct ? "weapon_famas" : "weapon_galilar");
        armour(pl, false);
      } else {
        armour(pl, pl.money >= 1600);
      }
      if (pl.money >= 300) buy(pl, "weapon_smokegrenade");
      if (pl.money >= 200) buy(pl, "weapon_flashbang");
      if (round_index > 0 && pl.money >= 400)
        buy(pl, pl.team == Side::ct ? "weapon_hegrenade" : "weapon_molotov");
      // Charged here and not through buy(), which would look the kit up in kItems and throw.
      if (pl.team == Side::ct && round_index > 0 && pl.money >= 400 && !pl.defuser) {
        pl.money -= 400;
        pl.defuser = true;
        event(
            "item_purchase",
            OJson{
                {"userid", pl.slot - 1}, {"team", 3}, {"loadout", 0}, {"weapon", "item_defuser"}});
      }
      select_best(pl);
    }
    Player& c = p(carrier);
    // Appended at the end of the list after select_best, so the active index stays right. The slot
    // must belong to a T, which swapped() keeps true after the half.
    c.weapons.push_back(weapon("weapon_c4"));
    state_.bomb.carrier = carrier;
  }

  // From the fourth round on, before the others buy, the richest player of each team without
  // a rifle buys one and drops it to the poorest team mate; the mate pays nothing.
  void buy_for_mates() {
    for (Side side : {Side::ct, Side::t}) {
      auto has_rifle = [](const Player& pl) {
        return std::any_of(pl.weapons.begin(), pl.weapons.end(), [](const Weapon& w) {
          return w.type == "Rifle" || w.type == "SniperRifle";
        });
      };
      Player* rich = nullptr;
      Player* poor = nullptr;
      for (auto& pl : state_.players)
        if (pl.team == side && !has_rifle(pl) && (!rich || pl.money > rich->money)) rich = &pl;
      for (auto& pl : state_.players)
        if (pl.team == side && &pl != rich && (!poor || pl.money < poor->money)) poor = &pl;
      std::string rifle = side == Side::ct ? "weapon_m4a1_silencer" : "weapon_ak47";
      if (!rich || !poor || rich->money < kItems.at(rifle).price) continue;
      rich->money -= kItems.at(rifle).price;
      event("item_purchase", OJson{{"userid", rich->slot - 1},
                                   {"team", side_team_number(side)},
                                   {"loadout", 0},
                                   {"weapon", rifle}});
      rich->weapons.push_back(weapon(rifle));
      // Runs about 2.5 seconds into the freeze time. Slots are captured instead of the two
      // pointers, and the rifle is looked up again because the buying in between changes the
      // inventories.
      schedule(now_ + 1.5, [this, giver = rich->slot, taker = poor->slot, rifle] {
        Player &g = p(giver), &m = p(taker);
        auto it = std::find_if(g.weapons.rbegin(), g.weapons.rend(),
                               [&](const Weapon& w) { return w.name == rifle; });
        if (it == g.weapons.rend() || !g.alive() || !m.alive()) return;
        // next(it).base() is the forward iterator to the very element it stands on; it.base()
        // alone would erase the one behind it.
        g.weapons.erase(std::next(it).base());
        select_best(g);
        m.weapons.push_back(weapon(rifle));
        select_best(m);
      });
    }
  }

  // The half time: the teams change sides, each with its score, and start again with a pistol
  // and $800.
  void change_sides() {
    // The score follows the team, not the side: 4 for the CTs and 8 for the Ts after twelve rounds
    // becomes 8 and 4. Weapons are emptied below so that spawn_all, run next by start_round, hands
    // out the knife and pistol of the new side.
    std::swap(state_.score_ct, state_.score_t);
    for (auto& pl : state_.players) {
      pl.team = pl.team == Side::ct ? Side::t : Side::ct;
      pl.money = 800;
      pl.weapons.clear();
      pl.armor = 0;
      pl.helmet = pl.defuser = false;
    }
  }

  void plan_round(const Plan& plan, double start, double live, bool last) {
    int idx = next_round_index_++;
    schedule(start, [this, start, idx] {
      // Sides have to change first, since start_round places and arms players by team. Round one
      // is skipped by the second test because the warmup action has already started it.
      if (idx == kHalf) change_sides();
      if (state_.round > 0) start_round();
      phase_end_ = start + kFreeze;
    });
    schedule(start + 1.0, [this, idx, carrier = plan.carrier] { buy_phase(idx, carrier); });
    schedule(live, [this, plan, live] {
      state_.round_phase = "live";
      state_.countdown_phase = "live";
      phase_end_ = live + 115.0;
      live_since_ = live;
      moving_ = true;
      goals_.clear();
      int b = 0;
      for (auto& pl : state_.players) {
        if (pl.team == Side::t) {
          goals_[pl.slot] = Vec{plan.t_goal.x + 70.0 * ((pl.slot % 3) - 1),
                                plan.t_goal.y + 60.0 * ((pl.slot / 3) % 2), plan.t_goal.z};
        } else {
          bool a = std::find(plan.ct_a.begin(), plan.ct_a.end(), pl.slot) != plan.ct_a.end();
          const Vec& site = a ? kSiteA : kSiteB;
          goals_[pl.slot] = Vec{site.x - 90.0 + 60.0 * (b++ % 3), site.y - 140.0, site.z};
        }
      }
      event("round_freeze_end", OJson::object());
    });
    // Kills go into the queue before the end of the round below. In the second plan both fall at
    // 25.0, and the last CT has to be dead when end_round looks at who survived.
    for (const Kill& k : plan.kills) schedule_kill(live + k.t, k);
    for (const Throw& th : plan.throws) schedule_throw(live + th.t, th);
    if (plan.plant_at) {
      double done = live + *plan.plant_at;
      int planter = plan.carrier;
      int site = plan.plant_site;
      // Nothing here tests whether the planter lives, so a plan must keep the carrier alive until
      // plant_at: in the first one slot 10 plants at 22.0 and falls at 29.0.
      schedule(done - kPlantTime, [this, planter] {
        state_.bomb.state = "planting";
        state_.bomb.carrier = planter;
        state_.bomb.countdown = kPlantTime;
      });
      schedule(done, [this, planter, site, done] {
        Player& pl = p(planter);
        state_.bomb.state = "planted";
        // No carrier from here on, so step_world leaves the bomb where it was planted instead of
        // moving it with the player.
        state_.bomb.carrier = 0;
        state_.bomb.site = site;
        state_.bomb.pos = pl.pos;
        state_.bomb.countdown = kBombTimer;
        state_.round_bomb = "planted";
        state_.countdown_phase = "bomb";
        phase_end_ = done + kBombTimer;
        plant_time_ = done;
        pl.weapons.erase(std::remove_if(pl.weapons.begin(), pl.weapons.end(),
                                        [](const Weapon& w) { return w.type == "C4"; }),
                         pl.weapons.end());
        select_best(pl);
        pl.score += 2;
        pl.money += 300;
        event("bomb_planted", OJson{{"userid", planter - 1}, {"site", site}});
      });
    }
    if (plan.defuse_from) {
      int defuser = plan.defuser;
      double from = live + *plan.defuse_from;
      schedule(from, [this, defuser, from] {
        state_.bomb.state = "defusing";
        state_.bomb.carrier = defuser;
        state_.countdown_phase = "defuse";
        phase_end_ = from + (p(defuser).defuser ? 5.0 : kDefuseTime);
      });
    }
    double end = live + plan.end_at;
    schedule(end, [this, plan, end, last] {
      end_round(plan, end);
      if (last) {
        state_.map_phase = "gameover";
        event("cs_win_panel_match", OJson::object());
      }
    });
    // Falls on the same second as the next round's start but was queued earlier, so the event
    // comes before that round's changes.
    schedule(end + kOver, [this] { event("round_officially_ended", OJson::object()); });
  }

  void end_round(const Plan& plan, double end) {
    bool ct_won = plan.winner == Side::ct;
    int reason = 9;
    std::string message = "#SFUI_Notice_Terrorists_Win";
    // An elimination by the Ts keeps the values above. A defuse needs a plan with defuse_from,
    // because the carrier read here is the defuser stored by that action.
    if (plan.win_kind == "ct_win_defuse") {
      reason = 7;
      message = "#SFUI_Notice_Bomb_Defused";
      state_.bomb.state = "defused";
      state_.round_bomb = "defused";
      Player& d = p(state_.bomb.carrier);
      d.score += 2;
      event("bomb_defused", OJson{{"userid", d.slot - 1}, {"site", state_.bomb.site}});
    } else if (plan.win_kind == "t_win_bomb") {
      reason = 1;
      message = "#SFUI_Notice_Target_Bombed";
      state_.bomb.state = "exploded";
      state_.round_bomb = "exploded";
      event("bomb_exploded", OJson{{"userid", plan.carrier - 1}, {"site", state_.bomb.site}});
      // The blast kills the living of both sides within 500 units. It has to come before the money
      // and equipment below, which treat the dead differently.
      for (auto& pl : state_.players)
        if (pl.alive() && dist(pl.pos, state_.bomb.pos) < 500) {
          pl.health = 0;
          // A whole match tells these deaths too; the scripted three keep their traffic.
          if (rounds_ > 0) {
            pl.deaths += 1;
            unspot(pl);
            event("player_death", OJson{{"userid", pl.slot - 1},
                                        {"attacker", 65535},
                                        {"assister", 65535},
                                        {"assistedflash", false},
                                        {"weapon", "planted_c4"},
                                        {"headshot", false},
                                        {"dominated", 0},
                                        {"revenge", 0},
                                        {"wipe", 0},
                                        {"penetrated", 0},
                                        {"noreplay", true},
                                        {"noscope", false},
                                        {"thrusmoke", false},
                                        {"attackerblind", false}});
          }
        }
    }
    state_.round_phase = "over";
    state_.countdown_phase = "over";
    phase_end_ = end + kOver;
    state_.win_team = ct_won ? "CT" : "T";
    ct_won ? ++state_.score_ct : ++state_.score_t;
    state_.round_wins.push_back(plan.win_kind);
    state_.round += 1;
    moving_ = false;
    // The round's best player on the winning side is its MVP.
    Player* mvp = nullptr;
    // Kills decide. On a tie the lower slot keeps it, and with no kills on the winning side its
    // lowest slot gets it.
    for (auto& pl : state_.players)
      if (pl.team == plan.winner && (!mvp || pl.round_kills > mvp->round_kills)) mvp = &pl;
    if (mvp) mvp->mvps += 1;
    bool t_planted = plant_time_.has_value();
    for (auto& pl : state_.players) {
      bool won = pl.team == plan.winner;
      // A win pays 3250, a loss 1400, and losing Ts who planted get 800 more: $1000 becomes 1000 +
      // 1400 + 800 = 3200. The total stops at 16000.
      pl.money = std::min(16000, pl.money + (won ? 3250 : 1400) +
                                     (!won && pl.team == Side::t && t_planted ? 800 : 0));
      if (!pl.alive()) {
        // The dead lose what they carried; pistols come back next round.
        pl.weapons = {weapon(pl.team == Side::ct ? "weapon_knife" : "weapon_knife_t"),
                      weapon(pl.team == Side::ct ? "weapon_hkp2000" : "weapon_glock")};
        pl.armor = 0;
        pl.helmet = false;
        pl.defuser = false;
      } else {
        // A surviving carrier gives up the bomb, or would hold an old one when buy_phase hands out
        // the next.
        pl.weapons.erase(std::remove_if(pl.weapons.begin(), pl.weapons.end(),
                                        [](const Weapon& w) { return w.type == "C4"; }),
                         pl.weapons.end());
        select_best(pl);
      }
    }
    event("round_end", OJson{{"winner", side_team_number(plan.winner)},
                             {"reason", reason},
                             {"message", message},
                             {"legacy", 0},
                             {"player_count", 10},
                             {"nomusic", 0}});
  }

  static std::string short_name(const std::string& weapon_name) {
    return weapon_name.rfind("weapon_", 0) == 0 ? weapon_name.substr(7) : weapon_name;
  }

  void face(Player& from, const Player& to) {
    from.yaw = std::atan2(to.pos.y - from.pos.y, to.pos.x - from.pos.x) * 180 / M_PI;
    from.forward = Vec{std::cos(from.yaw * M_PI / 180), std::sin(from.yaw * M_PI / 180), 0};
  }

  void fire(Player& shooter) {
    Weapon& w = shooter.weapons.at(shooter.active);
    if (w.clip > 0) w.clip -= 1;
    event("weapon_fire", OJson{{"userid", shooter.slot - 1},
                               {"weapon", w.name},
                               {"silenced", w.name == "weapon_m4a1_silencer"}});
  }

  // Two enemies see each other until one of them falls.
  static void spot(Player& a, Player& b) {
    if (!a.alive() || !b.alive()) return;
    if (std::find(a.spotted_by.begin(), a.spotted_by.end(), b.slot) == a.spotted_by.end())
      a.spotted_by.push_back(b.slot);
    if (std::find(b.spotted_by.begin(), b.spotted_by.end(), a.slot) == b.spotted_by.end())
      b.spotted_by.push_back(a.slot);
  }
  void unspot(const Player& dead) {
    for (auto& pl : state_.players) {
      if (pl.slot == dead.slot) pl.spotted_by.clear();
      pl.spotted_by.erase(std::remove(pl.spotted_by.begin(), pl.spotted_by.end(), dead.slot),
                          pl.spotted_by.end());
    }
  }

  void hurt(Player& victim, Player& attacker, int dmg, bool head, const char* weapon = nullptr) {
    // Armour loses a quarter of the blow in whole points and does not soften it: 30 takes 30
    // health and 7 armour. Cutting dmg to the health left comes second, so armour is worn by the
    // full blow while health stops at 0 and round_damage counts what was really taken.
    int armour_dmg = victim.armor > 0 ? std::min(victim.armor, dmg / 4) : 0;
    dmg = std::min(dmg, victim.health);
    victim.health -= dmg;
    victim.armor -= armour_dmg;
    attacker.round_damage += dmg;
    event("player_hurt",
          OJson{{"userid", victim.slot - 1},
                {"attacker", attacker.slot - 1},
                {"health", victim.health},
                {"armor", victim.armor},
                {"weapon", weapon ? std::string(weapon)
                                  : short_name(attacker.weapons.at(attacker.active).name)},
                {"dmg_health", dmg},
                {"dmg_armor", armour_dmg},
                {"hitgroup", head ? 1 : 2}});
  }

  // Spreads a kill over four actions. For slot 6 on slot 1 at 12.0, 7 % 5 = 2 puts the sighting
  // 0.2 before the first shots: they see each other at 11.35, shoot at 11.55, trade hits at 11.72,
  // and slot 1 dies at 12.0.
  void schedule_kill(double at, const Kill& k) {
    // They catch sight of each other a moment before the first shots.
    double sighted = 0.1 + 0.05 * ((k.attacker + k.victim) % 5);
    schedule(at - 0.45 - sighted, [this, k] { spot(p(k.attacker), p(k.victim)); });
    schedule(at - 0.45, [this, k] {
      Player &a = p(k.attacker), &v = p(k.victim);
      face(a, v);
      face(v, a);
      fire(a);
      fire(v);
    });
    schedule(at - 0.28, [this, k] {
      Player &a = p(k.attacker), &v = p(k.victim);
      if (!a.alive() || !v.alive()) return;
      fire(a);
      hurt(v, a, rng_.next(18, 34), false);
      // Drawn whether or not it is used, so the attacker's health does not shift the random
      // sequence. The hit is left out unless more than 5 health would remain, which keeps the
      // scripted killer alive.
      int back = rng_.next(8, 30);
      if (a.health > back + 5) hurt(a, v, back, false);
    });
    schedule(at, [this, k] {
      Player &a = p(k.attacker), &v = p(k.victim);
      if (!v.alive()) return;
      fire(a);
      hurt(v, a, v.health, k.headshot);
      v.deaths += 1;
      unspot(v);
      a.kills += 1;
      a.score += 2;
      a.money += 300;
      a.round_kills += 1;
      if (k.headshot) a.round_killhs += 1;
      if (k.assister > 0) {
        p(k.assister).assists += 1;
        p(k.assister).score += 1;
      }
      if (state_.bomb.carrier == v.slot && state_.bomb.state == "carried") {
        state_.bomb.state = "dropped";
        state_.bomb.carrier = 0;
        state_.bomb.pos = v.pos;
      }
      event("player_death", OJson{{"userid", v.slot - 1},
                                  {"attacker", a.slot - 1},
                                  {"assister", k.assister > 0 ? k.assister - 1 : 65535},
                                  {"assistedflash", false},
                                  {"weapon", short_name(a.weapons.at(a.active).name)},
                                  {"headshot", k.headshot},
                                  {"dominated", 0},
                                  {"revenge", 0},
                                  {"wipe", 0},
                                  {"penetrated", 0},
                                  {"noreplay", true},
                                  {"noscope", false},
                                  {"thrusmoke", false},
                                  {"attackerblind", false}});
      // The observer follows the killer, or a living team mate of the fallen.
      if (state_.spectated == v.slot) state_.spectated = a.slot;
    });
  }

  void schedule_throw(double at, const Throw& th) {
    schedule(at, [this, th, at] {
      Player& pl = p(th.thrower);
      if (!pl.alive()) return;
      std::string item = std::string("weapon_") + th.kind;
      auto it = std::find_if(pl.weapons.begin(), pl.weapons.end(),
                             [&](const Weapon& w) { return w.name == item; });
      // The throw goes ahead without the item too: in the first round slot 2 throws an HE grenade,
      // which buy_phase does not sell at index 0.
      if (it != pl.weapons.end()) {
        pl.weapons.erase(it);
        select_best(pl);
      }
      event("grenade_thrown", OJson{{"userid", pl.slot - 1}, {"weapon", th.kind}});
      Grenade g;
      g.entity = next_grenade_++;
      g.owner = pl.slot;
      g.kind = th.kind;
      g.pos = pl.pos;
      g.pos.z += 64;
      // Covers the way to the target in the 1.5 seconds until detonation: 150 units off along x
      // gives 100 units per second.
      g.vel = Vec{(th.target.x - g.pos.x) / 1.5, (th.target.y - g.pos.y) / 1.5, 120};
      state_.grenades.push_back(g);
      int entity = g.entity;
      Vec target = th.target;
      std::string kind = th.kind;
      // Passes the entity number and not a pointer, since the grenade list may grow or be cleared
      // before the action runs.
      schedule(at + 1.5, [this, entity, target, kind] { detonate(entity, target, kind); });
    });
  }

  Grenade* grenade(int entity) {
    for (auto& g : state_.grenades)
      if (g.entity == entity) return &g;
    return nullptr;
  }

  void detonate(int entity, const Vec& at, const std::string& kind) {
    Grenade* g = grenade(entity);
    if (!g) return;
    g->pos = at;
    g->vel = Vec{};
    g->detonated = true;
    OJson where{{"userid", g->owner - 1},
                {"entityid", entity},
                {"x", std::round(at.x)},
                {"y", std::round(at.y)},
                {"z", std::round(at.z)}};
    int owner = g->owner;
    if (kind == "smokegrenade") {
      event("smokegrenade_detonate", where);
    } else if (kind == "flashbang") {
      event("flashbang_detonate", where);
      for (auto& pl : state_.players) {
        if (!pl.alive() || pl.team == p(owner).team || dist(pl.pos, at) > 900) continue;
        // step_world takes off 16 a frame, the first time in this same frame, so the first stored
        // value is 239 and the sixteenth is 0.
        pl.flashed = 255;
        pl.flash_duration = 1.5;
        event("player_blind", OJson{{"userid", pl.slot - 1},
                                    {"attacker", owner - 1},
                                    {"entityid", entity},
                                    {"blind_duration", 1.5}});
      }
    } else if (kind == "hegrenade") {
      event("hegrenade_detonate", where);
      for (auto& pl : state_.players) {
        // Damage is at most 19 and players at 20 or less are spared, so this grenade does not kill
        // and needs no death event.
        if (!pl.alive() || pl.team == p(owner).team || dist(pl.pos, at) > 350 || pl.health <= 20)
          continue;
        hurt(pl, p(owner), rng_.next(9, 19), false, "hegrenade");
      }
    } else if (kind == "molotov") {
      g->kind = "inferno";
      for (int i = 0; i < 6; ++i)
        g->flames.push_back(
            Vec{at.x + 40.0 * std::cos(i * 1.05), at.y + 40.0 * std::sin(i * 1.05), at.z});
      event("inferno_startburn", OJson{{"entityid", entity},
                                       {"x", std::round(at.x)},
                                       {"y", std::round(at.y)},
                                       {"z", std::round(at.z)}});
    }
  }

  void step_world(double now) {
    for (auto& g : state_.grenades) {
      g.lifetime += kFrameSeconds;
      if (g.detonated)
        g.effecttime += kFrameSeconds;
      else
        g.pos = Vec{g.pos.x + g.vel.x * kFrameSeconds, g.pos.y + g.vel.y * kFrameSeconds, g.pos.z};
    }
    // A grenade in flight stays whatever its age. After detonation smoke lasts 18 seconds, fire 7
    // and the others 0.2.
    state_.grenades.erase(std::remove_if(state_.grenades.begin(), state_.grenades.end(),
                                         [](const Grenade& g) {
                                           double keep = g.kind == "smokegrenade" ? 18.0
                                                         : g.kind == "inferno"    ? 7.0
                                                                                  : 0.2;
                                           return g.detonated && g.effecttime > keep;
                                         }),
                          state_.grenades.end());
    for (auto& pl : state_.players) {
      pl.flashed = std::max(0, pl.flashed - 16);
      if (pl.flashed == 0) pl.flash_duration = 0;
      pl.smoked = 0;
      pl.burning = 0;
      for (const auto& g : state_.grenades) {
        if (!g.detonated || !pl.alive()) continue;
        if (g.kind == "smokegrenade" && dist(pl.pos, g.pos) < 144) pl.smoked = 255;
        if (g.kind == "inferno" && dist(pl.pos, g.pos) < 100) pl.burning = 255;
      }
      if (!moving_ || !pl.alive()) continue;
      auto goal = goals_.find(pl.slot);
      if (goal == goals_.end()) continue;
      double d = dist(pl.pos, goal->second);
      double step = kRunSpeed * kFrameSeconds;
      // Within one step of the goal the player is put right on it, which prevents overshooting. In
      // this branch d exceeds the step, so the divisions do not meet zero.
      if (d > step) {
        double dx = (goal->second.x - pl.pos.x) / d, dy = (goal->second.y - pl.pos.y) / d;
        pl.pos.x += dx * step;
        pl.pos.y += dy * step;
        pl.pos.z += (goal->second.z - pl.pos.z) * 0.05;
        pl.yaw = std::atan2(dy, dx) * 180 / M_PI;
        pl.forward = Vec{dx, dy, 0};
      } else {
        pl.pos = goal->second;
      }
    }
    // Runs after the players have moved, so the bomb has its carrier's position of this same
    // frame.
    if (state_.bomb.carrier > 0 &&
        (state_.bomb.state == "carried" || state_.bomb.state == "planting"))
      state_.bomb.pos = p(state_.bomb.carrier).pos;
    if (plant_time_ && (state_.bomb.state == "planted" || state_.bomb.state == "defusing"))
      state_.bomb.countdown = std::max(0.0, *plant_time_ + kBombTimer - now);
    state_.phase_ends_in = std::max(0.0, phase_end_ - now);
    // Keep watching someone alive.
    const Player* watched = state_.player(state_.spectated);
    // Goes to the lowest living slot of the same team; with the whole team dead the view stays
    // where it is.
    if (watched && !watched->alive()) {
      for (const auto& pl : state_.players)
        if (pl.alive() && pl.team == watched->team) {
          state_.spectated = pl.slot;
          break;
        }
    }
  }

  void frame_at(double now) {
    now_ = now;
    while (!actions_.empty() && actions_.begin()->first <= now + 1e-9) {
      // Taken out of the queue before it runs: the action may schedule others, and one placed
      // ahead of it would make begin() a different entry. New actions that are already due run in
      // this same loop.
      auto f = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      f();
    }
    // After the actions, so the stored state already shows what the frame's events tell.
    step_world(now);
    Frame f;
    // Rounding recovers the frame number from a time built by repeated addition, so ticks stay
    // evenly spaced; time 0 is tick 1280.
    f.tick = kStartTick + int(std::lround(now / kFrameSeconds)) * kTicksPerFrame;
    f.cur_time = double(f.tick) / kTickRate;
    f.state = state_;
    f.events = std::move(pending_);
    pending_.clear();
    frames_.push_back(std::move(f));
  }
};

}  // namespace

// A new Simulator for each call puts the generator back at its seed. A positive count ends in
// gameover; 0 plays the three scripted rounds and leaves the match live.
std::vector<Frame> synthetic_match(int rounds) { return Simulator(rounds).run(); }

}  // namespace gamefeed
