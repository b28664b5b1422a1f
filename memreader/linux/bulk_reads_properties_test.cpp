// Bulk reads answer as the reads of their parts would, over memory that ends at an unreadable
// page anywhere in them (RapidCheck properties over this process's own memory, read through
// its guarded reads): string copies against a byte-by-byte model, arrays of values, an entity
// chunk's records up to the chunk's edge and past it, and the inventory and fire points of
// the tick message.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game_memory.hpp"
#include "linux/linux_platform.hpp"
#include "messages.hpp"
#include "testing/game_image.hpp"
#include "testing/trap_pages.hpp"

namespace plovik {
namespace {

using testing::GameImage;
using testing::RealImageMemory;
using testing::TrapPages;

// An image in this process's memory with the trap pages beside it: objects placed at the end
// of the readable page run into the unreadable one.
struct RealWorld {
  RealWorld() : real(1 << 20), img(real.mem, real.place) {
    parse_offsets(img.offsets_text(), off);
    game = Game{&os, &off, real.place.client_base, real.place.engine_base};
  }
  // Where `size` bytes end `readable` bytes into the unreadable page's start, cleared.
  uint64_t at_page_end(size_t size, size_t readable) {
    uint64_t a = pages.unreadable_at(0) - readable;
    std::memset(pages.readable() + pages.page() - readable, 0, readable < size ? readable : size);
    return a;
  }
  template <class T>
  void put(uint64_t address, const T& v) {
    std::memcpy(reinterpret_cast<void*>(address), &v, sizeof v);
  }
  LinuxPlatform os;
  TrapPages pages;
  RealImageMemory real;
  GameImage img;
  Offsets off;
  Game game;
};

// The contract of a string copy, byte by byte: false at the first byte that cannot be read.
bool copied_byte_by_byte(const uint8_t* from, const uint8_t* unreadable, char* dst,
                         size_t capacity) {
  size_t n = 0;
  while (n + 1 < capacity) {
    if (from + n >= unreadable) return false;
    char c = static_cast<char>(from[n]);
    if (c == '\0') break;
    dst[n++] = c;
  }
  dst[n] = '\0';
  return true;
}

RC_GTEST_PROP(BulkReads, StringCopiesAnswerAsByteByByte, ()) {
  static LinuxPlatform os;
  static TrapPages pages;
  size_t page = pages.page();
  // The bytes before the unreadable page, NULs now and then among them.
  auto tail = *rc::gen::container<std::vector<uint8_t>>(
      *rc::gen::inRange<size_t>(1, 200),
      rc::gen::weightedOneOf<uint8_t>(
          {{1, rc::gen::just<uint8_t>(0)}, {12, rc::gen::inRange<uint8_t>(1, 255)}}));
  std::memset(pages.readable(), 'a', page);
  uint8_t* start = pages.readable() + page - tail.size();
  std::memcpy(start, tail.data(), tail.size());
  size_t from = *rc::gen::inRange<size_t>(0, tail.size());
  size_t capacity = *rc::gen::inRange<size_t>(1, 160);

  std::vector<char> want(capacity, 'x'), got(capacity + 16, 'y');
  bool ok = copied_byte_by_byte(start + from, pages.readable() + page, want.data(), capacity);
  RC_ASSERT(os.copy_cstring(reinterpret_cast<uint64_t>(start + from), got.data(), capacity) == ok);
  if (ok) RC_ASSERT(std::string(got.data()) == std::string(want.data()));
}

// `count` values of T from an address `readable` bytes before the unreadable page.
template <class T>
void values_answer_as_each_read(size_t count, size_t readable) {
  static RealWorld w;
  auto bytes =
      *rc::gen::container<std::vector<uint8_t>>(count * sizeof(T), rc::gen::arbitrary<uint8_t>());
  uint64_t a = w.at_page_end(bytes.size(), readable);
  std::memcpy(reinterpret_cast<void*>(a), bytes.data(),
              readable < bytes.size() ? readable : bytes.size());
  T fallback{};
  std::memset(&fallback, 0x5A, sizeof fallback);
  std::vector<T> got(count), want(count);
  read_each_or(w.game, a, got.data(), count, fallback);
  for (size_t i = 0; i < count; ++i) want[i] = read_or(w.game, a + i * sizeof(T), fallback);
  RC_ASSERT(std::memcmp(got.data(), want.data(), count * sizeof(T)) == 0);
}

RC_GTEST_PROP(BulkReads, ArraysAnswerAsEachValueRead, ()) {
  size_t count = *rc::gen::inRange<size_t>(1, 65);
  int kind = *rc::gen::inRange(0, 3);
  size_t size = kind == 0 ? 1 : kind == 1 ? 4 : sizeof(Vec3);
  size_t readable = *rc::gen::inRange<size_t>(0, count * size + 8);
  if (kind == 0) values_answer_as_each_read<uint8_t>(count, readable);
  if (kind == 1) values_answer_as_each_read<uint32_t>(count, readable);
  if (kind == 2) values_answer_as_each_read<Vec3>(count, readable);
}

// A first chunk whose records run into the unreadable page after `records` of them, with
// entities at indices that matter (the first, the slots' edge, the last readable, the chunk's
// last and the next chunk's first) and at random ones; a copy of `count` records answers for
// every index as entity_by_index does.
RC_GTEST_PROP(BulkReads, ChunkRecordsAnswerAsEntityByIndex, ()) {
  RealWorld w;
  uint64_t stride = *rc::gen::element<uint64_t>(0x28, 0x68, 0x100, 0x110);
  w.off.value[kNextByClass] = static_cast<int64_t>(stride);
  uint64_t name_at = static_cast<uint64_t>(w.off[kDesignerName]);
  uint32_t fit = static_cast<uint32_t>(w.pages.page() / stride);
  uint32_t records = *rc::gen::inRange<uint32_t>(0, (fit < 512 ? fit : 512) + 1);
  uint32_t count = *rc::gen::inRange<uint32_t>(0, 513);
  uint64_t first = w.at_page_end(records * stride, records * stride);
  uint64_t second = w.img.alloc(512 * stride);
  uint64_t es = w.img.alloc(16 + 8 * 32);
  w.put(es + 16, first);
  w.put(es + 24, second);

  auto record_at = [&](uint32_t index) {
    return (index < 512 ? first : second) + (index % 512) * stride;
  };
  std::vector<uint32_t> indices = {0, 1, 64, 65, 511, 512, 513};
  if (records > 0) indices.push_back(records - 1);
  auto more = *rc::gen::container<std::vector<uint32_t>>(*rc::gen::inRange(0, 30),
                                                         rc::gen::inRange<uint32_t>(0, 520));
  indices.insert(indices.end(), more.begin(), more.end());
  for (uint32_t i : indices) {
    if (i < 512 && i >= records) continue;  // its record lies in the unreadable page
    uint64_t id = record_at(i);
    uint64_t e = w.img.alloc(testing::kObjectSize);
    w.put(id, e);
    bool points_back =
        *rc::gen::weightedOneOf<bool>({{4, rc::gen::just(true)}, {1, rc::gen::just(false)}});
    w.img.set(e, kEntityIdentity, points_back ? id : id + stride);
    if (name_at + 8 <= stride) w.put(id + name_at, w.img.string("e" + std::to_string(i)));
  }

  IdentityChunk chunk;
  RC_ASSERT(chunk.load(w.game, es, 0, count));
  for (uint32_t i = 0; i < 520; ++i) {
    uint64_t want_id = 0, got_id = 0, name = 0;
    uint64_t want = entity_by_index(w.game, es, i, &want_id);
    RC_ASSERT(chunk.entity(w.game, i, got_id, name) == want);
    IdentityChunk::Record r = chunk.record(w.game, i);
    RC_ASSERT((r.entity != 0 && IdentityChunk::points_back(w.game, r) ? r.entity : 0) == want);
    if (!want) continue;
    RC_ASSERT(got_id == want_id);
    RC_ASSERT(name == read_or<uint64_t>(w.game, at(want_id, w.game, kDesignerName), 0));
  }
}

// The inventory member of the players array ("" when there is none); it is the last member of
// its player and no name in it holds a ']'.
std::string inventory_of(const std::string& players) {
  size_t at = players.find(",\"inv\":");
  if (at == std::string::npos) return "";
  return players.substr(at, players.find(']', at) + 1 - at);
}

// The inventory member listing weapon_0 to weapon_<n - 1>.
std::string inventory_listing(size_t n) {
  std::string text = ",\"inv\":[";
  for (size_t i = 0; i < n; ++i)
    text += (i ? ",\"weapon_" : "\"weapon_") + std::to_string(i) + "\"";
  return text + "]";
}

// A player's inventory whose handles run into the unreadable page after `readable` bytes
// of them, or whose vector header itself does: the handles read are the names listed.
RC_GTEST_PROP(BulkReads, InventoryCutByThePageListsWhatCanBeRead, ()) {
  RealWorld w;
  size_t n = *rc::gen::inRange<size_t>(1, 33);
  testing::PlayerSpec s;
  s.pawn = testing::PawnSpec{};
  for (size_t i = 0; i < n; ++i) s.pawn->inventory.push_back("weapon_" + std::to_string(i));
  testing::PlayerIds ids = w.img.add_player(1, s);
  uint64_t vec = w.img.field(ids.weapon_services, kMyWeapons);
  uint64_t elements = 0;
  std::memcpy(&elements, reinterpret_cast<void*>(vec + 8), sizeof elements);

  std::string want;
  if (*rc::gen::arbitrary<bool>()) {
    // The services object moved so that its vector's 16 bytes end `readable` bytes in: the
    // size or the elements pointer cut off leaves the inventory out.
    size_t readable = *rc::gen::inRange<size_t>(0, 24);
    auto vector_at = static_cast<size_t>(w.off[kMyWeapons]);
    uint64_t moved = w.at_page_end(vector_at + 16, vector_at + readable);
    std::memcpy(reinterpret_cast<void*>(moved), reinterpret_cast<void*>(ids.weapon_services),
                vector_at + (readable < 16 ? readable : 16));
    w.img.set(ids.pawn, kWeaponServices, moved);
    if (readable >= 16) want = inventory_listing(n);
  } else {
    size_t readable = *rc::gen::inRange<size_t>(0, 4 * n + 1);
    uint64_t moved = w.at_page_end(4 * n, readable);
    std::memcpy(reinterpret_cast<void*>(moved), reinterpret_cast<void*>(elements), readable);
    w.put(vec + 8, moved);
    want = inventory_listing(readable / 4);
  }

  auto scratch = std::make_unique<MessageScratch>();
  std::string out;
  append_players(w.game, *scratch, out, w.img.entity_system);
  RC_ASSERT(inventory_of(out) == want);
}

// A fire whose flags and points run into the unreadable page: the points listed are those
// burning whose flag and position could be read.
RC_GTEST_PROP(BulkReads, FireCutByThePageListsWhatCanBeRead, ()) {
  RealWorld w;
  // A layout of the fire's own: its count first, then the flags and the points in either
  // order, so that the page may cut either while the other is whole.
  constexpr uint64_t kCount = 0x18, kEnd = 0x20 + 64 + 64 * 12;
  bool flags_first = *rc::gen::arbitrary<bool>();
  const uint64_t kBurning = flags_first ? 0x20 : 0x20 + 64 * 12;
  const uint64_t kPoints = flags_first ? 0x20 + 64 : 0x20;
  w.off.value[kFireCount] = static_cast<int64_t>(kCount);
  w.off.value[kFireIsBurning] = static_cast<int64_t>(kBurning);
  w.off.value[kFirePositions] = static_cast<int64_t>(kPoints);
  uint32_t count = *rc::gen::inRange<uint32_t>(0, 65);
  // The page ends inside the flags, inside the points, or after both.
  uint64_t cut_from = *rc::gen::element(kBurning, kPoints, kEnd);
  uint64_t cut_size = cut_from == kBurning ? 64 : cut_from == kPoints ? 64 * 12 : 1;
  size_t readable = cut_from + *rc::gen::inRange<uint64_t>(0, cut_size);
  uint64_t e = w.at_page_end(kEnd, readable);
  uint64_t id = w.img.identity(100);
  w.put(id, e);
  w.put(id + static_cast<uint64_t>(w.off[kDesignerName]), w.img.string("inferno"));
  w.put(e + static_cast<uint64_t>(w.off[kEntityIdentity]), id);
  w.put(e + kCount, count);
  uint64_t end = w.pages.unreadable_at(0);
  std::string want = "{\"i\":100,\"pts\":[";
  bool first = true;
  for (uint32_t i = 0; i < count; ++i) {
    bool burning = *rc::gen::inRange(0, 3) != 0;
    Vec3 p{static_cast<float>(*rc::gen::inRange(-8000, 8000)) / 2, 2.5f, -0.5f};
    bool flag_read = e + kBurning + i < end, point_read = e + kPoints + 12 * (i + 1) <= end;
    if (flag_read) w.put(e + kBurning + i, uint8_t{burning});
    if (point_read) w.put(e + kPoints + 12 * i, p);
    if (!flag_read || !burning || !point_read) continue;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s[%.0f,%.0f,%.0f]", first ? "" : ",", static_cast<double>(p.x),
                  static_cast<double>(p.y), static_cast<double>(p.z));
    want += buf;
    first = false;
  }
  want += "]}";

  auto scratch = std::make_unique<MessageScratch>();
  std::string out;
  append_grenades(w.game, *scratch, out, w.img.entity_system);
  RC_ASSERT(out == ",\"sm\":[],\"fi\":[" + want + "],\"nd\":[]");
}

}  // namespace
}  // namespace plovik
