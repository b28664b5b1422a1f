/*
 * Fills a game image with players, observers and entities for three kinds of round: an ordinary
 * one, one of great size and one drawn from a seed. Each function builds specs or point lists and
 * hands them to the image, asking it for an index where an entity needs one. The seeded round
 * takes its random values from a single generator, so adding or removing one draw shifts the
 * values drawn after it.
 */
#include "testing/sample_images.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace plovik::testing {

void add_typical_round(GameImage& img) {
  for (uint32_t slot = 1; slot <= 10; ++slot) {
    PlayerSpec s;
    s.team = slot <= 5 ? 2 : 3;
    s.name = "player " + std::to_string(slot);
    s.pawn = PawnSpec{};
    s.pawn->inventory = {"weapon_knife", "weapon_glock", "weapon_ak47", "weapon_flashbang"};
    img.add_player(slot, s);
  }
  for (uint32_t slot = 11; slot <= 12; ++slot) {
    ObserverSpec o;
    o.slot = slot;
    o.target = 100;
    img.add_observer(o);
  }
  for (int i = 0; i < 300; ++i) img.add_entity(img.take_index(), std::string("prop_dynamic"), 64);
  std::vector<GameImage::FirePoint> pts(20, GameImage::FirePoint{{1, 2, 3}, 1});
  img.add_fire(img.take_index(), pts);
  img.add_smoke(img.take_index(), true, {1, 2, 3}, {4, 5, 6});
  img.add_smoke(img.take_index(), false, {1, 2, 3}, {4, 5, 6});
  img.add_grenade(img.take_index(), "flashbang_projectile", GameImage::handle(100), {7, 8, 9});
  img.add_grenade(img.take_index(), "hegrenade_projectile", kNoHandle, {7, 8, 9});
  img.add_bomb(1);
}

void add_largest_round(GameImage& img) {
  for (uint32_t slot = 1; slot <= 64; ++slot) {
    PlayerSpec s;
    s.name = std::string(127, 'n');
    s.pawn = PawnSpec{};
    s.pawn->place = std::string(31, 'p');
    s.pawn->inventory.assign(32, std::string(63, 'w'));
    img.add_player(slot, s);
  }
  // The 64 fires share this list, which makes 64 x 64 = 4096 burning points in the round.
  std::vector<GameImage::FirePoint> pts(64, GameImage::FirePoint{{-1234.5f, 2345.5f, -345.5f}, 1});
  for (int i = 0; i < 64; ++i) img.add_fire(img.take_index(), pts);
  img.add_bomb(1);
}

namespace {

// A small fixed generator, so that the golden file holds on every system.
struct Draw {
  uint32_t state;
  uint32_t next() {
    // Unsigned arithmetic wraps modulo 2^32, so the states that follow a seed are the same on
    // every system. Dropping the low 8 bits leaves results from 0 to 16777215; state 0 gives
    // 1013904223 >> 8 = 3960563.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  float bits() {
    // One draw has just 24 bits, so two are overlapped to let all 32 bits of the float vary.
    uint32_t u = (next() << 8) ^ next();
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
  }
  float number() {
    static const float kEdges[] = {0.0f,    -0.0f,  0.05f,    -0.05f,     0.25f,    2.5f,
                                   -2.5f,   0.125f, 0.375f,   0.0005f,    -0.0004f, 1e-30f,
                                   -1e-40f, 0.5f,   1.5f,     16777216.f, 3.4e38f,  -3.4e38f,
                                   1e20f,   99.95f, -999.95f, 0.995f,     0.0125f,  1234.5f};
    // One draw picks the kind of number. Raw bits then take two more draws and the other kinds
    // one, so how far the generator moves depends on the values themselves.
    switch (next() % 4) {
      case 0:
        return kEdges[next() % (sizeof kEdges / sizeof kEdges[0])];
      case 1:
        return bits();
      case 2:
        // Eighths from -1250 to 1249.875, which a float holds exactly, so a tie such as 0.125
        // stays a true tie when rounded to two places. The cast to signed comes before the
        // subtraction, which would otherwise wrap for draws below 10000.
        return static_cast<float>(static_cast<int32_t>(next() % 20000) - 10000) / 8.0f;
      default:
        return static_cast<float>(static_cast<int32_t>(next() % 2000000) - 1000000) / 997.0f;
    }
  }
  Vec3 vec() { return {number(), number(), number()}; }
  int32_t integer() { return static_cast<int32_t>((next() << 8) ^ next()); }
};

}  // namespace

void add_scattered_round(GameImage& img, uint32_t seed) {
  Draw d{seed};
  for (uint32_t slot = 1; slot <= 10; ++slot) {
    PlayerSpec s;
    s.team = slot % 2 ? 2 : 3;
    // Whole-range integers: money, armor and score may come out negative or huge.
    s.money = d.integer();
    s.armor = d.integer();
    s.score = d.integer();
    s.mvps = static_cast<int32_t>(d.next() % 20);
    // The quote and the backslash must be escaped in JSON, as must the control characters in the
    // place name below.
    s.name = "p\"\\" + std::to_string(d.next());
    s.steam_id = 76561198000000000ull + d.next();
    PawnSpec p;
    p.hp = d.integer();
    p.eyes = d.vec();
    p.spotted[0] = d.next();
    // A draw never exceeds 0xFFFFFF, so this word always has its top 8 bits set, while the word
    // before it has them clear.
    p.spotted[1] = 0xFFFFFFFFu - d.next();
    p.flash = d.number();
    p.duck = d.number();
    p.shots = d.integer();
    p.pos = d.vec();
    p.vel = d.vec();
    p.place = std::string("Place\x01\x1f") + std::to_string(d.next() % 100);
    p.clip = d.integer();
    p.inventory = {"weapon_knife", "weapon_m4a1"};
    s.pawn = p;
    img.add_player(slot, s);
  }
  ObserverSpec o;
  o.slot = 11;
  o.target = GameImage::handle(100);
  o.angle = d.vec();
  o.pos = d.vec();
  img.add_observer(o);
  std::vector<GameImage::FirePoint> pts;
  for (int i = 0; i < 12; ++i) pts.push_back({d.vec(), static_cast<uint8_t>(d.next() % 2)});
  img.add_fire(img.take_index(), pts);
  img.add_smoke(img.take_index(), true, d.vec(), d.vec());
  img.add_grenade(img.take_index(), "molotov_projectile", GameImage::handle(101), d.vec());
  uint64_t bomb = img.add_bomb(static_cast<int32_t>(d.next() % 2));
  img.set(bomb, kC4Blow, d.number());
  img.set(bomb, kDefuseCountDown, d.number());
  uint64_t rules = img.game_rules();
  img.set(rules, kRoundStartTime, d.number());
  img.set(rules, kRoundTime, d.integer());
  img.set(rules, kTotalRoundsPlayed, static_cast<int32_t>(d.next() % 30));
}

}  // namespace plovik::testing
