/*
 * Checks the guarded reads and the entity walk against a made-up process image held by TestWorld.
 * The cases place memory regions, strings and entities at chosen addresses, then read them through
 * the same Game that the reading functions take. Failure matters as much as success here:
 * destinations start with marker values, so a refused read that wrote something shows up. The last
 * two tests hold the bulk copies, FieldBlock and IdentityChunk, to the answers of the single reads
 * they stand in for.
 */
#include "game_memory.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/test_world.hpp"

namespace plovik {
namespace {

using testing::TestWorld;

// address_ok subtracts the lower bound in unsigned arithmetic, so 0 and 0xFFFF wrap to huge values
// and one comparison refuses both ends.
TEST(GameMemory, AddressRange) {
  TestWorld w;
  w.os.mem.add_owned(0x10000, 0x100);
  w.os.mem.add_owned(0x7FFFFFFEFF00, 0x200);  // straddles the top of the accepted range
  uint8_t v = 7;
  EXPECT_FALSE(read_u8(w.game, 0, v));
  EXPECT_FALSE(read_u8(w.game, 0xFFFF, v));
  EXPECT_TRUE(read_u8(w.game, 0x10000, v));
  EXPECT_TRUE(read_u8(w.game, 0x7FFFFFFEFFFF, v));
  // The second region maps this byte, since it runs to 0x7FFFFFFF0100, so only the range check can
  // refuse it.
  EXPECT_FALSE(read_u8(w.game, 0x7FFFFFFF0000, v));
  EXPECT_FALSE(read_u8(w.game, at(0x10000, kAbsent), v));
}

TEST(GameMemory, CopiesAreAllOrNothing) {
  TestWorld w;
  uint64_t end = w.place.arena + w.place.arena_size;
  Vec3 v{1, 2, 3};
  // A Vec3 takes 12 bytes and only 8 are left. x and y could be read, yet they keep 1 and 2
  // because read_value fills a temporary first.
  EXPECT_FALSE(read_vec3(w.game, end - 8, v));  // last 4 bytes fault
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 2);
  uint64_t p = 42;
  EXPECT_FALSE(read_u64(w.game, end - 4, p));
  EXPECT_EQ(p, 42u);
}

TEST(GameMemory, CStrings) {
  TestWorld w;
  uint64_t end = w.place.arena + w.place.arena_size;
  w.os.mem.write(end - 3, "abc", 3);  // no NUL before the end of the region
  char buf[16] = "junk";
  EXPECT_FALSE(read_cstring(w.game, end - 3, buf, sizeof buf));
  EXPECT_STREQ(buf, "");

  // 70 characters do not fit in 64 bytes: the copy is cut to 63 and a NUL, which still counts as
  // success.
  uint64_t s = w.img.string(std::string(70, 'n'));
  char name[64];
  EXPECT_TRUE(read_cstring(w.game, s, name, sizeof name));
  EXPECT_EQ(std::string(name), std::string(63, 'n'));
  // With a capacity of 1 there is room for the terminator alone.
  char one[1] = {'x'};
  EXPECT_TRUE(read_cstring(w.game, s, one, 1));
  EXPECT_EQ(one[0], '\0');
  EXPECT_FALSE(read_cstring(w.game, 0x100, buf, sizeof buf));
}

TEST(GameMemory, EntityWalk) {
  TestWorld w;
  auto& img = w.img;
  uint64_t es = img.entity_system;
  uint64_t e5 = img.add_entity(5, std::string("weapon_awp"));
  // 16383 is kMaxEntityIndex: the last record (511) of the last chunk (31). The next index, 16384,
  // must be refused.
  uint64_t last = img.add_entity(16383, std::string("last"));
  EXPECT_EQ(entity_by_index(w.game, es, 5), e5);
  uint64_t id = 0;
  EXPECT_EQ(entity_by_index(w.game, es, 16383, &id), last);
  EXPECT_EQ(id, img.identity(16383));
  EXPECT_EQ(entity_by_index(w.game, es, 16384), 0u);
  EXPECT_EQ(entity_by_index(w.game, es, 1024), 0u);  // chunk 2 is null

  char name[64];
  // The bits above the index are set here, and the lookup must ignore them and find entity 5.
  EXPECT_TRUE(designer_name_by_handle(w.game, es, 5 | 0xABC0000u, name, sizeof name));
  EXPECT_STREQ(name, "weapon_awp");
  EXPECT_FALSE(designer_name_by_handle(w.game, es, kNoHandle, name, sizeof name));
  // Cut to 14 bits, 0x4005 would be 5 and find the weapon. It has to be refused as an index above
  // the maximum instead.
  EXPECT_FALSE(designer_name_by_handle(w.game, es, 0x4005, name, sizeof name));
  EXPECT_STREQ(name, "");

  // Null entity pointer, and a back pointer that does not lead to the identity.
  img.add_entity(6, std::string("x"));
  // An identity record begins with its entity pointer, so this empties record 6 while its name
  // stays in place.
  w.os.mem.put(img.identity(6), uint64_t{0});
  EXPECT_EQ(entity_by_index(w.game, es, 6), 0u);
  uint64_t e7 = img.add_entity(7, std::string("x"));
  w.os.mem.put(img.field(e7, kEntityIdentity), img.identity(8));
  EXPECT_EQ(entity_by_index(w.game, es, 7), 0u);
}

TEST(GameMemory, ControllerBySlot) {
  TestWorld w;
  uint64_t c3 = w.img.add_entity(3, std::string("cs_player_controller"));
  // The name has to match as a whole: a longer one that merely begins with it is no controller.
  w.img.add_entity(4, std::string("cs_player_controller_x"));
  uint64_t c = 0;
  EXPECT_TRUE(controller_by_slot(w.game, w.img.entity_system, 3, c));
  EXPECT_EQ(c, c3);
  EXPECT_FALSE(controller_by_slot(w.game, w.img.entity_system, 4, c));
  EXPECT_FALSE(controller_by_slot(w.game, w.img.entity_system, 9, c));
  // c held c3 after the first lookup, so 0 shows that a failed lookup clears it.
  EXPECT_EQ(c, 0u);
}

TEST(GameMemory, ClassNames) {
  TestWorld w;
  struct Case {
    const char* decorated;
    size_t capacity;
    const char* want;  // null: no class name
  };
  // The name is what stands between ".?AV" and the first "@", or the end when there is none.
  // Capacity 4 leaves three characters, "C_I". Another prefix such as ".?AU", or an empty name,
  // gives no class name.
  const Case cases[] = {{".?AVC_Inferno@@", 64, "C_Inferno"},
                        {".?AVC_Inferno@@", 4, "C_I"},
                        {".?AUEntitySpottedState_t@@", 64, nullptr},
                        {".?AV@@", 64, nullptr},
                        {".?AVNoAtSign", 64, "NoAtSign"}};
  for (const Case& c : cases) {
    uint64_t obj = w.img.alloc(64);
    w.img.set_class(obj, c.decorated);
    char buf[64] = "junk";
    EXPECT_EQ(rtti_class_name(w.game, obj, buf, c.capacity), c.want != nullptr) << c.decorated;
    EXPECT_STREQ(buf, c.want ? c.want : "") << c.decorated;
  }
  // The lookup goes from the object to its table, then to the locator whose address lies 8 bytes
  // before the table. The links are broken from the far end inwards, so each new break is met
  // before the older ones.
  uint64_t obj = w.img.alloc(64);
  w.img.set_class(obj, ".?AVC_Inferno@@");
  uint64_t table = 0;
  w.os.mem.read(obj, &table, 8);
  uint64_t locator = 0;
  w.os.mem.read(table - 8, &locator, 8);
  char buf[64];
  w.os.mem.put(locator, uint32_t{0});  // signature
  EXPECT_FALSE(rtti_class_name(w.game, obj, buf, sizeof buf));
  w.os.mem.put(table - 8, uint64_t{0});
  EXPECT_FALSE(rtti_class_name(w.game, obj, buf, sizeof buf));
  w.os.mem.put(obj, uint64_t{0});
  EXPECT_FALSE(rtti_class_name(w.game, obj, buf, sizeof buf));
}

// Block copies answer exactly as field-by-field reads do, also where a block runs into memory
// that cannot be read while each field on its own can.
TEST(GameMemory, BlockCopiesAnswerAsFieldReads) {
  TestWorld w;
  // An object ending right after its health: the 16 bytes a stretch takes per field fault.
  int64_t hp_at = testing::field_offset(kHealth);
  uint64_t object = 0x300000000000ull;
  w.os.mem.add_owned(object + static_cast<uint64_t>(hp_at), 4);
  w.os.mem.put(object + static_cast<uint64_t>(hp_at), int32_t{87});
  const FieldBlock edge(w.game, object, {kHealth, kArmor});
  EXPECT_EQ(edge.value_or<uint32_t>(kHealth, 0), 87u);
  // A failed read leaves its destination alone, so value_or hands back the fallback, 5.
  EXPECT_EQ(edge.value_or<uint32_t>(kArmor, 5), 5u);  // not readable at all

  // A whole object: every field as read_value reads it, an absent offset included.
  uint64_t whole = w.img.alloc(testing::kObjectSize);
  // Each field's value is made from its own offset, so bytes taken from the wrong place in the
  // copy would not match.
  for (Key k : {kHealth, kArmor, kScore, kEyeAngles})
    w.img.set(whole, k, static_cast<uint32_t>(0x1000 + testing::field_offset(k)));
  const FieldBlock block(w.game, whole, {kHealth, kArmor, kScore, kEyeAngles});
  // kMvps is not among the block's keys, which tries the path where a field may need a read of its
  // own.
  for (Key k : {kHealth, kArmor, kScore, kEyeAngles, kMvps}) {
    uint32_t want = 1, got = 2;
    bool read = read_u32(w.game, at(whole, w.game, k), want);
    EXPECT_EQ(block.read(k, got), read);
    if (read) {
      EXPECT_EQ(got, want);
    }
  }
  uint64_t v = 9;
  EXPECT_FALSE(block.read_at(at(whole, kAbsent), v));
  EXPECT_EQ(v, 9u);
}

TEST(GameMemory, ChunkCopiesAnswerAsEntityByIndex) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "records run into memory that cannot be read" : "records copied whole");
    TestWorld w;
    for (uint32_t i : {1u, 2u, 70u, 511u})
      w.img.add_entity(i, std::string("thing") + std::to_string(i));
    // An entity without a name must still be found, with 0 as its name pointer.
    w.img.add_entity(3, std::nullopt);
    uint64_t es = w.img.entity_system;
    if (cut) {
      // A second entity system whose first chunk holds records for 100 indices only, so that a
      // copy of all 512 faults; three entities point back at their records there.
      uint64_t records = 0x310000000000ull;
      uint64_t stride = static_cast<uint64_t>(w.off.identity_stride());
      w.os.mem.add_owned(records, stride * 100);
      for (uint32_t i : {1u, 2u, 70u}) {
        uint64_t id = records + i * stride;
        uint64_t e = w.img.alloc(testing::kObjectSize);
        w.os.mem.put(id, e);
        w.img.set(e, kEntityIdentity, id);
        w.os.mem.put(id + static_cast<uint64_t>(testing::field_offset(kDesignerName)),
                     w.img.string("cut" + std::to_string(i)));
      }
      // Chunk pointers start at offset 16, and 32 of them cover 16384 indices at 512 each. Only
      // the first is filled in.
      es = w.img.alloc(16 + 8 * 32);
      w.os.mem.put(es + 16, records);
    }
    IdentityChunk chunk;
    ASSERT_TRUE(chunk.load(w.game, es, 0));
    int found = 0;
    // The three indices past the end, 512 to 514, belong to the next chunk, so they take the
    // record-by-record lookup.
    for (uint32_t i = 0; i < IdentityChunk::kIndices + 3; ++i) {
      uint64_t want_id = 0, got_id = 0, name = 0;
      uint64_t want = entity_by_index(w.game, es, i, &want_id);
      found += want != 0;
      EXPECT_EQ(chunk.entity(w.game, i, got_id, name), want) << i;
      if (!want) continue;
      EXPECT_EQ(got_id, want_id) << i;
      EXPECT_EQ(name, read_or<uint64_t>(w.game, at(want_id, w.game, kDesignerName), 0)) << i;
    }
    // Guards against a comparison of nothing but zeros: 1, 2, 3, 70 and 511 exist in the whole
    // case, and 1, 2 and 70 in the cut one.
    EXPECT_EQ(found, cut ? 3 : 5);
    EXPECT_FALSE(chunk.load(w.game, es, 5));  // no such chunk
  }
}

}  // namespace
}  // namespace plovik
