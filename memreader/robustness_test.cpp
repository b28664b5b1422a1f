// Thousands of random and corrupted images read through the real platform: garbage
// pointers, pointers into unreadable pages, into the image itself and at themselves. The
// process must survive every one, and every message must be one valid JSON line.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "messages.hpp"
#include "testing/fake_platform.hpp"
#include "testing/game_image.hpp"
#include "testing/trap_pages.hpp"

#ifdef _WIN32
#include "windows/windows_platform.hpp"
#else
#include "linux/linux_platform.hpp"
#endif

namespace plovik {
namespace {

#ifdef _WIN32
using RealPlatform = WindowsPlatform;
#else
using RealPlatform = LinuxPlatform;
#endif

using testing::GameImage;
using testing::RealImageMemory;

// Also the lower bound for faulted reads at the end, so the run must average more than one fault
// per image. A test whose corruptions no longer reached bad memory would fail there instead of
// passing emptily.
constexpr int kImages = 3000;

// The real platform, counting the reads that faulted.
struct CountingPlatform : testing::FakePlatform {
  // Only the two copy calls go to the real platform; the other calls keep the behaviour of the
  // fake base.
  RealPlatform real;
  long faults = 0;
  bool copy(uint64_t a, void* d, size_t n) override {
    bool ok = real.copy(a, d, n);
    faults += !ok;
    return ok;
  }
  bool copy_cstring(uint64_t a, char* d, size_t n) override {
    bool ok = real.copy_cstring(a, d, n);
    faults += !ok;
    return ok;
  }
};

// Bytes of names are passed on unchecked, so the syntax is checked with them masked.
void expect_json_line(const std::string& line, const char* first_key, int image) {
  // An ASSERT leaves only this function, not its caller, so the caller has to test for a fatal
  // failure itself.
  ASSERT_FALSE(line.empty());
  ASSERT_EQ(line.back(), '\n') << "image " << image;
  // If the first newline is also the last character, there is no other, and a reader that splits
  // on newlines gets one message.
  ASSERT_EQ(line.find('\n'), line.size() - 1) << "image " << image;
  std::string masked = line;
  for (char& c : masked) {
    // The parser rejects invalid UTF-8, which random names contain. Replacing byte for byte leaves
    // quotes, backslashes and control characters in place, so wrong escaping is still caught.
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  // With exceptions turned off, a syntax error comes back as a discarded value, and the failure
  // can print the line.
  nlohmann::json j = nlohmann::json::parse(masked, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << "image " << image << ": " << line;
  ASSERT_TRUE(j.is_object());
  ASSERT_TRUE(j.contains(first_key)) << line;
}

// One generator with a fixed seed drives both building and corrupting, so a given build repeats
// its images. Adding or moving a draw changes everything that follows it.
struct Corrupter {
  std::mt19937_64 rng{20261215};
  uint64_t unreadable = 0;  // a page without access
  uint64_t hole = 0;        // a page given back to the system

  // Gives 0 to n - 1. For n = 0 it returns 0 without a division and without using up a random
  // number.
  uint64_t pick(uint64_t n) { return n ? rng() % n : 0; }
  // Uses random bits instead of a random value, so NaN, infinities and denormals turn up too.
  float any_float() {
    uint32_t bits = static_cast<uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::string any_name() {
    std::string s;
    size_t n = pick(40);
    // Bytes run from 1 to 255. Leaving out 0 keeps the name from ending early as a C string, while
    // quotes, control characters and broken UTF-8 all occur.
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(1 + pick(255));
    return s;
  }
  std::optional<std::string> grenade_name() {
    static const char* kNames[] = {"inferno",
                                   "C_Inferno",
                                   "smokegrenade_projectile",
                                   "flashbang_projectile",
                                   "hegrenade_projectile",
                                   "C_SmokeGrenadeProjectile",
                                   "molotov_projectile",
                                   ""};
    // The bound has to match the eight names. Some are fire names, so a grenade object may be read
    // as a fire.
    return std::string(kNames[pick(8)]);
  }

  // Makes an image that is random in content but laid out properly; corrupt() damages it
  // afterwards. Slots and entity indexes are drawn independently and may repeat within an image.
  void build(GameImage& img) {
    img.set_tick(static_cast<int32_t>(1 + pick(100000)));
    img.set_build(static_cast<int32_t>(rng()));
    size_t players = pick(14);
    for (size_t i = 0; i < players; ++i) {
      testing::PlayerSpec s;
      s.team = static_cast<uint8_t>(pick(4));
      s.name = any_name();
      s.money = pick(5) ? std::optional<int32_t>(static_cast<int32_t>(rng())) : std::nullopt;
      if (pick(4)) {
        testing::PawnSpec p;
        p.eyes = {any_float(), any_float(), any_float()};
        p.pos = {any_float(), any_float(), any_float()};
        p.flash = any_float();
        p.duck = any_float();
        p.place = any_name().substr(0, 31);
        for (size_t k = pick(8); k > 0; --k) p.inventory.push_back(any_name());
        s.pawn = p;
      }
      img.add_player(static_cast<uint32_t>(1 + pick(64)), s);
    }
    for (size_t i = pick(10); i > 0; --i) {
      testing::ObserverSpec o;
      o.slot = static_cast<uint32_t>(1 + pick(64));
      o.mode = static_cast<int32_t>(pick(8));
      o.target = static_cast<uint32_t>(rng());
      o.via = pick(2) ? kPlayerPawn : kObserverPawn;
      o.name = any_name();
      img.add_observer(o);
    }
    for (size_t i = pick(6); i > 0; --i) {
      // Yields 0 to 65 points, so a list can reach the count of 65 at which a fire is refused.
      std::vector<GameImage::FirePoint> pts(pick(66));
      for (auto& p : pts) p = {{any_float(), any_float(), any_float()}, uint8_t(pick(2))};
      img.add_fire(static_cast<uint32_t>(65 + pick(2000)), pts, pick(2) ? "inferno" : "C_Inferno");
    }
    for (size_t i = pick(8); i > 0; --i) {
      uint32_t index = static_cast<uint32_t>(65 + pick(3000));
      if (pick(2)) {
        img.add_smoke(index, pick(2), {any_float(), 1, 2}, {3, any_float(), 4});
      } else {
        img.add_grenade(index, *grenade_name(), static_cast<uint32_t>(rng()), {any_float(), 0, 0});
      }
    }
    if (pick(2)) img.add_bomb(static_cast<int32_t>(pick(3)));
    if (pick(2)) {
      uint64_t rules = img.game_rules();
      // Walks the keys by number, so the round's keys must stay consecutive from kFreezePeriod to
      // kGamePaused. Four random bytes are written even where the field is a single byte, so flags
      // take values other than 0 and 1.
      for (int k = kFreezePeriod; k <= kGamePaused; ++k) img.set(rules, Key(k), uint32_t(rng()));
    }
  }

  // Mixes addresses that fault with ones that read well but lead to the wrong object. The second
  // kind matters for loops and for counts taken from unrelated data, which no fault would stop.
  // The range lo to hi must not be empty.
  uint64_t garbage(uint64_t where, uint64_t lo, uint64_t hi) {
    switch (pick(8)) {
      case 0:
        return rng();
      case 1:
        return unreadable + pick(4096);
      case 2:
        return hole + pick(4096);
      case 3:
        return where;  // a pointer at itself
      case 4:
        return lo + pick(hi - lo);  // somewhere in the image
      case 5:
        return 0xFFFFFFFFull;
      case 6:
        return pick(70000);
      default:
        return rng() & 0x00007FFFFFFFFFFFull;
    }
  }

  void corrupt(GameImage& img, testing::MemoryMap& mem) {
    uint64_t lo = img.place.arena, hi = img.used_end();
    for (size_t n = pick(60); n > 0; --n) {
      // Rounds down to a multiple of 8 so that the write replaces a whole pointer-sized slot;
      // stopping 8 short of the end keeps it within the image.
      uint64_t where = (lo + pick(hi - lo - 8)) & ~uint64_t(7);
      if (pick(4) == 0) {
        // One time in four a single byte changes, 1 to 15 bytes past the chosen slot. A pointer or
        // count hit this way stays close to its old value.
        mem.put(where + pick(8) - pick(8) + 8, static_cast<uint8_t>(rng()));
      } else {
        mem.put(where, garbage(where, lo, hi));
      }
    }
    // Random hits seldom land on these few slots, yet the entity lookups start from them, so one
    // image in ten damages one on purpose.
    if (pick(10) == 0) {  // the chunk table or a module global
      uint64_t where =
          pick(2) ? img.entity_system + 16 + 8 * pick(32) : img.place.client_globals + 8 * pick(3);
      mem.put(where, garbage(where, lo, hi));
    }
  }
};

TEST(Robustness, CorruptedImagesGiveValidLines) {
  CountingPlatform os;
  testing::TrapPages pages;
  Corrupter c;
  c.unreadable = pages.unreadable_at(0);
  c.hole = pages.hole_at(0);
  RealImageMemory real(8 << 20);
  // Shared by the whole run, so slot entries left by one image must be cleared before the next can
  // read them.
  auto scratch = std::make_unique<MessageScratch>();
  std::string out;
  for (int image = 0; image < kImages; ++image) {
    // The memory is reused, and the previous round may have written garbage into the globals, so
    // they are reset before a new image is laid out.
    real.clear_globals();
    GameImage img(real.mem, real.place);
    Offsets off;
    parse_offsets(img.offsets_text(), off);
    Game g{&os, &off, real.place.client_base, real.place.engine_base};
    c.build(img);
    c.corrupt(img, real.mem);

    ObserverEntry obs[kMaxObservers];
    int n = collect_observers(g, *scratch, img.entity_system, obs, kMaxObservers);
    ASSERT_LE(n, kMaxObservers);
    out.clear();
    build_tick_message(g, *scratch, out, img.entity_system, 1 + image, image & 1, obs, n);
    expect_json_line(out, "tk", image);
    out.clear();
    build_roster(g, out, img.entity_system);
    expect_json_line(out, "roster", image);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The corruptions did reach unreadable memory, many times over.
  EXPECT_GT(os.faults, kImages);
  std::printf("%ld guarded reads faulted\n", os.faults);
}

}  // namespace
}  // namespace plovik
