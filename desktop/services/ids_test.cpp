/*
 * Checks the two identifier makers: the time-ordered UUIDs, first with fixed clock and random
 * input and then through the live generator, and the device digest, from its trimming down to the
 * file the machine text is read from.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/machine_id.hpp"
#include "services/device_id.hpp"
#include "services/temp_home_test_util.hpp"
#include "services/uuid7.hpp"
#include "zip_test_util.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

TEST(Uuid7, LayoutAndOrder) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  Uuid7State st;
  std::array<uint8_t, 10> r{};
  r.fill(0xFF);
  // 2024-02-29T23:59:59.123Z
  auto a = next_uuid7(st, 1709251199123ull, r);
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_EQ(a.substr(0, 13), "018df74f-8093");  // 48-bit milliseconds, big-endian
  // The random bytes are all 0xFF, so the seed is 0xFFFF & 0x7FF = 0x7FF, written after the
  // version digit 7.
  EXPECT_EQ(a.substr(14, 4), "77ff");           // version 7, counter seeded below 0x800
  // 0x80 | (0xFF & 0x3F) is 0xBF, whose first digit is b.
  EXPECT_EQ(a[19], 'b');                        // variant 10xx

  // Same millisecond and a clock that steps back: still increasing.
  std::string prev = a;
  // The counter goes 0x800, 0x801, 0x802 while the time stays at ...123; the last value is a newer
  // millisecond, so the counter is seeded again. Text comparison works because the digits have
  // fixed width and the time comes first.
  for (uint64_t ms : {1709251199123ull, 1709251199123ull, 1709251199000ull, 1709251199124ull}) {
    auto next = next_uuid7(st, ms, r);
    EXPECT_GT(next, prev);
    prev = next;
  }
  // A counter that runs out moves on to the next millisecond.
  Uuid7State full{5000, 0xFFF, true};
  // 5000 is 0x1388 and the counter is at its limit, so the time part becomes 5001, 0x1389.
  EXPECT_EQ(next_uuid7(full, 5000, r).substr(0, 13), "00000000-1389");

  std::set<std::string> seen;
  std::string last;
  for (int i = 0; i < 2000; ++i) {
    auto u = new_uuid7();
    EXPECT_TRUE(std::regex_match(u, shape)) << u;
    // `last` starts empty, which sorts before every UUID, so the first round passes too.
    EXPECT_GT(u, last);
    last = u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(DeviceId, DigestOfPrefixAndTrimmedId) {
  const std::string id = "4c4c4544004a5a1080514ac04f4e4d32";
  auto plain = device_id_for(id);
  EXPECT_TRUE(std::regex_match(plain, std::regex("[0-9a-f]{64}"))) << plain;
  // The last two variants carry a no-break space and an ideographic space in UTF-8, so trimming
  // must go beyond ASCII.
  for (std::string variant :
       {id + "\n", id + " ", "\t" + id + "\r\n", id + "\xC2\xA0", "\xE3\x80\x80" + id})
    EXPECT_EQ(device_id_for(variant), plain);
  EXPECT_NE(device_id_for(id + "0"), plain);
  // sha256("mokrel-device:" "abc"), fixed for good.
  EXPECT_EQ(device_id_for(" abc\n"),
            "448b544bb47a3c5bc44a4fcd69462cd31de2d203de73e47da415210dbf49ba0b");
}

TEST(DeviceId, MachineIdFileFallbackAndMissing) {
  mokrel::testing::TempDir t;
  auto first = t.path() / "machine-id", second = t.path() / "dbus-machine-id";
  // Only the second candidate exists, so the lookup has to pass over the missing first one; the
  // text comes back untrimmed.
  zip::testing::write_bytes(second, zip::testing::as_bytes("abc\n"));
  auto got = platform::machine_guid_from({first, second});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "abc\n");
  auto none = platform::machine_guid_from({first});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No such file or directory");
  // On this machine the real file gives a stable answer.
  auto a = device_id(), b = device_id();
  // A machine may have no readable identifier, so either outcome is accepted, but the error must
  // keep its prefix.
  if (a.ok())
    EXPECT_EQ(*a, *b);
  else
    EXPECT_EQ(a.error().rfind("MachineGuid read failed: ", 0), 0u);
}

}  // namespace
}  // namespace mokrel
