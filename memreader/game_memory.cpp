/*
 * Finds entities in the game's memory by index, handle or player slot, and reads their fields,
 * designer names and class names. A lookup either follows the live tables pointer by pointer or
 * goes through an IdentityChunk, whose load must run first to set its base and copy a run of
 * records. Either way an entity counts only if its own identity pointer leads back to the record
 * it was found through. FieldPlan merges a set of field offsets into stretches, and FieldBlock
 * copies those stretches for one object.
 */
#include "game_memory.hpp"

#include <cstring>

namespace plovik {

bool read_block(const Game& g, uint64_t address, void* dst, size_t size) {
  if (size == 0) return true;
  // Both the first and the last byte must lie in the accepted range, and the sum must not wrap
  // around; size 0 has left already, since size - 1 would underflow.
  if (!address_ok(address) || !address_ok(address + size - 1) || address + size - 1 < address) {
    return false;
  }
  return g.os->copy(address, dst, size);
}

uint64_t entity_by_index(const Game& g, uint64_t es, uint32_t index, uint64_t* identity) {
  if (index > kMaxEntityIndex) return 0;
  uint64_t chunk = 0;
  if (!read_u64(g, es + 16 + 8 * uint64_t(index >> 9), chunk) || chunk == 0) return 0;
  // The low 9 bits pick the record and the rest the chunk: index 1000 takes the chunk pointer at
  // es + 24 and record 488, which at stride 104 lies 50752 bytes in.
  uint64_t id = chunk + uint64_t(index & 0x1FF) * static_cast<uint64_t>(g.off->identity_stride());
  if (id == 0) return 0;
  uint64_t entity = 0;
  if (!read_u64(g, id, entity) || entity == 0) return 0;
  // A record may be stale or changing, so the entity must name this same record as its identity;
  // the caller's identity is written only after that.
  uint64_t back = read_or<uint64_t>(g, at(entity, g, kEntityIdentity), 0);
  if (back != id) return 0;
  if (identity) *identity = id;
  return entity;
}

FieldPlan::FieldPlan(const Offsets& off, std::initializer_list<Key> keys) {
  // The present fields' offsets in order; each stretch runs from a field to the end of the
  // last one within kStretch bytes of it (a field is taken as 16 bytes long).
  constexpr int64_t kField = 16, kStretch = 512;
  int64_t offsets[kMaxFields];
  int n = 0;
  for (Key k : keys) {
    int64_t o = off[k];
    if (o == kAbsent || o < 0 || n == kMaxFields) continue;
    int i = n++;
    // Insertion sort: the merging below measures each stretch from its lowest offset and needs
    // them ascending.
    for (; i > 0 && offsets[i - 1] > o; --i) offsets[i] = offsets[i - 1];
    offsets[i] = o;
  }
  for (int i = 0; i < n;) {
    int64_t from = offsets[i], to = from + kField;
    // Offsets 100, 200 and 700 give two stretches: 200 ends 116 bytes from 100 and joins it, while
    // 700 would end at 616, past 512, and starts its own.
    for (++i; i < n && offsets[i] + kField - from <= kStretch; ++i) to = offsets[i] + kField;
    stretches_[count_++] = Stretch{from, static_cast<uint64_t>(to - from)};
  }
}

FieldBlock::FieldBlock(const Game& g, uint64_t object, const FieldPlan& plan)
    : g_(g), object_(object) {
  size_t used = 0;
  for (int i = 0; i < plan.count_ && count_ < kMaxStretches; ++i) {
    uint64_t size = plan.stretches_[i].size;
    if (used + size > kBytes) break;
    uint64_t a = at(object, plan.stretches_[i].from);
    // An unreadable stretch is left out and takes no room in bytes_, so the others stay packed and
    // usable.
    if (!address_ok(a + size - 1) || !read_bytes(g, a, bytes_ + used, size)) continue;
    stretches_[count_++] = Stretch{a, size, used};
    used += size;
  }
}

IdentityChunk::IdentityChunk() : records_(new uint8_t[kIndices * kMaxStride]) {}

// Returns false only when the chunk pointer is unreadable or zero. If just the bulk copy fails or
// the stride is unfit, it still returns true with copied_ at 0.
bool IdentityChunk::load(const Game& g, uint64_t es, uint32_t number, uint32_t count) {
  es_ = es;
  number_ = number;
  copied_ = 0;
  base_ = 0;
  int64_t stride = g.off->identity_stride();
  stride_ = static_cast<uint64_t>(stride);
  name_at_ = (*g.off)[kDesignerName];
  // The whole 8-byte name pointer must lie inside a record: at stride 104 the last offset that
  // fits is 96.
  name_copied_ = name_at_ >= 0 && static_cast<uint64_t>(name_at_) + 8 <= stride_;
  if (!read_u64(g, es + 16 + 8 * uint64_t(number), base_) || base_ == 0) return false;
  count = count < kIndices ? count : kIndices;
  // The stride limits keep the copy within records_ and leave room for the entity pointer that
  // opens each record.
  if (count > 0 && stride >= 8 && stride <= kMaxStride &&
      read_block(g, base_, records_.get(), count * stride_)) {
    copied_ = count;
  }
  return true;
}

IdentityChunk::Record IdentityChunk::looked_up(const Game& g, uint32_t index) const {
  Record r;
  r.entity = entity_by_index(g, es_, index, &r.identity);
  if (r.entity) r.designer_name = read_or<uint64_t>(g, at(r.identity, name_at_), 0);
  // entity_by_index has already compared the back pointer, so points_back need not read it again.
  r.checked = true;
  return r;
}

uint64_t IdentityChunk::read_or_zero(const Game& g, uint64_t address) {
  return read_or<uint64_t>(g, address, 0);
}

bool IdentityChunk::points_back(const Game& g, const Record& r) {
  return r.checked || read_or<uint64_t>(g, at(r.entity, g, kEntityIdentity), 0) == r.identity;
}

// On failure designer_name is 0 but identity keeps its old value, so test the result before using
// it.
uint64_t IdentityChunk::entity(const Game& g, uint32_t index, uint64_t& identity,
                               uint64_t& designer_name) const {
  designer_name = 0;
  Record r = record(g, index);
  if (!r.entity || !points_back(g, r)) return 0;
  identity = r.identity;
  designer_name = r.designer_name;
  return r.entity;
}

namespace {

// The designer name of a handle's entity, which `lookup` finds with its name pointer; the
// entity, or 0 when there is none or its name cannot be read.
template <class Lookup>
uint64_t name_by_handle(const Game& g, uint32_t handle, char* buf, size_t capacity, Lookup lookup) {
  buf[0] = '\0';
  if (handle == kNoHandle) return 0;
  // The low 15 bits of a handle are the entity index: 0x18005 gives 5.
  uint32_t index = handle & 0x7FFF;
  if (index > kMaxEntityIndex) return 0;
  uint64_t name = 0;
  uint64_t entity = lookup(index, name);
  if (!entity || !read_cstring(g, name, buf, capacity)) return 0;
  return entity;
}

}  // namespace

bool designer_name_by_handle(const Game& g, uint64_t es, uint32_t handle, char* buf,
                             size_t capacity) {
  return name_by_handle(g, handle, buf, capacity, [&](uint32_t index, uint64_t& name) {
           uint64_t id = 0;
           uint64_t entity = entity_by_index(g, es, index, &id);
           if (entity) name = read_or<uint64_t>(g, at(id, g, kDesignerName), 0);
           return entity;
         }) != 0;
}

uint64_t designer_name_by_handle(const Game& g, const IdentityChunk& chunk, uint32_t handle,
                                 char* buf, size_t capacity) {
  return name_by_handle(g, handle, buf, capacity, [&](uint32_t index, uint64_t& name) {
    uint64_t id = 0;
    return chunk.entity(g, index, id, name);
  });
}

namespace {

bool names_a_controller(const Game& g, uint64_t name_ptr) {
  char name[48];
  return read_cstring(g, name_ptr, name, sizeof name) &&
         std::strcmp(name, "cs_player_controller") == 0;
}

}  // namespace

bool controller_by_slot(const Game& g, uint64_t es, uint32_t slot, uint64_t& controller) {
  uint64_t id = 0;
  // controller is set even when the name check then fails, so it means a controller only if the
  // result is true.
  controller = entity_by_index(g, es, slot, &id);
  if (!controller) return false;
  return names_a_controller(g, read_or<uint64_t>(g, at(id, g, kDesignerName), 0));
}

bool controller_by_slot(const Game& g, const IdentityChunk& first_chunk, uint32_t slot,
                        uint64_t& controller) {
  uint64_t id = 0, name_ptr = 0;
  controller = first_chunk.entity(g, slot, id, name_ptr);
  return controller != 0 && names_a_controller(g, name_ptr);
}

// Follows the 64-bit Microsoft C++ type information: the slot before the virtual table points to a
// locator, whose signature is 1 and whose offsets are relative to the module. Subtracting the
// locator's own offset gives the module base.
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
  // ".?AVCFoo@@" yields "CFoo"; a name too long for buf is cut to capacity - 1 characters, leaving
  // room for the terminator.
  while (name[n] != '\0' && name[n] != '@' && n + 1 < capacity) {
    buf[n] = name[n];
    ++n;
  }
  buf[n] = '\0';
  return n > 0;
}

}  // namespace plovik
