// Guarded reads of the host process's memory and the walk of the game's entity system.
// Nothing read from the game is trusted: every access goes through these functions, and
// each one gives false (or 0) instead of faulting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "base/plovik_offsets.hpp"
#include "platform.hpp"

namespace plovik {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

constexpr uint64_t kMinAddress = 0x10000;
constexpr uint64_t kMaxAddress = 0x7FFFFFFEFFFF;
constexpr uint32_t kNoHandle = 0xFFFFFFFF;
constexpr uint32_t kMaxEntityIndex = 0x3FFF;

// The game as the reader sees it: memory access, the offsets and the two module bases.
struct Game {
  Platform* os = nullptr;
  const Offsets* off = nullptr;
  uint64_t client_base = 0;
  uint64_t engine_base = 0;
};

inline bool address_ok(uint64_t a) { return a - kMinAddress <= kMaxAddress - kMinAddress; }

// Address arithmetic is unsigned: a signed offset wraps, so an absent one lands out of range.
inline uint64_t at(uint64_t base, int64_t offset) { return base + static_cast<uint64_t>(offset); }
inline uint64_t at(uint64_t base, const Game& g, Key k) { return at(base, (*g.off)[k]); }
inline uint64_t at(uint64_t base, const Offsets& off, Key k) { return at(base, off[k]); }

// Fixed-size reads. The destination is written only when the whole value was copied.
inline bool read_bytes(const Game& g, uint64_t address, void* dst, size_t size) {
  return address_ok(address) && g.os->copy(address, dst, size);
}
template <class T>
bool read_value(const Game& g, uint64_t address, T& dst) {
  T tmp;
  if (!read_bytes(g, address, &tmp, sizeof tmp)) return false;
  dst = tmp;
  return true;
}
inline bool read_u8(const Game& g, uint64_t a, uint8_t& v) { return read_value(g, a, v); }
inline bool read_u32(const Game& g, uint64_t a, uint32_t& v) { return read_value(g, a, v); }
inline bool read_u64(const Game& g, uint64_t a, uint64_t& v) { return read_value(g, a, v); }
inline bool read_vec3(const Game& g, uint64_t a, Vec3& v) { return read_value(g, a, v); }

// One guarded copy of a block whose every byte lies in the accepted range: false when one does
// not, or on a fault. For bulk copies that fall back to reads of their parts.
bool read_block(const Game& g, uint64_t address, void* dst, size_t size);

// `count` values at consecutive addresses, each as read_or would read it: one guarded copy
// of them all, or value by value when that copy fails.
template <class T>
void read_each_or(const Game& g, uint64_t address, T* dst, size_t count, T fallback) {
  if (count == 0 || read_block(g, address, dst, count * sizeof(T))) return;
  for (size_t i = 0; i < count; ++i) {
    T v = fallback;
    read_value(g, address + i * sizeof(T), v);
    dst[i] = v;
  }
}

// NUL-terminated copy of at most capacity - 1 bytes; the buffer holds "" after a failure.
inline bool read_cstring(const Game& g, uint64_t address, char* buf, size_t capacity) {
  buf[0] = '\0';
  if (!address_ok(address)) return false;
  if (g.os->copy_cstring(address, buf, capacity)) return true;
  buf[0] = '\0';
  return false;
}

// The entity pointer of an index, or 0; `identity` receives the identity record's address.
uint64_t entity_by_index(const Game& g, uint64_t entity_system, uint32_t index,
                         uint64_t* identity = nullptr);
bool designer_name_by_handle(const Game& g, uint64_t entity_system, uint32_t handle, char* buf,
                             size_t capacity);
// The player controller of a slot, when that entity is valid and named
// "cs_player_controller".
bool controller_by_slot(const Game& g, uint64_t entity_system, uint32_t slot, uint64_t& controller);
// The class name of an object from its run-time type information.
bool rtti_class_name(const Game& g, uint64_t object, char* buf, size_t capacity);

// One chunk of the entity system (512 indices) with its identity records copied by a single
// guarded read, for walks over many indices: entity() then answers as entity_by_index does,
// with one read of its own. An index of another chunk, or one whose record was not copied
// (the records could not be copied whole, or the stride is larger than the buffer holds), is
// looked up record by record.
class IdentityChunk {
 public:
  static constexpr uint32_t kIndices = 512;
  static constexpr int64_t kMaxStride = 0x100;
  IdentityChunk();
  // False when the chunk of `number` is absent. Only the records of its first `count`
  // indices are copied.
  bool load(const Game& g, uint64_t entity_system, uint32_t number, uint32_t count = kIndices);
  // Entity of an index, or 0; `identity` and `designer_name` (the identity's name pointer, 0
  // when it cannot be read) as entity_by_index and its caller would read them.
  uint64_t entity(const Game& g, uint32_t index, uint64_t& identity, uint64_t& designer_name) const;
  uint64_t entity(const Game& g, uint32_t index) const {
    uint64_t identity = 0, name = 0;
    return entity(g, index, identity, name);
  }

  // An index's record as entity() finds it, before the entity is checked to point back at
  // its identity: a walk over many indices rules most of them out by their name first and
  // checks only those it keeps. `entity` is 0 for none; a record looked up record by record
  // is checked already.
  struct Record {
    uint64_t entity = 0;
    uint64_t identity = 0;
    uint64_t designer_name = 0;
    bool checked = false;
  };
  Record record(const Game& g, uint32_t index) const {
    uint32_t in_chunk = index & (kIndices - 1);
    if (index > kMaxEntityIndex || index / kIndices != number_ || in_chunk >= copied_) {
      return looked_up(g, index);
    }
    Record r;
    const uint8_t* bytes = records_.get() + uint64_t(in_chunk) * stride_;
    uint64_t id = base_ + uint64_t(in_chunk) * stride_;
    uint64_t e = 0;
    std::memcpy(&e, bytes, sizeof e);
    if (id == 0 || e == 0) return r;
    r.entity = e;
    r.identity = id;
    if (name_copied_) {
      std::memcpy(&r.designer_name, bytes + static_cast<uint64_t>(name_at_),
                  sizeof r.designer_name);
    } else {
      r.designer_name = read_or_zero(g, at(id, name_at_));
    }
    return r;
  }
  // True when the record's entity points back at its identity, as entity() requires.
  static bool points_back(const Game& g, const Record& r);
  // Asks the cache for the designer name of an index whose record was copied, so that a walk
  // does not wait for it when it gets there. A prefetch reads nothing and cannot fault; one of
  // an address no read would take (a null name, above all) is not asked, since even a prefetch
  // walks the page tables for it.
  void prefetch_name(uint32_t index) const {
    uint32_t in_chunk = index & (kIndices - 1);
    if (index / kIndices != number_ || in_chunk >= copied_ || !name_copied_) return;
    uint64_t name = 0;
    std::memcpy(&name,
                records_.get() + uint64_t(in_chunk) * stride_ + static_cast<uint64_t>(name_at_),
                sizeof name);
    if (address_ok(name)) __builtin_prefetch(reinterpret_cast<const void*>(name));
  }

 private:
  uint64_t es_ = 0;
  uint32_t number_ = 0;
  uint64_t base_ = 0;
  uint64_t stride_ = 0;
  uint32_t copied_ = 0;       // indices whose records were copied
  int64_t name_at_ = 0;       // the designer name's offset in a record
  bool name_copied_ = false;  // the name pointer lies inside the copied stride
  std::unique_ptr<uint8_t[]> records_;

  Record looked_up(const Game& g, uint32_t index) const;
  static uint64_t read_or_zero(const Game& g, uint64_t address);
};

// The same through a chunk; the handle's entity, 0 when it has none or its name cannot be read.
uint64_t designer_name_by_handle(const Game& g, const IdentityChunk& chunk, uint32_t handle,
                                 char* buf, size_t capacity);

// The same through the entity system's first chunk (slots are indices 1 to 64), loaded.
bool controller_by_slot(const Game& g, const IdentityChunk& first_chunk, uint32_t slot,
                        uint64_t& controller);

// Where the fields of a kind of object lie under the offsets: the stretches a FieldBlock
// copies, in order. Made once for many objects of the kind, since the offsets hold for them all.
class FieldPlan {
 public:
  FieldPlan(const Offsets& off, std::initializer_list<Key> keys);

 private:
  friend class FieldBlock;
  struct Stretch {
    int64_t from = 0;  // offset in the object
    uint64_t size = 0;
  };
  static constexpr int kMaxFields = 32;
  int count_ = 0;
  Stretch stretches_[kMaxFields];
};

// The fields of one object that a message reads, copied by a few guarded reads of the
// stretches they lie in instead of one read each. A read answers as read_value at the same
// address would: from the copy when the address lies in a stretch that was copied whole,
// else by a read of its own (a field too far from the others, or a stretch that faulted).
class FieldBlock {
 public:
  FieldBlock(const Game& g, uint64_t object, const FieldPlan& plan);
  FieldBlock(const Game& g, uint64_t object, std::initializer_list<Key> keys)
      : FieldBlock(g, object, FieldPlan(*g.off, keys)) {}
  FieldBlock(const FieldBlock&) = delete;
  FieldBlock& operator=(const FieldBlock&) = delete;

  uint64_t address(Key k) const { return at(object_, *g_.off, k); }
  template <class T>
  bool read_at(uint64_t a, T& v) const {
    for (int i = 0; i < count_; ++i) {
      const Stretch& s = stretches_[i];
      if (a - s.from < s.size && a - s.from + sizeof(T) <= s.size) {
        std::memcpy(&v, bytes_ + s.at + (a - s.from), sizeof(T));
        return true;
      }
    }
    return read_value(g_, a, v);
  }
  template <class T>
  bool read(Key k, T& v) const {
    return read_at(address(k), v);
  }
  template <class T>
  T value_or(Key k, T fallback) const {
    read(k, fallback);
    return fallback;
  }

 private:
  static constexpr size_t kBytes = 2048;
  static constexpr int kMaxStretches = 4;
  struct Stretch {
    uint64_t from = 0;
    uint64_t size = 0;
    size_t at = 0;
  };
  const Game& g_;
  uint64_t object_;
  int count_ = 0;
  Stretch stretches_[kMaxStretches];
  alignas(8) uint8_t bytes_[kBytes];
};

// Value or default, for the many fields that fall back to a fixed value.
template <class T>
T read_or(const Game& g, uint64_t address, T fallback) {
  read_value(g, address, fallback);
  return fallback;
}

}  // namespace plovik
