#include "game_memory.hpp"

#include <cstring>

namespace plovik {

bool read_bytes(const Game& g, uint64_t address, void* dst, size_t size) {
  if (!address_ok(address)) return false;
  return g.os->copy(address, dst, size);
}

bool read_cstring(const Game& g, uint64_t address, char* buf, size_t capacity) {
  buf[0] = '\0';
  if (!address_ok(address)) return false;
  if (!g.os->copy_cstring(address, buf, capacity)) {
    buf[0] = '\0';
    return false;
  }
  return true;
}

uint64_t entity_by_index(const Game& g, uint64_t es, uint32_t index, uint64_t* identity) {
  if (index > kMaxEntityIndex) return 0;
  uint64_t chunk = 0;
  if (!read_u64(g, es + 16 + 8 * uint64_t(index >> 9), chunk) || chunk == 0) return 0;
  uint64_t id = chunk + uint64_t(index & 0x1FF) * static_cast<uint64_t>(g.off->identity_stride());
  if (id == 0) return 0;
  uint64_t entity = 0;
  if (!read_u64(g, id, entity) || entity == 0) return 0;
  uint64_t back = read_or<uint64_t>(g, at(entity, g, kEntityIdentity), 0);
  if (back != id) return 0;
  if (identity) *identity = id;
  return entity;
}

bool designer_name_by_handle(const Game& g, uint64_t es, uint32_t handle, char* buf,
                             size_t capacity) {
  buf[0] = '\0';
  if (handle == kNoHandle) return false;
  uint32_t index = handle & 0x7FFF;
  if (index > kMaxEntityIndex) return false;
  uint64_t id = 0;
  if (!entity_by_index(g, es, index, &id)) return false;
  uint64_t name = read_or<uint64_t>(g, at(id, g, kDesignerName), 0);
  return read_cstring(g, name, buf, capacity);
}

bool controller_by_slot(const Game& g, uint64_t es, uint32_t slot, uint64_t& controller) {
  uint64_t id = 0;
  controller = entity_by_index(g, es, slot, &id);
  if (!controller) return false;
  char name[48];
  uint64_t name_ptr = read_or<uint64_t>(g, at(id, g, kDesignerName), 0);
  return read_cstring(g, name_ptr, name, sizeof name) &&
         std::strcmp(name, "cs_player_controller") == 0;
}

bool rtti_class_name(const Game& g, uint64_t object, char* buf, size_t capacity) {
  buf[0] = '\0';
  uint64_t table = 0;
  if (!read_u64(g, object, table) || table == 0) return false;
  uint64_t locator = 0;
  if (!read_u64(g, table - 8, locator) || locator == 0) return false;
  uint32_t signature = 0;
  if (!read_u32(g, locator, signature) || signature != 1) return false;
  int32_t own = static_cast<int32_t>(read_or<uint32_t>(g, locator + 20, 0));
  int32_t type = static_cast<int32_t>(read_or<uint32_t>(g, locator + 12, 0));
  uint64_t module = locator - static_cast<uint64_t>(int64_t{own});
  char decorated[96];
  if (!read_cstring(g, module + static_cast<uint64_t>(int64_t{type}) + 16, decorated,
                    sizeof decorated)) {
    return false;
  }
  if (std::strncmp(decorated, ".?AV", 4) != 0) return false;
  const char* name = decorated + 4;
  size_t n = 0;
  while (name[n] != '\0' && name[n] != '@' && n + 1 < capacity) {
    buf[n] = name[n];
    ++n;
  }
  buf[n] = '\0';
  return n > 0;
}

}  // namespace plovik
