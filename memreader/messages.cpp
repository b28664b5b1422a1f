#include "messages.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace plovik {

namespace {

constexpr size_t kFragmentBytes = 512;
constexpr uint32_t kMaxSlot = 64;
constexpr uint32_t kFirstGrenadeIndex = 65;
constexpr uint32_t kMaxFirePoints = 64;
constexpr int32_t kMaxInventory = 32;

const char* sep(bool first) { return first ? "" : ","; }

void append_vec3_member(std::string& out, const char* key, const Vec3& v) {
  appendf(out, ",\"%s\":[%.1f,%.1f,%.1f]", key, shown(v.x), shown(v.y), shown(v.z));
}

// Position of an entity's scene node; zeros when the node or its origin cannot be read.
Vec3 scene_origin(const Game& g, uint64_t entity) {
  Vec3 pos;
  uint64_t node = 0;
  if (read_u64(g, at(entity, g, kSceneNode), node) && node != 0) {
    read_vec3(g, at(node, g, kAbsOrigin), pos);
  }
  return pos;
}

uint8_t byte_at(const Game& g, uint64_t a) { return read_or<uint8_t>(g, a, 0); }
int32_t int_at(const Game& g, uint64_t a, int32_t fallback = 0) {
  return static_cast<int32_t>(read_or<uint32_t>(g, a, static_cast<uint32_t>(fallback)));
}
float float_at(const Game& g, uint64_t a) { return read_or<float>(g, a, 0.0f); }

void append_inventory(const Game& g, std::string& out, uint64_t es, uint64_t services) {
  uint64_t weapons = at(services, g, kMyWeapons);
  int32_t count = int_at(g, weapons);
  if (count < 1 || count > kMaxInventory) return;
  uint64_t elements = 0;
  if (!read_u64(g, weapons + 8, elements) || elements == 0) return;
  out += ",\"inv\":[";
  bool first = true;
  char name[64];
  for (int32_t i = 0; i < count; ++i) {
    uint32_t handle = read_or<uint32_t>(g, elements + 4 * uint64_t(i), kNoHandle);
    if (!designer_name_by_handle(g, es, handle, name, sizeof name)) continue;
    out += sep(first);
    append_json_string(out, name);
    first = false;
  }
  out += ']';
}

void append_pawn(const Game& g, std::string& out, uint64_t es, uint64_t pawn) {
  Vec3 eyes;
  read_vec3(g, at(pawn, g, kEyeAngles), eyes);
  uint32_t spotted[2] = {0, 0};
  if ((*g.off)[kSpottedState] != kAbsent && (*g.off)[kSpottedByMask] != kAbsent) {
    uint64_t mask = at(at(pawn, g, kSpottedState), g, kSpottedByMask);
    read_u32(g, mask, spotted[0]);
    read_u32(g, mask + 4, spotted[1]);
  }
  float duck = 0;
  uint64_t movement = 0;
  if (read_u64(g, at(pawn, g, kMovementServices), movement) && movement != 0) {
    duck = float_at(g, at(movement, g, kDuckAmount));
  }
  appendf(out,
          ",\"hp\":%d,\"ang\":[%.1f,%.1f],\"sp\":[%u,%u],\"fl\":%.2f,\"scp\":%d,\"df\":%d,"
          "\"wk\":%d,\"dk\":%.2f,\"sh\":%d",
          int_at(g, at(pawn, g, kHealth)), shown(eyes.x), shown(eyes.y), spotted[0], spotted[1],
          shown(float_at(g, at(pawn, g, kFlashDuration))), byte_at(g, at(pawn, g, kIsScoped)),
          byte_at(g, at(pawn, g, kIsDefusing)), byte_at(g, at(pawn, g, kIsWalking)), shown(duck),
          int_at(g, at(pawn, g, kShotsFired)));
  append_vec3_member(out, "pos", scene_origin(g, pawn));
  Vec3 velocity;
  read_vec3(g, at(pawn, g, kAbsVelocity), velocity);
  append_vec3_member(out, "vel", velocity);

  char place[32];
  if (read_cstring(g, at(pawn, g, kLastPlaceName), place, sizeof place)) {
    out += ",\"pl\":";
    append_json_string(out, place);
  }

  uint64_t services = 0;
  if (!read_u64(g, at(pawn, g, kWeaponServices), services) || services == 0) return;
  uint32_t active = read_or<uint32_t>(g, at(services, g, kActiveWeapon), kNoHandle);
  char name[64];
  if (designer_name_by_handle(g, es, active, name, sizeof name)) {
    out += ",\"w\":";
    append_json_string(out, name);
    int32_t clip = -1;
    uint64_t weapon = entity_by_index(g, es, active & 0x7FFF);
    if (weapon) clip = int_at(g, at(weapon, g, kClip1), -1);
    appendf(out, ",\"cl\":%d", clip);
  }
  append_inventory(g, out, es, services);
}

void append_observer(const Game& g, const MessageScratch& scratch, std::string& out,
                     const ObserverEntry& e, bool first) {
  Vec3 angle;
  read_vec3(g, at(e.pawn, g, kViewAngle), angle);
  int32_t target_slot = 0;
  if (e.target >= 1 && e.target <= static_cast<int32_t>(kMaxEntityIndex)) {
    target_slot = scratch.slot_of_entity[e.target];
  }
  appendf(out, "%s{\"i\":%d,\"md\":%d,\"te\":%d,\"tg\":%d,\"ang\":[%.1f,%.1f]", sep(first), e.slot,
          e.mode, e.target, target_slot, shown(angle.x), shown(angle.y));
  append_vec3_member(out, "pos", scene_origin(g, e.pawn));
  out += '}';
}

void append_fire(const Game& g, std::string& list, uint64_t entity, uint32_t index) {
  uint32_t count = read_or<uint32_t>(g, at(entity, g, kFireCount), 0);
  if (count > kMaxFirePoints) return;
  appendf(list, "%s{\"i\":%u,\"pts\":[", sep(list.empty()), index);
  bool first = true;
  uint64_t burning = at(entity, g, kFireIsBurning);
  uint64_t positions = at(entity, g, kFirePositions);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t on = 0;
    Vec3 p;
    if (!read_u8(g, burning + i, on) || on == 0) continue;
    if (!read_vec3(g, positions + 12 * uint64_t(i), p)) continue;
    appendf(list, "%s[%.0f,%.0f,%.0f]", sep(first), shown(p.x), shown(p.y), shown(p.z));
    first = false;
  }
  list += "]}";
}

}  // namespace

void appendf(std::string& out, const char* format, ...) {
  char buf[kFragmentBytes];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return;
  out.append(buf, static_cast<size_t>(n));
}

void append_json_string(std::string& out, const char* text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(esc, sizeof esc);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

double shown(float f) { return std::isfinite(f) ? static_cast<double>(f) : 0.0; }

void MessageScratch::clear_slots() {
  for (int i = 0; i < filled_count; ++i) slot_of_entity[filled[i]] = 0;
  filled_count = 0;
}

MessageScratch::MessageScratch() {
  std::memset(slot_of_entity, 0, sizeof slot_of_entity);
  smokes.reserve(4096);
  fires.reserve(1 << 17);
  others.reserve(4096);
}

void append_players(const Game& g, MessageScratch& scratch, std::string& out, uint64_t es) {
  // The slot table is read only after this array within one message, so emptying it here
  // is emptying it before anything else.
  scratch.clear_slots();
  out += ",\"p\":[";
  bool first = true;
  for (uint32_t slot = 1; slot <= kMaxSlot; ++slot) {
    uint64_t c = 0;
    if (!controller_by_slot(g, es, slot, c)) continue;
    uint8_t team = byte_at(g, at(c, g, kTeamNum));
    if (team != 2 && team != 3) continue;
    uint32_t pawn_handle = read_or<uint32_t>(g, at(c, g, kPlayerPawn), kNoHandle);
    uint64_t pawn = 0;
    if (pawn_handle != kNoHandle) {
      pawn = entity_by_index(g, es, pawn_handle & 0x7FFF);
      if (pawn) {
        uint16_t index = static_cast<uint16_t>(pawn_handle & 0x7FFF);
        scratch.slot_of_entity[index] = static_cast<int32_t>(slot);
        if (scratch.filled_count < 64) scratch.filled[scratch.filled_count++] = index;
      }
    }
    int32_t money = -1;
    uint64_t money_services = 0;
    if (read_u64(g, at(c, g, kMoneyServices), money_services) && money_services != 0) {
      money = int_at(g, at(money_services, g, kAccount));
    }
    appendf(out,
            "%s{\"i\":%u,\"t\":%d,\"al\":%d,\"m\":%d,\"ar\":%d,\"hm\":%d,\"kt\":%d,\"sc\":%d,"
            "\"mvp\":%d",
            sep(first), slot, team, byte_at(g, at(c, g, kPawnIsAlive)), money,
            int_at(g, at(c, g, kArmor)), byte_at(g, at(c, g, kHasHelmet)),
            byte_at(g, at(c, g, kHasDefuser)), int_at(g, at(c, g, kScore)),
            int_at(g, at(c, g, kMvps)));
    first = false;
    if (pawn) append_pawn(g, out, es, pawn);
    out += '}';
  }
  out += ']';
}

int collect_observers(const Game& g, uint64_t es, ObserverEntry* entries, int max) {
  static constexpr Key kCandidates[] = {kPlayerPawn, kPawn, kObserverPawn};
  int n = 0;
  for (uint32_t slot = 1; slot <= kMaxSlot && n < max; ++slot) {
    uint64_t c = 0;
    if (!controller_by_slot(g, es, slot, c)) continue;
    uint8_t team = 0;
    if (!read_u8(g, at(c, g, kTeamNum), team) || team != 1) continue;
    uint8_t hltv = 0;
    if (read_u8(g, at(c, g, kIsHltv), hltv) && hltv != 0) continue;
    for (Key k : kCandidates) {
      uint32_t handle = 0;
      if (!read_u32(g, at(c, g, k), handle) || handle == kNoHandle) continue;
      uint64_t pawn = entity_by_index(g, es, handle & 0x7FFF);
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

void append_c4(const Game& g, std::string& out) {
  uint64_t rules = 0, bomb = 0;
  uint8_t planted = 0;
  char cls[64];
  if (!read_u64(g, at(g.client_base, g, kGameRules), rules) || rules == 0 ||
      !read_u8(g, at(rules, g, kBombPlanted), planted) || planted == 0 ||
      !read_u64(g, at(g.client_base, g, kPlantedC4), bomb) || bomb == 0 ||
      !rtti_class_name(g, bomb, cls, sizeof cls) || std::strcmp(cls, "C_PlantedC4") != 0) {
    out += ",\"c4\":null";
    return;
  }
  appendf(out, ",\"c4\":{\"site\":%d,\"tk\":%d,\"blow\":%.3f,\"df\":%d,\"dfEnd\":%.3f,\"dfd\":%d",
          int_at(g, at(bomb, g, kBombSite), -1), byte_at(g, at(bomb, g, kBombTicking)),
          shown(float_at(g, at(bomb, g, kC4Blow))), byte_at(g, at(bomb, g, kBeingDefused)),
          shown(float_at(g, at(bomb, g, kDefuseCountDown))), byte_at(g, at(bomb, g, kBombDefused)));
  append_vec3_member(out, "pos", scene_origin(g, bomb));
  out += '}';
}

void append_grenades(const Game& g, MessageScratch& scratch, std::string& out, uint64_t es) {
  scratch.smokes.clear();
  scratch.fires.clear();
  scratch.others.clear();
  char name[64];
  for (uint32_t index = kFirstGrenadeIndex; index <= kMaxEntityIndex; ++index) {
    if ((index & 0x1FF) == 0) {
      uint64_t chunk = 0;
      if (!read_u64(g, es + 16 + 8 * uint64_t(index >> 9), chunk) || chunk == 0) {
        index += 0x1FF;  // the loop's increment moves on to the next chunk
        continue;
      }
    }
    uint64_t identity = 0;
    uint64_t e = entity_by_index(g, es, index, &identity);
    if (!e) continue;
    uint64_t name_ptr = read_or<uint64_t>(g, at(identity, g, kDesignerName), 0);
    if (!read_cstring(g, name_ptr, name, sizeof name) || name[0] == '\0') {
      if (!rtti_class_name(g, e, name, sizeof name)) continue;
    }
    if (std::strcmp(name, "inferno") == 0 || std::strcmp(name, "C_Inferno") == 0) {
      append_fire(g, scratch.fires, e, index);
      continue;
    }
    if (!std::strstr(name, "_projectile") && !std::strstr(name, "GrenadeProjectile")) continue;
    bool smoke_kind = std::strcmp(name, "smokegrenade_projectile") == 0 ||
                      std::strcmp(name, "C_SmokeGrenadeProjectile") == 0;
    if (smoke_kind && byte_at(g, at(e, g, kDidSmokeEffect)) != 0) {
      Vec3 pos;
      read_vec3(g, at(e, g, kSmokeDetonationPos), pos);
      appendf(scratch.smokes, "%s{\"i\":%u", sep(scratch.smokes.empty()), index);
      append_vec3_member(scratch.smokes, "pos", pos);
      scratch.smokes += '}';
      continue;
    }
    uint32_t thrower = read_or<uint32_t>(g, at(e, g, kThrower), kNoHandle);
    int32_t by = 0;
    if (thrower != kNoHandle && (thrower & 0x7FFF) <= kMaxEntityIndex) {
      by = scratch.slot_of_entity[thrower & 0x7FFF];
    }
    std::string& list = scratch.others;
    appendf(list, "%s{\"i\":%u,\"k\":", sep(list.empty()), index);
    append_json_string(list, name);
    appendf(list, ",\"by\":%d", by);
    append_vec3_member(list, "pos", scene_origin(g, e));
    list += '}';
  }
  out += ",\"sm\":[";
  out += scratch.smokes;
  out += "],\"fi\":[";
  out += scratch.fires;
  out += "],\"nd\":[";
  out += scratch.others;
  out += ']';
}

void append_round(const Game& g, std::string& out) {
  uint64_t rules = 0;
  if (!read_u64(g, at(g.client_base, g, kGameRules), rules) || rules == 0) {
    out += ",\"r\":null";
    return;
  }
  int timeout =
      byte_at(g, at(rules, g, kTerroristTimeOut)) != 0 || byte_at(g, at(rules, g, kCtTimeOut)) != 0;
  appendf(out,
          ",\"r\":{\"fz\":%d,\"wu\":%d,\"rs\":%.3f,\"rt\":%d,\"n\":%d,\"bp\":%d,\"to\":%d,"
          "\"tech\":%d,\"wait\":%d,\"pz\":%d}",
          byte_at(g, at(rules, g, kFreezePeriod)), byte_at(g, at(rules, g, kWarmupPeriod)),
          shown(float_at(g, at(rules, g, kRoundStartTime))), int_at(g, at(rules, g, kRoundTime)),
          int_at(g, at(rules, g, kTotalRoundsPlayed)), byte_at(g, at(rules, g, kBombPlanted)),
          timeout, byte_at(g, at(rules, g, kTechnicalTimeOut)),
          byte_at(g, at(rules, g, kWaitingForResume)), byte_at(g, at(rules, g, kGamePaused)));
}

void build_tick_message(const Game& g, MessageScratch& scratch, std::string& out, uint64_t es,
                        int32_t tick, int pov, const ObserverEntry* observers, int count) {
  appendf(out, "{\"tk\":%d,\"pov\":%d", tick, pov);
  append_players(g, scratch, out, es);
  out += ",\"o\":[";
  for (int i = 0; i < count; ++i) append_observer(g, scratch, out, observers[i], i == 0);
  out += ']';
  append_c4(g, out);
  append_grenades(g, scratch, out, es);
  append_round(g, out);
  out += "}\n";
}

void build_roster(const Game& g, std::string& out, uint64_t es) {
  out += "{\"roster\":[";
  bool first = true;
  char name[128];
  for (uint32_t slot = 1; slot <= kMaxSlot; ++slot) {
    uint64_t c = 0;
    if (!controller_by_slot(g, es, slot, c)) continue;
    read_cstring(g, at(c, g, kPlayerName), name, sizeof name);
    appendf(out, "%s{\"i\":%u,\"sid\":\"%llu\",\"t\":%d,\"tv\":%d,\"n\":", sep(first), slot,
            static_cast<unsigned long long>(read_or<uint64_t>(g, at(c, g, kSteamId), 0)),
            byte_at(g, at(c, g, kTeamNum)), byte_at(g, at(c, g, kIsHltv)));
    append_json_string(out, name);
    out += '}';
    first = false;
  }
  out += "]}\n";
}

}  // namespace plovik
