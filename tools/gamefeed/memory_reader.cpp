// The memory reader's lines for the match: each frame is laid out as a game image (the
// image plovik's own tests read) and the messages come from plovik's message code, with
// its cadence: a tick message when the observers changed or `stride` ticks have passed,
// the roster when it changed, looked at every 2 s.
#include "channels.hpp"
#include "commands.hpp"
#include "harvester.hpp"
#include "messages.hpp"
#include "testing/test_world.hpp"
#include "worker.hpp"

namespace gamefeed {

namespace pt = plovik::testing;

namespace {

plovik::Vec3 v3(const Vec& v) { return plovik::Vec3{float(v.x), float(v.y), float(v.z)}; }

// Fills a fresh image from one match state. The caster has to come after the players, because its
// target is a pawn handle that add_player hands out.
void lay_out(pt::GameImage& img, const Frame& f) {
  const GameState& s = f.state;
  img.set_build(14108);
  img.set_tick(f.tick);
  // Stays at kNoHandle when no player has the spectated slot, so the caster then has no target.
  std::uint32_t watched_pawn = plovik::kNoHandle;
  for (const auto& p : s.players) {
    pt::PlayerSpec spec;
    spec.team = std::uint8_t(side_team_number(p.team));
    spec.alive = p.alive() ? 1 : 0;
    spec.money = p.money;
    spec.armor = p.armor;
    spec.helmet = p.helmet;
    spec.kit = p.defuser;
    spec.score = p.score;
    spec.mvps = p.mvps;
    spec.name = p.name;
    spec.steam_id = p.steam_id;
    pt::PawnSpec pawn;
    pawn.hp = p.health;
    pawn.eyes = plovik::Vec3{0, float(p.yaw), 0};
    pawn.flash =
        p.flashed > 0 ? float(p.flash_duration) : 0.0f;  // the game keeps the flash's length
    // Two 32-bit words hold one bit per slot, and slots count from 1: slot 1 is bit 0 of word 0,
    // slot 33 is bit 0 of word 1. Slots outside 1 to 64 have no bit and are dropped.
    for (int slot : p.spotted_by)
      if (slot >= 1 && slot <= 64) pawn.spotted[(slot - 1) / 32] |= 1u << ((slot - 1) % 32);
    pawn.defusing = s.bomb.state == "defusing" && s.bomb.carrier == p.slot;
    pawn.pos = v3(p.pos);
    pawn.vel = p.alive() && s.round_phase == "live"
                   ? v3(Vec{p.forward.x * 215.0, p.forward.y * 215.0, 0})
                   : plovik::Vec3{};
    pawn.place = place_name(p.pos);
    if (p.alive() && !p.weapons.empty()) {
      const Weapon& active = p.weapons.at(p.active);
      pawn.active = active.name;
      pawn.clip = active.clip;
      for (const auto& w : p.weapons) pawn.inventory.push_back(w.name);
    } else {
      pawn.active.reset();
    }
    spec.pawn = pawn;
    auto ids = img.add_player(std::uint32_t(p.slot), spec);
    if (p.slot == s.spectated) watched_pawn = pt::GameImage::handle(ids.pawn_index);
  }
  pt::ObserverSpec caster;
  caster.slot = kObserverSlot;
  caster.mode = 4;
  caster.target = watched_pawn;
  caster.name = kObserverName;
  if (const Player* w = s.player(s.spectated)) {
    caster.pos = v3(Vec{w->pos.x, w->pos.y, w->pos.z + 64});
    caster.angle = plovik::Vec3{0, float(w->yaw), 0};
  }
  img.add_observer(caster);

  std::uint64_t rules = img.game_rules();
  img.set(rules, plovik::kFreezePeriod, std::uint8_t(s.round_phase == "freezetime"));
  img.set(rules, plovik::kWarmupPeriod, std::uint8_t(s.map_phase == "warmup"));
  img.set(rules, plovik::kRoundTime, std::int32_t(115));
  img.set(rules, plovik::kTotalRoundsPlayed, std::int32_t(s.round));
  // The start is worked back from the time left, using the same 115 s as kRoundTime above, so both
  // must change together. At cur_time 500 with 40 s left, 75 s have passed and the start is 425.
  // Outside the live phase it is the current time.
  img.set(rules, plovik::kRoundStartTime,
          float(f.cur_time - (s.round_phase == "live" ? 115.0 - s.phase_ends_in : 0.0)));
  if (s.bomb_planted() || s.bomb.state == "defused") {
    std::uint64_t bomb = img.add_bomb(s.bomb.site);
    img.set(bomb, plovik::kBombTicking, std::uint8_t(s.bomb_planted()));
    // Blow and defuse times are absolute game times, so the seconds left are added to cur_time:
    // 500 with 30 s left gives 530.
    img.set(bomb, plovik::kC4Blow, float(f.cur_time + s.bomb.countdown));
    img.set(bomb, plovik::kBeingDefused, std::uint8_t(s.bomb.state == "defusing"));
    img.set(bomb, plovik::kDefuseCountDown,
            float(s.bomb.state == "defusing" ? f.cur_time + s.phase_ends_in : 0.0));
    img.set(bomb, plovik::kBombDefused, std::uint8_t(s.bomb.state == "defused"));
    std::uint64_t node = img.alloc(pt::kObjectSize);
    img.set(bomb, plovik::kSceneNode, node);
    img.set(node, plovik::kAbsOrigin, v3(s.bomb.pos));
    if (!s.bomb_planted()) img.set(rules, plovik::kBombPlanted, std::uint8_t(0));
  }
  for (const auto& g : s.grenades) {
    auto index = std::uint32_t(g.entity);
    // Smokes are laid out both before and after they detonate, with a flag telling which; other
    // grenades, infernos apart, leave the image once detonated.
    if (g.kind == "inferno") {
      std::vector<pt::GameImage::FirePoint> points;
      for (const auto& fl : g.flames) points.push_back({v3(fl), 1});
      img.add_fire(index, points);
    } else if (g.kind == "smokegrenade") {
      img.add_smoke(index, g.detonated, v3(g.pos), v3(g.pos));
    } else if (!g.detonated) {
      img.add_grenade(index, g.kind + "_projectile", plovik::kNoHandle, v3(g.pos));
    }
  }
}

}  // namespace

// Holds what has to survive between calls, while the game image is built anew for every frame.
// Members are constructed in declaration order, so os must stand before worker, which takes it.
struct MemoryReader::Impl {
  pt::FakePlatform os;
  plovik::Worker worker{os};
  plovik::CommandText commands;
  int stride = plovik::kStartStride;
  int last_tick = -1;
  std::string previous_signature;
  std::string last_roster;
  bool roster_checked = false;
  double last_roster_check = 0;
};

MemoryReader::MemoryReader() : impl_(std::make_unique<Impl>()) {}
MemoryReader::~MemoryReader() = default;

std::string MemoryReader::hello() {
  pt::TestWorld world;
  world.img.set_build(14108);
  plovik::parse_offsets(world.img.offsets_text({}, 14108), impl_->worker.offsets);
  impl_->worker.game = world.game;
  // The local world ends with this call, so the copied game is pointed at the offsets the worker
  // owns.
  impl_->worker.game.off = &impl_->worker.offsets;
  std::string out;
  plovik::build_hello(impl_->worker, out);
  return out;
}

void MemoryReader::receive(std::string_view bytes) {
  plovik::take_command_bytes(impl_->commands, bytes, [&](int stride) { impl_->stride = stride; });
}

std::vector<std::string> MemoryReader::frame(const Frame& f) {
  Impl& m = *impl_;
  pt::TestWorld world;
  lay_out(world.img, f);
  const plovik::Game& g = world.game;
  std::uint64_t es = world.img.entity_system;
  std::vector<std::string> out;

  plovik::ObserverEntry observers[plovik::kMaxObservers];
  int count = plovik::collect_observers(g, m.worker.scratch, es, observers, plovik::kMaxObservers);
  std::string signature;
  for (int i = 0; i < count; ++i)
    plovik::appendf(signature, "%d:%d:%d;", observers[i].slot, observers[i].mode,
                    observers[i].target);
  bool same = signature == m.previous_signature;
  std::int64_t distance = std::int64_t{f.tick} - std::int64_t{m.last_tick};
  // With stride 8 and last tick 100, ticks 101 to 107 are skipped while the observers stay the
  // same, and 108 is sent. A tick that went backwards gives a negative distance and is sent at
  // once. A repeated tick is skipped even when the observers changed; as the signature is stored
  // only on sending, the change is still noticed at the next tick.
  bool skip = f.tick == m.last_tick || (same && distance >= 0 && distance < m.stride);
  if (!skip) {
    // Set to 1 when the observers differ from those last sent; the first message has nothing to
    // compare with and gets 0.
    int pov = !same && !m.previous_signature.empty() ? 1 : 0;
    std::string line;
    plovik::build_tick_message(g, m.worker.scratch, line, es, f.tick, pov, observers, count);
    out.push_back(std::move(line));
    m.last_tick = f.tick;
    m.previous_signature = signature;
  }
  // cur_time is in seconds and kRosterMs in milliseconds. The check time moves on even when the
  // roster turns out unchanged.
  if (!m.roster_checked || (f.cur_time - m.last_roster_check) * 1000 >= double(plovik::kRosterMs)) {
    m.roster_checked = true;
    m.last_roster_check = f.cur_time;
    std::string roster;
    plovik::build_roster(g, roster, es);
    if (roster != m.last_roster) {
      m.last_roster = roster;
      out.push_back(std::move(roster));
    }
  }
  return out;
}

}  // namespace gamefeed
