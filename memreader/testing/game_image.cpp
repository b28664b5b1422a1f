/*
 * Builds the game's object graph inside an arena, using 64-bit addresses that the MemoryMap turns
 * into storage. One shared layout gives the field offsets both to the code that writes objects and
 * to offsets_text(), so the offsets file and the image agree. Space comes from alloc(), which only
 * moves forward; add_entity() ties an object to its identity, and the players, observers, fires
 * and grenades are built on top of it. The entity system, network client, game rules and bomb are
 * reached through pointers in the module globals.
 */
#include "testing/game_image.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plovik::testing {

namespace {

constexpr int64_t kDesignerAt = 0x20;
constexpr int64_t kNextByClassAt = 0x60;  // identity stride 0x68
constexpr int64_t kIdentityStride = kNextByClassAt + 8;
constexpr int64_t kEntityIdentityAt = 0x10;
constexpr int64_t kTickAt = 0x40;
// These count from each module's globals address, not from its base; offsets_text() adds the
// distance between the two.
constexpr uint64_t kEntitySystemAt = 0, kGameRulesAt = 8, kPlantedC4At = 16;
constexpr uint64_t kBuildNumberAt = 0, kNetworkClientAt = 8;

struct Layout {
  int64_t at[kKeyCount];
  Layout() {
    for (int64_t& v : at) v = 0;
    at[kDesignerName] = kDesignerAt;
    at[kNextByClass] = kNextByClassAt;
    at[kEntityIdentity] = kEntityIdentityAt;
    at[kServerTickCount] = kTickAt;
    // Relative to the spotted state inside a pawn, not to the pawn itself; add_player() adds the
    // two offsets. The 8-byte mask ends at 12, within the 16 bytes reserved below.
    at[kSpottedByMask] = 4;
    // Starts beyond the identity pointer at 0x10, which every entity carries, so no field handed
    // out here covers it.
    int64_t cursor = 0x40;
    for (int k = kSceneNode; k < kKeyCount; ++k) {
      // Both have their fixed place from above, and a slot from the cursor would overwrite it.
      if (k == kEntityIdentity || k == kSpottedByMask) continue;
      size_t size = 8;
      switch (k) {
        case kAbsVelocity:
        case kAbsOrigin:
        case kEyeAngles:
        case kViewAngle:
        case kSmokeDetonationPos:
        case kSpottedState:
        case kMyWeapons:
          size = 16;
          break;
        case kLastPlaceName:
          size = 32;
          break;
        case kPlayerName:
          size = 128;
          break;
        case kFirePositions:
          // 768 bytes: add_fire() stores up to 64 points, 12 bytes apart.
          size = 64 * 12;
          break;
        case kFireIsBurning:
          size = 64;
          break;
        default:
          break;
      }
      at[k] = cursor;
      cursor += static_cast<int64_t>(size);
    }
    // All kinds of object share this one layout, so a new key that no longer fits stops the tests
    // here instead of letting fields run into the next object.
    if (cursor > static_cast<int64_t>(kObjectSize)) std::abort();
  }
};

const Layout& layout() {
  static const Layout l;
  return l;
}

}  // namespace

int64_t field_offset(Key k) { return layout().at[k]; }

GameImage::GameImage(MemoryMap& m, const Placement& p) : mem(m), place(p), cursor_(p.arena) {
  // A 16-byte header and 32 chunk pointers, which at 512 identities a chunk covers indices 0 to
  // 16383.
  entity_system = alloc(16 + 8 * 32);
  network_client = alloc(0x100);
  mem.put(place.client_globals + kEntitySystemAt, entity_system);
  mem.put(place.engine_globals + kNetworkClientAt, network_client);
}

std::string GameImage::offsets_text(const std::set<std::string>& omit, int64_t build,
                                    int port) const {
  std::string text = "# test image offsets\n";
  auto line = [&](Key k, int64_t v) {
    if (omit.count(kKeyNames[k])) return;
    text += kKeyNames[k];
    text += '=';
    text += std::to_string(v);
    text += '\n';
  };
  // The file holds distances from the module base. With fake_placement() the client globals lie
  // 0x1000 above it, so the game rules entry is 0x1008, written as 4104.
  auto client = [&](uint64_t at) { return int64_t(place.client_globals - place.client_base + at); };
  auto engine = [&](uint64_t at) { return int64_t(place.engine_globals - place.engine_base + at); };
  for (int k = 0; k < kKeyCount; ++k) {
    Key key = static_cast<Key>(k);
    switch (key) {
      case kBuild:
        line(key, build);
        break;
      case kGameEntitySystem:
        line(key, client(kEntitySystemAt));
        break;
      case kGameRules:
        line(key, client(kGameRulesAt));
        break;
      case kPlantedC4:
        line(key, client(kPlantedC4At));
        break;
      case kBuildNumber:
        line(key, engine(kBuildNumberAt));
        break;
      case kNetworkGameClient:
        line(key, engine(kNetworkClientAt));
        break;
      default:
        line(key, field_offset(key));
        break;
    }
  }
  // Port 0 leaves the line out.
  if (port) text += "port=" + std::to_string(port) + "\n";
  return text;
}

uint64_t GameImage::alloc(size_t size) {
  // Rounds up to a multiple of 16: a cursor ending in 0x21 gives 0x30.
  uint64_t a = (cursor_ + 15) & ~uint64_t(15);
  // Aborts rather than returning 0, so callers use the address without a check.
  if (a + size > place.arena + place.arena_size) {
    std::fprintf(stderr, "test image arena full\n");
    std::abort();
  }
  cursor_ = a + size;
  // An earlier image may have used the same arena, and fields that are not set must still read as
  // 0.
  std::memset(mem.find(a, size), 0, size);
  return a;
}

uint64_t GameImage::string(const std::string& s) {
  uint64_t a = alloc(s.size() + 1);
  mem.put_string(a, s);
  return a;
}

void GameImage::set_tick(int32_t tick) { mem.put(network_client + kTickAt, tick); }
void GameImage::set_build(int32_t build) { mem.put(place.engine_globals + kBuildNumberAt, build); }

uint64_t GameImage::chunk(uint32_t number) {
  uint64_t slot = entity_system + 16 + 8 * uint64_t(number);
  uint64_t c = 0;
  mem.read(slot, &c, sizeof c);
  // A zero slot means the chunk does not exist yet. It is made on first use, so an image with low
  // indices pays for one chunk of 512 * 0x68 = 53248 bytes.
  if (c == 0) {
    c = alloc(512 * kIdentityStride);
    mem.put(slot, c);
  }
  return c;
}

uint64_t GameImage::identity(uint32_t index) {
  // The low 9 bits pick the entry and the rest the chunk: index 1000 is entry 488 of chunk 1.
  return chunk(index >> 9) + uint64_t(index & 0x1FF) * kIdentityStride;
}

uint64_t GameImage::add_entity(uint32_t index, const std::optional<std::string>& designer,
                               size_t size) {
  uint64_t e = alloc(size);
  uint64_t id = identity(index);
  // Identity and entity point at each other, so a reader can go from the index to the object and
  // back.
  mem.put(id, e);
  mem.put(e + kEntityIdentityAt, id);
  mem.put(id + kDesignerAt, designer ? string(*designer) : uint64_t{0});
  return e;
}

// Writes the run-time type information of 64-bit MSVC code: the object points to its function
// table, the 8 bytes before the table point to the locator, and the locator leads to the type
// whose name starts at +16. The arena's start plays the module base here.
void GameImage::set_class(uint64_t object, const std::string& decorated) {
  uint64_t module = place.arena;
  uint64_t table = alloc(64) + 8;
  uint64_t locator = alloc(32);
  uint64_t type = alloc(16 + decorated.size() + 1);
  mem.put_string(type + 16, decorated);
  // Signature 1 marks the 64-bit form, in which the locator holds 32-bit distances from the module
  // base instead of pointers.
  mem.put(locator, uint32_t{1});
  mem.put(locator + 12, static_cast<int32_t>(type - module));
  // The locator's own distance lets a reader recover the base: locator address minus this value.
  mem.put(locator + 20, static_cast<int32_t>(locator - module));
  mem.put(table - 8, locator);
  // Takes the object's first 8 bytes, which the layout leaves free of fields.
  mem.put(object, table);
}

// Builds outward from the controller to the pawn and its services. A part the spec leaves out
// keeps a null pointer or kNoHandle, and its ids stay 0.
PlayerIds GameImage::add_player(uint32_t slot, const PlayerSpec& s) {
  PlayerIds ids;
  uint64_t c = ids.controller = add_entity(slot, std::string("cs_player_controller"));
  set(c, kTeamNum, s.team);
  set(c, kPawnIsAlive, s.alive);
  if (s.money) {
    uint64_t money = alloc(kObjectSize);
    set(c, kMoneyServices, money);
    set(money, kAccount, *s.money);
  }
  set(c, kArmor, s.armor);
  set(c, kHasHelmet, s.helmet);
  set(c, kHasDefuser, s.kit);
  set(c, kScore, s.score);
  set(c, kMvps, s.mvps);
  // 127 characters and the NUL fill the 128 bytes reserved for the name.
  mem.put_string(field(c, kPlayerName), s.name.substr(0, 127));
  set(c, kSteamId, s.steam_id);
  set(c, kIsHltv, s.hltv);
  set(c, kPawn, kNoHandle);
  set(c, kObserverPawn, kNoHandle);
  set(c, kPlayerPawn, kNoHandle);
  // The three handles were set to kNoHandle above because zeroed memory would read as a handle to
  // index 0.
  if (!s.pawn) return ids;

  const PawnSpec& ps = *s.pawn;
  // Indices are handed out from 100 upwards, so slots and indices chosen by a test must keep clear
  // of those already taken.
  ids.pawn_index = take_index();
  uint64_t p = ids.pawn = add_entity(ids.pawn_index, std::string("cs_player_pawn"));
  set(c, kPlayerPawn, handle(ids.pawn_index));
  set(p, kHealth, ps.hp);
  set(p, kEyeAngles, ps.eyes);
  mem.put(field(p, kSpottedState) + field_offset(kSpottedByMask), ps.spotted);
  set(p, kFlashDuration, ps.flash);
  set(p, kIsScoped, ps.scoped);
  set(p, kIsDefusing, ps.defusing);
  set(p, kIsWalking, ps.walking);
  if (ps.movement_services) {
    uint64_t move = alloc(kObjectSize);
    set(p, kMovementServices, move);
    set(move, kDuckAmount, ps.duck);
  }
  set(p, kShotsFired, ps.shots);
  if (ps.scene_node) {
    uint64_t node = alloc(kObjectSize);
    set(p, kSceneNode, node);
    set(node, kAbsOrigin, ps.pos);
  }
  set(p, kAbsVelocity, ps.vel);
  if (ps.place) mem.put_string(field(p, kLastPlaceName), ps.place->substr(0, 31));
  if (!ps.weapon_services) return ids;
  uint64_t ws = ids.weapon_services = alloc(kObjectSize);
  set(p, kWeaponServices, ws);
  set(ws, kActiveWeapon, kNoHandle);
  // The active weapon is an entity of its own and does not enter the inventory; naming it there as
  // well creates a second entity.
  if (ps.active) {
    uint32_t index = take_index();
    uint64_t w = add_entity(index, *ps.active);
    set(w, kClip1, ps.clip);
    set(ws, kActiveWeapon, handle(index));
  }
  if (!ps.inventory.empty()) {
    uint64_t elements = alloc(4 * ps.inventory.size());
    for (size_t i = 0; i < ps.inventory.size(); ++i) {
      uint32_t index = take_index();
      add_entity(index, ps.inventory[i]);
      mem.put(elements + 4 * i, handle(index));
    }
    // The weapon list is a 32-bit count followed at +8 by the address of the handle array, hence
    // its 16 bytes in the layout.
    mem.put(field(ws, kMyWeapons), static_cast<int32_t>(ps.inventory.size()));
    mem.put(field(ws, kMyWeapons) + 8, elements);
  }
  return ids;
}

uint64_t GameImage::add_observer(const ObserverSpec& s) {
  uint64_t c = add_entity(s.slot, std::string("cs_player_controller"));
  set(c, kTeamNum, uint8_t{1});
  set(c, kIsHltv, s.hltv);
  mem.put_string(field(c, kPlayerName), s.name);
  set(c, kPlayerPawn, kNoHandle);
  set(c, kPawn, kNoHandle);
  set(c, kObserverPawn, kNoHandle);
  // All three handles are cleared above and only the one chosen by s.via gets this pawn, so a test
  // decides which path leads to it.
  uint32_t index = take_index();
  uint64_t p = add_entity(index, std::string("cs_player_pawn"));
  set(c, s.via, handle(index));
  uint64_t services = alloc(kObjectSize);
  set(p, kObserverServices, services);
  set(services, kObserverMode, s.mode);
  set(services, kObserverTarget, s.target);
  set(p, kViewAngle, s.angle);
  uint64_t node = alloc(kObjectSize);
  set(p, kSceneNode, node);
  set(node, kAbsOrigin, s.pos);
  return services;
}

uint64_t GameImage::game_rules() {
  uint64_t rules = 0;
  mem.read(place.client_globals + kGameRulesAt, &rules, sizeof rules);
  // The pointer in the globals is the only record of the object, so once the globals are cleared
  // the next call makes a new one.
  if (rules == 0) {
    rules = alloc(kObjectSize);
    mem.put(place.client_globals + kGameRulesAt, rules);
  }
  return rules;
}

uint64_t GameImage::add_bomb(int32_t site) {
  set(game_rules(), kBombPlanted, uint8_t{1});
  uint64_t bomb = alloc(kObjectSize);
  set_class(bomb, ".?AVC_PlantedC4@@");
  // The global holds one bomb; a second call replaces the pointer, and the earlier object is no
  // longer reached from there.
  mem.put(place.client_globals + kPlantedC4At, bomb);
  set(bomb, kBombSite, site);
  return bomb;
}

uint64_t GameImage::add_fire(uint32_t index, const std::vector<FirePoint>& points,
                             const std::string& name) {
  uint64_t e = add_entity(index, name);
  set(e, kFireCount, static_cast<int32_t>(points.size()));
  // The count above keeps the full size while the arrays stop at their room: 70 points give a
  // count of 70 and 64 stored entries.
  for (size_t i = 0; i < points.size() && i < 64; ++i) {
    mem.put(field(e, kFirePositions) + 12 * i, points[i].pos);
    mem.put(field(e, kFireIsBurning) + i, points[i].burning);
  }
  return e;
}

uint64_t GameImage::add_smoke(uint32_t index, bool popped, Vec3 detonation, Vec3 flying) {
  uint64_t e = add_entity(index, std::string("smokegrenade_projectile"));
  set(e, kDidSmokeEffect, uint8_t{popped});
  set(e, kSmokeDetonationPos, detonation);
  set(e, kThrower, kNoHandle);
  uint64_t node = alloc(kObjectSize);
  set(e, kSceneNode, node);
  set(node, kAbsOrigin, flying);
  return e;
}

uint64_t GameImage::add_grenade(uint32_t index, const std::string& name, uint32_t thrower,
                                Vec3 pos) {
  // The thrower is stored as given, so it must be a handle() value or kNoHandle rather than a bare
  // index.
  uint64_t e = add_entity(index, name);
  set(e, kThrower, thrower);
  uint64_t node = alloc(kObjectSize);
  set(e, kSceneNode, node);
  set(node, kAbsOrigin, pos);
  return e;
}

// These addresses are mere numbers, and the map owns the bytes behind them, so they can be read
// only through the map.
Placement fake_placement(MemoryMap& mem, size_t arena_size) {
  Placement p;
  p.client_base = 0x180000000ull;
  p.client_globals = p.client_base + 0x1000;
  p.engine_base = 0x190000000ull;
  p.engine_globals = p.engine_base + 0x2000;
  p.arena = 0x200000000000ull;
  p.arena_size = arena_size;
  mem.add_owned(p.client_base, 0x4000);
  mem.add_owned(p.engine_base, 0x4000);
  mem.add_owned(p.arena, arena_size);
  return p;
}

RealImageMemory::RealImageMemory(size_t arena_size)
    : arena(new uint8_t[arena_size]()),
      client(new uint8_t[0x1000]()),
      engine(new uint8_t[0x1000]()) {
  place.arena = reinterpret_cast<uint64_t>(arena.get());
  place.arena_size = arena_size;
  place.client_globals = reinterpret_cast<uint64_t>(client.get());
  // Nothing is mapped at this base; it only keeps the distances equal to those of
  // fake_placement(), 0x1000 for the client and 0x2000 for the engine.
  place.client_base = place.client_globals - 0x1000;
  place.engine_globals = reinterpret_cast<uint64_t>(engine.get());
  place.engine_base = place.engine_globals - 0x2000;
  mem.add_view(place.arena, arena.get(), arena_size);
  mem.add_view(place.client_globals, client.get(), 0x1000);
  mem.add_view(place.engine_globals, engine.get(), 0x1000);
}

// Cuts the image off at its roots and leaves the arena's bytes alone. A new GameImage starts again
// at the arena's beginning, where alloc() zeroes what it hands out, so the previous image must no
// longer be used.
void RealImageMemory::clear_globals() {
  std::memset(client.get(), 0, 0x1000);
  std::memset(engine.get(), 0, 0x1000);
}

}  // namespace plovik::testing
