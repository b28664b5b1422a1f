// Builds a game's memory image for tests: entity system, controllers, pawns, observers,
// bomb, grenades and game rules, at the offsets that offsets_text() writes out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game_memory.hpp"
#include "base/plovik_offsets.hpp"
#include "testing/memory_map.hpp"

namespace plovik::testing {

// Where an image lives. The module globals (entity system pointer, game rules, planted
// bomb; build number and network client) are written at the two globals addresses.
struct Placement {
  uint64_t arena = 0;
  size_t arena_size = 0;
  uint64_t client_base = 0;
  uint64_t client_globals = 0;
  uint64_t engine_base = 0;
  uint64_t engine_globals = 0;
};

// The same image layout for every test: the field offset of each key.
int64_t field_offset(Key k);
constexpr size_t kObjectSize = 0x800;

struct PawnSpec {
  int32_t hp = 100;
  Vec3 eyes{1.5f, 90.25f, 0};
  uint32_t spotted[2] = {0, 0};
  float flash = 0;
  uint8_t scoped = 0, defusing = 0, walking = 0;
  bool movement_services = true;
  float duck = 0;
  int32_t shots = 0;
  bool scene_node = true;
  Vec3 pos{100, 200, -50};
  Vec3 vel{0, 0, 0};
  std::optional<std::string> place = std::string("BombsiteA");
  bool weapon_services = true;
  std::optional<std::string> active = std::string("weapon_ak47");
  int32_t clip = 30;
  std::vector<std::string> inventory;
};

struct PlayerSpec {
  uint8_t team = 2;
  uint8_t alive = 1;
  std::optional<int32_t> money = 800;  // nullopt: no money services object
  int32_t armor = 0;
  uint8_t helmet = 0, kit = 0;
  int32_t score = 0, mvps = 0;
  std::string name = "player";
  uint64_t steam_id = 76561198000000000ull;
  uint8_t hltv = 0;
  std::optional<PawnSpec> pawn;  // nullopt: the pawn handle is 0xFFFFFFFF
};

struct PlayerIds {
  uint64_t controller = 0;
  uint64_t pawn = 0;
  uint32_t pawn_index = 0;
  uint64_t weapon_services = 0;
};

struct ObserverSpec {
  uint32_t slot = 0;
  int32_t mode = 4;
  uint32_t target = kNoHandle;  // handle of the observed entity
  Key via = kPlayerPawn;        // the controller handle that leads to the observing pawn
  Vec3 angle{10, 20, 0};
  Vec3 pos{1, 2, 3};
  uint8_t hltv = 0;
  std::string name = "caster";
};

class GameImage {
 public:
  GameImage(MemoryMap& mem, const Placement& place);

  MemoryMap& mem;
  Placement place;
  uint64_t entity_system = 0;
  uint64_t network_client = 0;

  // A complete offsets file for this image, without the keys in `omit`.
  std::string offsets_text(const std::set<std::string>& omit = {}, int64_t build = 14070,
                           int port = 0) const;

  uint64_t alloc(size_t size);  // zeroed, 16-byte aligned, inside the arena
  uint64_t field(uint64_t object, Key k) const { return object + field_offset(k); }
  template <class T>
  void set(uint64_t object, Key k, const T& v) {
    mem.put(field(object, k), v);
  }
  uint64_t string(const std::string& s);  // a NUL-terminated copy in the arena

  void set_tick(int32_t tick);
  void set_build(int32_t build);
  uint64_t chunk(uint32_t number);  // creates the chunk when needed
  uint64_t identity(uint32_t index);
  // A valid entity at `index` with this designer name (null name pointer when nullopt).
  uint64_t add_entity(uint32_t index, const std::optional<std::string>& designer,
                      size_t size = kObjectSize);
  uint32_t take_index() { return next_index_++; }
  uint64_t used_end() const { return cursor_; }
  static uint32_t handle(uint32_t index) { return index | (5u << 15); }
  // Gives the object run-time type information naming `decorated` (for example
  // ".?AVC_Inferno@@").
  void set_class(uint64_t object, const std::string& decorated);

  PlayerIds add_player(uint32_t slot, const PlayerSpec& spec);
  uint64_t add_observer(const ObserverSpec& spec);  // returns its observer services object
  uint64_t game_rules();                            // created on first use
  uint64_t add_bomb(int32_t site);                  // planted and named C_PlantedC4
  struct FirePoint {
    Vec3 pos;
    uint8_t burning = 1;
  };
  uint64_t add_fire(uint32_t index, const std::vector<FirePoint>& points,
                    const std::string& name = "inferno");
  uint64_t add_smoke(uint32_t index, bool popped, Vec3 detonation, Vec3 flying);
  uint64_t add_grenade(uint32_t index, const std::string& name, uint32_t thrower, Vec3 pos);

 private:
  uint64_t cursor_;
  uint32_t next_index_ = 100;
};

// An arena placement inside one MemoryMap with owned storage at fixed fake addresses.
Placement fake_placement(MemoryMap& mem, size_t arena_size = 4 << 20);

// An image in this process's own memory, for the real platform to read: the map's regions
// are views over buffers at their real addresses.
struct RealImageMemory {
  explicit RealImageMemory(size_t arena_size = 4 << 20);
  void clear_globals();
  MemoryMap mem;
  Placement place;
  std::unique_ptr<uint8_t[]> arena, client, engine;
};

}  // namespace plovik::testing
