// Cases every real platform must pass, run by each platform's own test: guarded reads over
// readable, unreadable and given-back pages, and the loopback link to the harvester.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game_memory.hpp"
#include "platform.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/trap_pages.hpp"

namespace plovik::testing {

inline void expect_guarded_reads(Platform& os) {
  TrapPages p;
  Offsets off;
  Game g{&os, &off, 0, 0};
  uint64_t v = 0;
  EXPECT_TRUE(read_u64(g, p.readable_at(0), v));
  EXPECT_EQ(v, 0x6161616161616161u);
  EXPECT_TRUE(os.copy(p.readable_at(0), &v, 0));

  const struct {
    const char* what;
    uint64_t at;
  } refused[] = {
      {"no access", p.unreadable_at(0)},
      {"runs into no access", p.unreadable_at(0) - 4},
      {"given back", p.hole_at(0)},
      {"the null page", 8},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    char buf[16] = {};
    EXPECT_FALSE(os.copy(r.at, buf, 8));
    char s[16] = "x";
    EXPECT_FALSE(os.copy_cstring(r.at, s, sizeof s));
  }

  // Through the game reads, a failed copy leaves the destination as it was.
  v = 7;
  EXPECT_FALSE(read_u64(g, p.unreadable_at(0), v));
  EXPECT_EQ(v, 7u);
  Vec3 vec{1, 2, 3};
  EXPECT_FALSE(read_vec3(g, p.unreadable_at(0) - 8, vec));  // the last 4 bytes cannot be read
  EXPECT_EQ(vec.x, 1);
  EXPECT_EQ(vec.y, 2);

  // A string that ends before the unreadable page is read; one that runs into it is not,
  // unless the capacity stops the copy first.
  uint8_t* last = p.readable() + p.page() - 4;
  char buf[32] = "x";
  EXPECT_FALSE(read_cstring(g, p.unreadable_at(0) - 4, buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  std::memcpy(last, "ab\0", 3);
  EXPECT_TRUE(read_cstring(g, p.unreadable_at(0) - 4, buf, sizeof buf));
  EXPECT_STREQ(buf, "ab");
  std::memcpy(last, "abcd", 4);
  EXPECT_TRUE(os.copy_cstring(p.unreadable_at(0) - 4, buf, 4));
  EXPECT_STREQ(buf, "abc");

  // Copies of every length near the unreadable page, from every alignment: a copy that
  // ends at the page is whole, one a byte longer fails, short copies and one of nearly the page
  // alike.
  std::memset(p.readable(), 'a', p.page());
  std::vector<uint8_t> into(p.page() + 64);
  for (size_t size : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{31}, size_t{255},
                      size_t{256}, size_t{1000}, p.page() - 8}) {
    for (size_t shift = 0; shift < 8; ++shift) {
      SCOPED_TRACE(::testing::Message() << size << " bytes, " << shift << " before the end");
      uint64_t from = p.unreadable_at(0) - size - shift;
      EXPECT_TRUE(os.copy(from, into.data(), size));
      EXPECT_EQ(into[size - 1], 'a');
      EXPECT_FALSE(os.copy(from + shift + 1, into.data(), size));
    }
  }

  // Strings up to the unreadable page, from every alignment: read whole when their NUL is
  // the page's last byte, refused when the page ends them without one.
  for (size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{15}, size_t{16}, size_t{40}}) {
    for (size_t shift = 0; shift < 8; ++shift) {
      SCOPED_TRACE(::testing::Message() << length << " characters, " << shift << " shifted");
      std::memset(p.readable(), 'a', p.page());
      uint8_t* start = p.readable() + p.page() - 1 - length - shift;
      std::memset(start, 'q', length);
      start[length] = '\0';
      char text[64];
      EXPECT_TRUE(os.copy_cstring(reinterpret_cast<uint64_t>(start), text, sizeof text));
      EXPECT_EQ(std::string(text), std::string(length, 'q'));
      std::memset(p.readable(), 'a', p.page());
      uint64_t unended = p.unreadable_at(0) - length;
      EXPECT_FALSE(os.copy_cstring(unended, text, sizeof text));
      EXPECT_TRUE(os.copy_cstring(unended, text, length + 1));  // the capacity ends it first
      EXPECT_EQ(std::string(text), std::string(length, 'a'));
    }
  }
}

inline void expect_loopback_sockets(Platform& os) {
  LoopbackListener harvester;
  EXPECT_EQ(os.connect_loopback(harvester.port(), 500), -1);  // bound but not listening
  harvester.start();
  int sock = os.connect_loopback(harvester.port(), 500);
  ASSERT_GE(sock, 0);
  ASSERT_TRUE(harvester.accept_within(1000));
  char buf[16];
  EXPECT_EQ(os.receive_ready(sock, buf, sizeof buf), 0);
  ASSERT_TRUE(harvester.send_text("stride 8\n"));
  os.sleep_ms(20);
  EXPECT_EQ(os.receive_ready(sock, buf, sizeof buf), 9);
  EXPECT_EQ(os.send_some(sock, "hi\n", 3, 100), 3);
  EXPECT_EQ(harvester.line(), "hi");

  // A peer that stops reading: sends give up after their time-out.
  std::string big(1 << 20, 'x');
  long sent = 0;
  uint64_t t0 = os.now_ms();
  while (sent < 64 << 20) {
    long n = os.send_some(sock, big.data(), big.size(), 50);
    if (n <= 0) break;
    sent += n;
  }
  EXPECT_LT(sent, 64 << 20);
  EXPECT_LT(os.now_ms() - t0, 2000u);

  // A closed peer: lost on receive, and sends fail.
  harvester.hang_up();
  os.sleep_ms(20);
  EXPECT_EQ(os.receive_ready(sock, buf, sizeof buf), -1);
  for (int i = 0; i < 3; ++i) os.send_some(sock, "x", 1, 50);
  EXPECT_LE(os.send_some(sock, "x", 1, 50), 0);
  os.close_socket(sock);
}

}  // namespace plovik::testing
