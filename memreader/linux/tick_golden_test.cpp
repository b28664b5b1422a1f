// The tick and roster messages of the sample images, byte for byte as the golden file holds
// them, read once through the fake platform and once through this process's own guarded reads.
// PLOVIK_WRITE_GOLDEN=<file> writes the file instead of comparing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "linux/linux_platform.hpp"
#include "messages.hpp"
#include "testing/sample_images.hpp"
#include "testing/test_world.hpp"

namespace plovik {
namespace {

using testing::GameImage;

// The messages of one image: two ticks (the second reuses the scratch) and the roster.
std::string messages_of(const Game& g, uint64_t es, int32_t tick) {
  auto scratch = std::make_unique<MessageScratch>();
  ObserverEntry obs[kMaxObservers];
  std::string out;
  for (int pass = 0; pass < 2; ++pass) {
    int n = collect_observers(g, *scratch, es, obs, kMaxObservers);
    build_tick_message(g, *scratch, out, es, tick + pass, pass, obs, n);
  }
  build_roster(g, out, es);
  return out;
}

// The largest round's messages are a quarter of a megabyte: the file holds their length
// and a 64-bit FNV-1a digest instead.
std::string digest(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%zu bytes, fnv1a %016llx\n", text.size(),
                static_cast<unsigned long long>(h));
  return buf;
}

using Fill = std::function<void(GameImage&)>;

struct Sample {
  std::string name;
  Fill fill;
  int32_t tick;
  bool digest_only = false;
};

std::vector<Sample> samples() {
  std::vector<Sample> s = {
      {"typical", testing::add_typical_round, 1000},
      {"largest", testing::add_largest_round, 2147483646, true},
  };
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    s.push_back({"scattered " + std::to_string(seed),
                 [seed](GameImage& img) { testing::add_scattered_round(img, seed); },
                 -static_cast<int32_t>(seed * 1000003u)});
  }
  return s;
}

std::string section(const Sample& s, const std::string& text) {
  return "== " + s.name + "\n" + (s.digest_only ? digest(text) : text);
}

std::string through_fake(const Sample& s) {
  testing::TestWorld w({}, 64 << 20);
  s.fill(w.img);
  return section(s, messages_of(w.game, w.img.entity_system, s.tick));
}

std::string through_real(const Sample& s) {
  LinuxPlatform os;
  testing::RealImageMemory real(64 << 20);
  GameImage img(real.mem, real.place);
  Offsets off;
  parse_offsets(img.offsets_text(), off);
  Game g{&os, &off, real.place.client_base, real.place.engine_base};
  s.fill(img);
  return section(s, messages_of(g, img.entity_system, s.tick));
}

std::string golden_path() { return std::string(PLOVIK_TESTDATA_DIR) + "/ticks.golden"; }

TEST(TickGolden, MessagesAreByteForByteTheGoldenFile) {
  std::string fake, real;
  for (const Sample& s : samples()) {
    fake += through_fake(s);
    real += through_real(s);
  }
  EXPECT_EQ(fake, real) << "the two platforms read the same image differently";
  if (const char* out = std::getenv("PLOVIK_WRITE_GOLDEN")) {
    std::ofstream(out, std::ios::binary) << fake;
    GTEST_SKIP() << "wrote " << out;
  }
  std::ifstream in(golden_path(), std::ios::binary);
  ASSERT_TRUE(in) << golden_path();
  std::stringstream golden;
  golden << in.rdbuf();
  // Compared section by section, so that a failure names the image.
  std::istringstream want(golden.str()), got(fake);
  std::string a, b;
  int line = 0;
  while (std::getline(want, a)) {
    ++line;
    ASSERT_TRUE(std::getline(got, b)) << "message ends early at line " << line;
    ASSERT_EQ(b, a) << "line " << line;
  }
  EXPECT_FALSE(std::getline(got, b)) << "more messages than the golden file has";
}

}  // namespace
}  // namespace plovik
