/*
 * Builds JSON lines from the game's memory: one message per tick and a roster. build_tick_message
 * writes players, observers, bomb, grenades and round in that order, and the order matters: the
 * player pass fills the table from pawn index to slot that the observers and the grenade walk look
 * up. MessageScratch carries that table, the copied entity chunk and the grenade lists from part
 * to part and from message to message. Failed reads mostly become default values, null or left-out
 * entries, so a message still closes its brackets when memory cannot be read.
 */
#include "messages.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plovik {

namespace {

// Size of appendf's stack buffer, terminator included, so the longest fragment it can append is
// 511 characters.
constexpr size_t kFragmentBytes = 512;
constexpr uint32_t kMaxSlot = 64;
// One past the last player slot, so the grenade walk never visits the controllers at 1 to 64.
constexpr uint32_t kFirstGrenadeIndex = 65;
// Bounds the count read from memory and sizes the stack arrays in append_fire; the two must stay
// equal.
constexpr uint32_t kMaxFirePoints = 64;
constexpr int32_t kMaxInventory = 32;
// How far ahead of the grenade walk the names of coming entities are asked into the cache.
constexpr uint32_t kNamesAhead = 8;

// The key carries its own punctuation, so a member is written in two puts: the key ,"hp": and the
// value 100 give ,"hp":100.
void put_int(TextWriter& out, const char* key, size_t key_size, int64_t v) {
  out.put(key, key_size);
  append_int(out, v);
}
template <size_t N>
void put_int(TextWriter& out, const char (&key)[N], int64_t v) {
  // N counts the literal's terminating NUL, which must not reach the output: ,"hp": is 6
  // characters in an array of 7.
  put_int(out, key, N - 1, v);
}
template <size_t N>
void put_fixed(TextWriter& out, const char (&key)[N], float v, int decimals) {
  out.put(key);
  append_fixed(out, shown(v), decimals);
}
// Up to three floats (an angle pair, a position) as a JSON array.
void put_floats(TextWriter& out, const float* v, int count, int decimals) {
  // Room for three values and no check on count, so a caller must not pass more.
  double shown_values[3];
  for (int i = 0; i < count; ++i) shown_values[i] = shown(v[i]);
  append_fixed_array(out, shown_values, count, decimals);
}
template <size_t N>
void put_vec3(TextWriter& out, const char (&key)[N], const Vec3& v, int decimals = 1) {
  out.put(key);
  const float xyz[3] = {v.x, v.y, v.z};
  put_floats(out, xyz, 3, decimals);
}

// Position of a scene node; zeros when it is null or its origin cannot be read.
Vec3 node_origin(const Game& g, uint64_t node) {
  Vec3 pos;
  // The null test comes before the offset is added, since null plus an offset is no longer zero
  // and would be read as an address.
  if (node != 0) read_vec3(g, at(node, g, kAbsOrigin), pos);
  return pos;
}
// Position of an entity's scene node; zeros when the node or its origin cannot be read.
Vec3 scene_origin(const Game& g, uint64_t entity) {
  return node_origin(g, read_or<uint64_t>(g, at(entity, g, kSceneNode), 0));
}

// What the grenade walk makes of an entity by its name.
enum class Thrown { kNone, kFire, kProjectile };

constexpr size_t kNameBytes = 64;

// Whether a name, NUL-terminated in its buffer, holds a 'j'; sixteen or eight bytes at a
// time. Of the zero-byte test's flags the lowest is exact and any false one lies above a
// true one, so the 'j' flags below the NUL's flag are exact.
[[gnu::always_inline]] inline bool holds_j(const char (&name)[kNameBytes]) {
#if defined(__SSE2__)
  // Each pass tests 16 bytes, and bit k of a mask stands for byte i + k, so a lower bit means an
  // earlier character.
  const __m128i zero = _mm_setzero_si128(), j = _mm_set1_epi8('j');
  for (size_t i = 0; i < kNameBytes; i += 16) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + i));
    auto nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, zero)));
    auto js = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, j)));
    // Isolating the lowest NUL bit and subtracting 1 leaves a mask of the bytes before it. For
    // "abj" followed by NUL and a stray 'j', nul has lowest bit 8, the mask is 7 and js holds 4
    // and 16: 4 survives, so the answer is true. For "ab", NUL, 'j' the mask is 3 and js is 8, so
    // the answer is false.
    if (nul != 0) return (js & ((nul & (~nul + 1)) - 1)) != 0;
    if (js != 0) return true;
  }
#else
  // The same search with eight bytes in one integer. It relies on little-endian order, where the
  // first character is the lowest byte and the lowest flag is therefore the earliest match.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  for (size_t i = 0; i < kNameBytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, name + i, sizeof w);
    uint64_t nul = (w - kOnes) & ~w & kHighs;
    // The XOR turns each 'j' into a zero byte, so the zero-byte test serves for both searches.
    uint64_t x = w ^ (kOnes * 'j');
    uint64_t js = (x - kOnes) & ~x & kHighs;
    if (nul != 0) return (js & ((nul & (~nul + 1)) - 1)) != 0;
    // Without a NUL in the word the flags need no mask: a false flag occurs only above a true one,
    // so a nonzero js means there is a real 'j'.
    if (js != 0) return true;
  }
#endif
  return false;
}

// False for a name that names neither a fire nor a projectile, as most names do: the quick
// test before thrown_kind. The name's buffer must be initialised whole: the test reads the
// words its NUL lies in.
inline bool may_be_thrown(const char (&name)[kNameBytes]) {
  // "inferno" and "C_Inferno" hold no 'j', so their first letters let them through. A name such as
  // "weapon_ak47" fails all three tests, while another name starting with 'i' passes here and is
  // turned down by thrown_kind.
  return name[0] == 'i' || name[0] == 'C' || holds_j(name);
}

// Fires are matched by the whole name, projectiles by a substring, so any prefix or suffix around
// the projectile part is accepted. Both spellings are needed because the walk passes either a
// designer name or a class name.
Thrown thrown_kind(const char (&name)[kNameBytes]) {
  if ((name[0] == 'i' && std::strcmp(name, "inferno") == 0) ||
      (name[0] == 'C' && std::strcmp(name, "C_Inferno") == 0)) {
    return Thrown::kFire;
  }
  // Both kinds of projectile name hold a 'j': most names are left out by one pass over them.
  if (!holds_j(name)) return Thrown::kNone;
  std::string_view text(name);
  if (text.find("_projectile") == std::string_view::npos &&
      text.find("GrenadeProjectile") == std::string_view::npos) {
    return Thrown::kNone;
  }
  return Thrown::kProjectile;
}

// An unreadable field comes out as 0 here and in the helpers below, so the message does not
// distinguish it from a stored zero.
uint8_t byte_at(const Game& g, uint64_t a) { return read_or<uint8_t>(g, a, 0); }
int32_t int_at(const Game& g, uint64_t a, int32_t fallback = 0) {
  // The fallback goes through the unsigned type and back unchanged: -1 becomes 0xFFFFFFFF and
  // returns as -1.
  return static_cast<int32_t>(read_or<uint32_t>(g, a, static_cast<uint32_t>(fallback)));
}
float float_at(const Game& g, uint64_t a) { return read_or<float>(g, a, 0.0f); }
uint8_t byte_of(const FieldBlock& b, Key k) { return b.value_or<uint8_t>(k, 0); }
int32_t int_of(const FieldBlock& b, Key k) {
  return static_cast<int32_t>(b.value_or<uint32_t>(k, 0));
}
float float_of(const FieldBlock& b, Key k) { return b.value_or<float>(k, 0.0f); }

// Writes the "inv" member, or nothing at all when the vector's size is outside 1 to 32 or its
// elements pointer is null or unreadable. Weapons whose names cannot be found are skipped, so the
// array may hold fewer names than the count, or none.
void append_inventory(const Game& g, TextWriter& out, const IdentityChunk& chunk,
                      uint64_t services) {
  uint64_t weapons = at(services, g, kMyWeapons);
  // The vector's size and its elements pointer, 8 bytes apart: one read, or two.
  int32_t count = 0;
  uint64_t elements = 0;
  uint8_t head[16];
  if (read_block(g, weapons, head, sizeof head)) {
    std::memcpy(&count, head, sizeof count);
    std::memcpy(&elements, head + 8, sizeof elements);
  } else {
    // The 16-byte read can fail although its parts are readable, so size and pointer are tried
    // separately before giving up.
    count = int_at(g, weapons);
    if (count < 1 || count > kMaxInventory || !read_u64(g, weapons + 8, elements)) return;
  }
  // This check must precede the reads below: count comes from game memory and sets how many
  // entries are written into the 32-element handles array.
  if (count < 1 || count > kMaxInventory || elements == 0) return;
  uint32_t handles[kMaxInventory];
  // An unreadable element becomes kNoHandle and leaves the others in place.
  read_each_or<uint32_t>(g, elements, handles, static_cast<size_t>(count), kNoHandle);
  out.put(",\"inv\":[");
  bool first = true;
  char name[64];
  for (int32_t i = 0; i < count; ++i) {
    if (!designer_name_by_handle(g, chunk, handles[i], name, sizeof name)) continue;
    out.put_sep(first);
    append_json_string(out, name);
    first = false;
  }
  out.put(']');
}

// The fields a player's controller and pawn are read for, laid out once per message.
struct PlayerPlans {
  // Both lists must name the keys that append_players and append_pawn ask of their FieldBlocks; a
  // new field there needs its key here too.
  explicit PlayerPlans(const Offsets& off)
      : controller(off, {kTeamNum, kPlayerPawn, kMoneyServices, kPawnIsAlive, kArmor, kHasHelmet,
                         kHasDefuser, kScore, kMvps}),
        pawn(off,
             {kEyeAngles, kSpottedState, kMovementServices, kHealth, kFlashDuration, kIsScoped,
              kIsDefusing, kIsWalking, kShotsFired, kSceneNode, kAbsVelocity, kWeaponServices}) {}
  FieldPlan controller, pawn;
};

// Adds members to the player object that append_players has opened and will close, so returning
// early still leaves valid JSON. Most fields come from one FieldBlock over the pawn; what lies
// behind a pointer is read separately.
void append_pawn(const Game& g, TextWriter& out, const IdentityChunk& chunk,
                 const FieldPlan& fields, uint64_t pawn) {
  const FieldBlock b(g, pawn, fields);
  Vec3 eyes;
  b.read(kEyeAngles, eyes);
  uint32_t spotted[2] = {0, 0};
  // The mask's address is the sum of two offsets, so both must be known. If either is absent, both
  // words stay 0.
  if ((*g.off)[kSpottedState] != kAbsent && (*g.off)[kSpottedByMask] != kAbsent) {
    uint64_t mask = at(b.address(kSpottedState), g, kSpottedByMask);
    b.read_at(mask, spotted[0]);
    b.read_at(mask + 4, spotted[1]);
  }
  float duck = 0;
  uint64_t movement = 0;
  if (b.read(kMovementServices, movement) && movement != 0) {
    duck = float_at(g, at(movement, g, kDuckAmount));
  }
  put_int(out, ",\"hp\":", int_of(b, kHealth));
  out.put(",\"ang\":");
  const float angles[2] = {eyes.x, eyes.y};
  put_floats(out, angles, 2, 1);
  out.put(",\"sp\":[");
  append_uint(out, spotted[0]);
  out.put(',');
  append_uint(out, spotted[1]);
  out.put(']');
  put_fixed(out, ",\"fl\":", float_of(b, kFlashDuration), 2);
  put_int(out, ",\"scp\":", byte_of(b, kIsScoped));
  put_int(out, ",\"df\":", byte_of(b, kIsDefusing));
  put_int(out, ",\"wk\":", byte_of(b, kIsWalking));
  put_fixed(out, ",\"dk\":", duck, 2);
  put_int(out, ",\"sh\":", int_of(b, kShotsFired));
  put_vec3(out, ",\"pos\":", node_origin(g, b.value_or<uint64_t>(kSceneNode, 0)));
  Vec3 velocity;
  b.read(kAbsVelocity, velocity);
  put_vec3(out, ",\"vel\":", velocity);

  char place[32];
  if (read_cstring(g, at(pawn, g, kLastPlaceName), place, sizeof place)) {
    out.put(",\"pl\":");
    append_json_string(out, place);
  }

  uint64_t services = 0;
  // Without weapon services there is neither an active weapon nor an inventory, so "w", "cl" and
  // "inv" are all left out.
  if (!b.read(kWeaponServices, services) || services == 0) return;
  uint32_t active = read_or<uint32_t>(g, at(services, g, kActiveWeapon), kNoHandle);
  char name[64];
  if (uint64_t weapon = designer_name_by_handle(g, chunk, active, name, sizeof name)) {
    out.put(",\"w\":");
    append_json_string(out, name);
    // Here -1 marks an unreadable count, since 0 is a real value for an empty clip.
    put_int(out, ",\"cl\":", int_at(g, at(weapon, g, kClip1), -1));
  }
  append_inventory(g, out, chunk, services);
}

// Depends on append_players having run for the same message, as it fills slot_of_entity.
void append_observer(const Game& g, const MessageScratch& scratch, TextWriter& out,
                     const ObserverEntry& e, bool first) {
  Vec3 angle;
  read_vec3(g, at(e.pawn, g, kViewAngle), angle);
  int32_t target_slot = 0;
  // The bounds keep the table lookup inside the entity range. Target 0, which collect_observers
  // stores for no target, gives slot 0, as does an entity that is no listed player's pawn.
  if (e.target >= 1 && e.target <= static_cast<int32_t>(kMaxEntityIndex)) {
    target_slot = scratch.slot_of_entity[e.target];
  }
  out.put_sep(first);
  put_int(out, "{\"i\":", e.slot);
  put_int(out, ",\"md\":", e.mode);
  put_int(out, ",\"te\":", e.target);
  put_int(out, ",\"tg\":", target_slot);
  out.put(",\"ang\":");
  const float angles[2] = {angle.x, angle.y};
  put_floats(out, angles, 2, 1);
  put_vec3(out, ",\"pos\":", scene_origin(g, e.pawn));
  out.put('}');
}

void append_fire(const Game& g, TextWriter& list, uint64_t entity, uint32_t index) {
  uint32_t count = read_or<uint32_t>(g, at(entity, g, kFireCount), 0);
  // An implausible count drops the whole fire, before the list is touched and before count is used
  // to fill the fixed arrays. A count of 0 still gives an entry, with empty "pts".
  if (count > kMaxFirePoints) return;
  list.put_sep(list.written() == 0);
  put_int(list, "{\"i\":", index);
  list.put(",\"pts\":[");
  // The burning flags and the positions, each in one read where it can be; a point whose
  // position cannot be read is left out, as one that is not burning.
  uint8_t burning[kMaxFirePoints];
  read_each_or<uint8_t>(g, at(entity, g, kFireIsBurning), burning, count, 0);
  uint64_t positions = at(entity, g, kFirePositions);
  Vec3 points[kMaxFirePoints];
  // Needs Vec3 to be three packed floats, as in the game's array. If the block read fails, each
  // burning point is read by itself, so one bad page does not lose them all.
  bool whole = count > 0 && read_block(g, positions, points, sizeof(Vec3) * count);
  bool first = true;
  for (uint32_t i = 0; i < count; ++i) {
    if (burning[i] == 0) continue;
    Vec3 p = points[i];
    if (!whole && !read_vec3(g, positions + sizeof(Vec3) * uint64_t(i), p)) continue;
    list.put_sep(first);
    const float xyz[3] = {p.x, p.y, p.z};
    put_floats(list, xyz, 3, 0);
    first = false;
  }
  list.put("]}");
}

}  // namespace

void appendf(std::string& out, const char* format, ...) {
  char buf[kFragmentBytes];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // vsnprintf returns the length it needed, so a result of 512 or more means the text was cut.
  // Such text is dropped whole, because half a fragment would break the message; errors and empty
  // results append nothing either.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return;
  out.append(buf, static_cast<size_t>(n));
}

// JSON has no notation for NaN or infinity, so both are written as 0.
double shown(float f) { return std::isfinite(f) ? static_cast<double>(f) : 0.0; }

// Zeroes just the entries noted in filled, which is cheaper than wiping the table for each
// message. An entry set without being noted would carry over into later messages.
void MessageScratch::clear_slots() {
  for (int i = 0; i < filled_count; ++i) slot_of_entity[filled[i]] = 0;
  filled_count = 0;
}

MessageScratch::MessageScratch() {
  // The whole table is zeroed once here, since clear_slots later resets only the entries that were
  // filled.
  std::memset(slot_of_entity, 0, sizeof slot_of_entity);
  // The reserved space is reused from message to message, because the lists are cleared and not
  // replaced; a longer list still grows as usual.
  smokes.reserve(4096);
  fires.reserve(1 << 17);
  others.reserve(4096);
}

namespace {

void append_players(const Game& g, MessageScratch& scratch, TextWriter& out, uint64_t es) {
  // The slot table is read only after this array within one message, so emptying it here
  // is emptying it before anything else.
  scratch.clear_slots();
  out.put(",\"p\":[");
  bool first = true;
  // The first chunk holds the slots and, mostly, their pawns and weapons; the grenade walk
  // of the same message goes on from this copy.
  scratch.chunk_of_players = scratch.chunk.load(g, es, 0);
  if (!scratch.chunk_of_players) {
    out.put(']');
    return;
  }
  const PlayerPlans plans(*g.off);
  for (uint32_t slot = 1; slot <= kMaxSlot; ++slot) {
    uint64_t c = 0;
    if (!controller_by_slot(g, scratch.chunk, slot, c)) continue;
    const FieldBlock b(g, c, plans.controller);
    uint8_t team = byte_of(b, kTeamNum);
    // Only teams 2 and 3 are listed; collect_observers takes team 1.
    if (team != 2 && team != 3) continue;
    uint32_t pawn_handle = b.value_or<uint32_t>(kPlayerPawn, kNoHandle);
    uint64_t pawn = 0;
    if (pawn_handle != kNoHandle) {
      // The low 15 bits of a handle are the entity index: 0x28041 & 0x7FFF is 0x41, entity 65.
      pawn = scratch.chunk.entity(g, pawn_handle & 0x7FFF);
      if (pawn) {
        uint16_t index = static_cast<uint16_t>(pawn_handle & 0x7FFF);
        // Lets observers and grenades name a player by slot. Slots start at 1, so 0 in this table
        // means no player.
        scratch.slot_of_entity[index] = static_cast<int32_t>(slot);
        if (scratch.filled_count < 64) scratch.filled[scratch.filled_count++] = index;
      }
    }
    // Money is -1 when there are no money services, but 0 when the services are there and the
    // account cannot be read.
    int32_t money = -1;
    uint64_t money_services = 0;
    if (b.read(kMoneyServices, money_services) && money_services != 0) {
      money = int_at(g, at(money_services, g, kAccount));
    }
    out.put_sep(first);
    put_int(out, "{\"i\":", slot);
    put_int(out, ",\"t\":", team);
    put_int(out, ",\"al\":", byte_of(b, kPawnIsAlive));
    put_int(out, ",\"m\":", money);
    put_int(out, ",\"ar\":", int_of(b, kArmor));
    put_int(out, ",\"hm\":", byte_of(b, kHasHelmet));
    put_int(out, ",\"kt\":", byte_of(b, kHasDefuser));
    put_int(out, ",\"sc\":", int_of(b, kScore));
    put_int(out, ",\"mvp\":", int_of(b, kMvps));
    first = false;
    // A player without a resolvable pawn is still listed, with the controller's fields alone.
    if (pawn) append_pawn(g, out, scratch.chunk, plans.pawn, pawn);
    out.put('}');
  }
  out.put(']');
}

void append_c4(const Game& g, TextWriter& out) {
  uint64_t rules = 0, bomb = 0;
  uint8_t planted = 0;
  char cls[64];
  // The conditions run left to right and each needs the one before it: the rules must be found
  // before the planted flag is read, and the bomb pointer before its class is checked. The class
  // name guards against a pointer to some other object; any failure writes null.
  if (!read_u64(g, at(g.client_base, g, kGameRules), rules) || rules == 0 ||
      !read_u8(g, at(rules, g, kBombPlanted), planted) || planted == 0 ||
      !read_u64(g, at(g.client_base, g, kPlantedC4), bomb) || bomb == 0 ||
      !rtti_class_name(g, bomb, cls, sizeof cls) || std::strcmp(cls, "C_PlantedC4") != 0) {
    out.put(",\"c4\":null");
    return;
  }
  put_int(out, ",\"c4\":{\"site\":", int_at(g, at(bomb, g, kBombSite), -1));
  put_int(out, ",\"tk\":", byte_at(g, at(bomb, g, kBombTicking)));
  put_fixed(out, ",\"blow\":", float_at(g, at(bomb, g, kC4Blow)), 3);
  put_int(out, ",\"df\":", byte_at(g, at(bomb, g, kBeingDefused)));
  put_fixed(out, ",\"dfEnd\":", float_at(g, at(bomb, g, kDefuseCountDown)), 3);
  put_int(out, ",\"dfd\":", byte_at(g, at(bomb, g, kBombDefused)));
  put_vec3(out, ",\"pos\":", scene_origin(g, bomb));
  out.put('}');
}

// The grenades, fires and smokes of the entities after the slots, each kind into its list.
void walk_grenades(const Game& g, MessageScratch& scratch, uint64_t es) {
  TextWriter smokes(scratch.smokes), fires(scratch.fires), others(scratch.others);
  // Zeroed because holds_j reads past the NUL within a block. Remains of an earlier, longer name
  // are harmless, as flags after the first NUL are masked out.
  char name[kNameBytes] = {};
  IdentityChunk& chunk = scratch.chunk;
  bool first_chunk_held = scratch.chunk_of_players;
  // The flag is taken and cleared at once, because the loads below overwrite the chunk and a later
  // walk must not mistake it for the first one.
  scratch.chunk_of_players = false;
  for (uint32_t index = kFirstGrenadeIndex; index <= kMaxEntityIndex; ++index) {
    bool reuse = index == kFirstGrenadeIndex && first_chunk_held;
    // A chunk holds 512 entities, so a load is due at multiples of 512. The walk starts at 65,
    // inside chunk 0, which needs a load of its own unless the players' copy is still held.
    if (((index & 0x1FF) == 0 || index == kFirstGrenadeIndex) && !reuse) {
      if (!chunk.load(g, es, index >> 9)) {
        // For example, a failed load at 512 sets index to 1023 and the increment makes it 1024,
        // the start of chunk 2.
        index |= 0x1FF;  // the loop's increment moves on to the next chunk
        continue;
      }
    }
    chunk.prefetch_name(index + kNamesAhead);
    IdentityChunk::Record record = chunk.record(g, index);
    uint64_t e = record.entity;
    if (!e) continue;
    // Most entities are neither grenades nor fires: their name alone leaves them out, whether
    // or not the entity would pass its check, so only the others are checked.
    bool named = read_cstring(g, record.designer_name, name, sizeof name) && name[0] != '\0';
    if (named && (!may_be_thrown(name) || thrown_kind(name) == Thrown::kNone)) continue;
    if (!IdentityChunk::points_back(g, record)) continue;
    // The class name is the fallback when the designer name is unreadable or empty; an entity with
    // neither is skipped.
    if (!named && !rtti_class_name(g, e, name, sizeof name)) continue;
    // Classified again because name may by now hold the class name, which the quick test above has
    // not seen.
    Thrown kind = thrown_kind(name);
    if (kind == Thrown::kFire) {
      append_fire(g, fires, e, index);
      continue;
    }
    if (kind == Thrown::kNone) continue;
    bool smoke_kind = std::strcmp(name, "smokegrenade_projectile") == 0 ||
                      std::strcmp(name, "C_SmokeGrenadeProjectile") == 0;
    // A smoke whose effect has not begun falls through and is listed among the others, with its
    // thrower and current position.
    if (smoke_kind && byte_at(g, at(e, g, kDidSmokeEffect)) != 0) {
      Vec3 pos;
      read_vec3(g, at(e, g, kSmokeDetonationPos), pos);
      smokes.put_sep(smokes.written() == 0);
      put_int(smokes, "{\"i\":", index);
      put_vec3(smokes, ",\"pos\":", pos);
      smokes.put('}');
      continue;
    }
    // "by" is the thrower's slot, or 0 when there is no thrower or it is not a listed player's
    // pawn. It uses the table filled by append_players for this message.
    uint32_t thrower = read_or<uint32_t>(g, at(e, g, kThrower), kNoHandle);
    int32_t by = 0;
    if (thrower != kNoHandle && (thrower & 0x7FFF) <= kMaxEntityIndex) {
      by = scratch.slot_of_entity[thrower & 0x7FFF];
    }
    others.put_sep(others.written() == 0);
    put_int(others, "{\"i\":", index);
    others.put(",\"k\":");
    append_json_string(others, name);
    put_int(others, ",\"by\":", by);
    put_vec3(others, ",\"pos\":", scene_origin(g, e));
    others.put('}');
  }
}

void append_grenades(const Game& g, MessageScratch& scratch, TextWriter& out, uint64_t es) {
  // The walk appends to these lists, so they must be emptied first or the last message's entries
  // would appear again.
  scratch.smokes.clear();
  scratch.fires.clear();
  scratch.others.clear();
  // One walk fills three lists side by side because entities come in index order, mixed in kind,
  // while the message groups them by kind.
  walk_grenades(g, scratch, es);
  out.put(",\"sm\":[");
  out.put(scratch.smokes.data(), scratch.smokes.size());
  out.put("],\"fi\":[");
  out.put(scratch.fires.data(), scratch.fires.size());
  out.put("],\"nd\":[");
  out.put(scratch.others.data(), scratch.others.size());
  out.put(']');
}

void append_round(const Game& g, TextWriter& out) {
  uint64_t rules = 0;
  if (!read_u64(g, at(g.client_base, g, kGameRules), rules) || rules == 0) {
    out.put(",\"r\":null");
    return;
  }
  // One flag for both teams' timeouts: 1 if either byte is nonzero, otherwise 0.
  int timeout =
      byte_at(g, at(rules, g, kTerroristTimeOut)) != 0 || byte_at(g, at(rules, g, kCtTimeOut)) != 0;
  put_int(out, ",\"r\":{\"fz\":", byte_at(g, at(rules, g, kFreezePeriod)));
  put_int(out, ",\"wu\":", byte_at(g, at(rules, g, kWarmupPeriod)));
  put_fixed(out, ",\"rs\":", float_at(g, at(rules, g, kRoundStartTime)), 3);
  put_int(out, ",\"rt\":", int_at(g, at(rules, g, kRoundTime)));
  put_int(out, ",\"n\":", int_at(g, at(rules, g, kTotalRoundsPlayed)));
  put_int(out, ",\"bp\":", byte_at(g, at(rules, g, kBombPlanted)));
  put_int(out, ",\"to\":", timeout);
  put_int(out, ",\"tech\":", byte_at(g, at(rules, g, kTechnicalTimeOut)));
  put_int(out, ",\"wait\":", byte_at(g, at(rules, g, kWaitingForResume)));
  put_int(out, ",\"pz\":", byte_at(g, at(rules, g, kGamePaused)));
  out.put('}');
}

}  // namespace

// The public forms wrap the caller's string in a TextWriter, which selects the overloads above.
// The text starts with a comma, so it must follow another member of an open object.
void append_players(const Game& g, MessageScratch& scratch, std::string& out, uint64_t es) {
  TextWriter w(out);
  append_players(g, scratch, w, es);
}

void append_c4(const Game& g, std::string& out) {
  TextWriter w(out);
  append_c4(g, w);
}

void append_grenades(const Game& g, MessageScratch& scratch, std::string& out, uint64_t es) {
  TextWriter w(out);
  append_grenades(g, scratch, w, es);
}

void append_round(const Game& g, std::string& out) {
  TextWriter w(out);
  append_round(g, w);
}

// Fills entries with at most one observer per slot, up to max, and returns how many. Each entry
// keeps the pawn's address, which append_observer reads again, so entries should be used promptly
// and not kept while the game moves on.
int collect_observers(const Game& g, MessageScratch& scratch, uint64_t es, ObserverEntry* entries,
                      int max) {
  static constexpr Key kCandidates[] = {kPlayerPawn, kPawn, kObserverPawn};
  // The slots' records in one copy; the chunk is loaded anew by the tick message's players.
  IdentityChunk& slots = scratch.chunk;
  // The load below replaces the chunk with a short copy of records 0 to 64, which the grenade walk
  // must not take for the full first chunk.
  scratch.chunk_of_players = false;
  if (!slots.load(g, es, 0, kMaxSlot + 1)) return 0;
  int n = 0;
  for (uint32_t slot = 1; slot <= kMaxSlot && n < max; ++slot) {
    uint64_t c = 0;
    if (!controller_by_slot(g, slots, slot, c)) continue;
    uint8_t team = 0;
    if (!read_u8(g, at(c, g, kTeamNum), team) || team != 1) continue;
    uint8_t hltv = 0;
    // Skips a controller whose flag is set; one whose flag cannot be read is kept.
    if (read_u8(g, at(c, g, kIsHltv), hltv) && hltv != 0) continue;
    // The candidates are tried in order, and the first pawn with observer services and a mode
    // above 0 wins; the break keeps a slot from being entered twice.
    for (Key k : kCandidates) {
      uint32_t handle = 0;
      if (!read_u32(g, at(c, g, k), handle) || handle == kNoHandle) continue;
      uint64_t pawn = slots.entity(g, handle & 0x7FFF);
      if (!pawn) continue;
      uint64_t services = 0;
      if (!read_u64(g, at(pawn, g, kObserverServices), services) || services == 0) continue;
      int32_t mode = int_at(g, at(services, g, kObserverMode));
      if (mode <= 0) continue;
      uint32_t target = read_or<uint32_t>(g, at(services, g, kObserverTarget), kNoHandle);
      entries[n++] =
          ObserverEntry{static_cast<int32_t>(slot), mode,
                        target == kNoHandle ? 0 : static_cast<int32_t>(target & 0x7FFF), pawn};
      break;
    }
  }
  return n;
}

// Appends one line to out without clearing it. The players must come before the observers and
// grenades, which look up slots in the table they fill.
void build_tick_message(const Game& g, MessageScratch& scratch, std::string& out, uint64_t es,
                        int32_t tick, int pov, const ObserverEntry* observers, int count) {
  TextWriter w(out);
  put_int(w, "{\"tk\":", tick);
  put_int(w, ",\"pov\":", pov);
  append_players(g, scratch, w, es);
  w.put(",\"o\":[");
  for (int i = 0; i < count; ++i) append_observer(g, scratch, w, observers[i], i == 0);
  w.put(']');
  append_c4(g, w);
  append_grenades(g, scratch, w, es);
  append_round(g, w);
  w.put("}\n");
}

// Lists controllers of all teams, unlike the tick message. It takes no scratch and looks up each
// slot through the entity system, so it can run without a tick message before it.
void build_roster(const Game& g, std::string& out, uint64_t es) {
  TextWriter w(out);
  w.put("{\"roster\":[");
  bool first = true;
  char name[128];
  for (uint32_t slot = 1; slot <= kMaxSlot; ++slot) {
    uint64_t c = 0;
    if (!controller_by_slot(g, es, slot, c)) continue;
    read_cstring(g, at(c, g, kPlayerName), name, sizeof name);
    w.put_sep(first);
    put_int(w, "{\"i\":", slot);
    // The 64-bit id is written as a string, since many JSON readers hold numbers as doubles, exact
    // only up to 2^53. The key of the next put_int begins with the closing quote.
    w.put(",\"sid\":\"");
    append_uint(w, read_or<uint64_t>(g, at(c, g, kSteamId), 0));
    put_int(w, "\",\"t\":", byte_at(g, at(c, g, kTeamNum)));
    put_int(w, ",\"tv\":", byte_at(g, at(c, g, kIsHltv)));
    w.put(",\"n\":");
    append_json_string(w, name);
    w.put('}');
    first = false;
  }
  w.put("]}\n");
}

}  // namespace plovik
