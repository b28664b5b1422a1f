/*
 * Checks DOS time packing, then writes archives and reads them back through Reader, and through
 * bsdtar and unzip where those are installed. The outside tools matter because a mistake shared by
 * the writer and Reader would pass a plain round trip.
 */
#include "base/zip/zip_writer.hpp"

#include <gtest/gtest.h>

#include "base/zip/zip_reader.hpp"
#include "zip_test_util.hpp"
#include "test_support.hpp"

namespace mokrel::zip {
namespace {

using namespace mokrel::zip::testing;
using mokrel::testing::TempDir;

// Covers both edges of the DOS range and a leap day; 23:59:59 must pack its seconds as 59 / 2 =
// 29.
TEST(ZipWriter, DosTimes) {
  struct Case {
    std::time_t t;
    uint16_t date, time;
  } cases[] = {
      {0, (0 << 9) | (1 << 5) | 1, 0},          // before 1980: 1980-01-01 00:00
      {315532800, (0 << 9) | (1 << 5) | 1, 0},  // 1980-01-01T00:00:00Z
      {1709251199, (44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29},  // 2024-02-29T23:59:59Z
      {4354819200, (0 << 9) | (1 << 5) | 1, 0},  // 2108-01-01: past the last DOS year
  };
  for (const auto& c : cases) {
    auto d = dos_time_of(c.t);
    EXPECT_EQ(d.date, c.date) << c.t;
    EXPECT_EQ(d.time, c.time) << c.t;
  }
}

TEST(ZipWriter, WritesWhatOtherReadersRead) {
  TempDir t;
  auto path = t.path() / "out.zip";
  auto w = Writer::create(path, dos_time_of(1709251199));
  ASSERT_TRUE(w.ok());
  std::map<std::string, std::vector<uint8_t>> files = {
      {"data.json", as_bytes("{\"a\":1}")},
      {"logos/2024/caf\xC3\xA9.png", std::vector<uint8_t>(70000, 7)},
      {"empty.bin", {}},
  };
  for (const auto& [name, bytes] : files) {
    ASSERT_TRUE(w->start_entry(name).ok());
    ASSERT_TRUE(w->write_entry(bytes).ok());
  }
  // The refusal must leave the writer usable: finish still succeeds, and the first data.json is
  // compared below.
  EXPECT_EQ(w->start_entry("data.json").error(), "duplicate entry name: data.json");
  ASSERT_TRUE(w->finish().ok());

  auto r = Reader::open_file(path);
  ASSERT_TRUE(r.ok()) << r.error();
  for (const auto& e : r->entries()) {
    EXPECT_EQ(e.method, kDeflate);
    // The date given to create is stamped on every entry.
    EXPECT_EQ(e.dos_date, (44 << 9) | (2 << 5) | 29);
    auto got = r->read(*r->find(e.name));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, files[e.name]);
  }
  if (have_tool("bsdtar")) {
    std::filesystem::create_directories(t.path() / "x");
    ASSERT_TRUE(run_tool(t.path() / "x", {"bsdtar", "-xf", path.string()}));
    // Comparing whole trees also catches missing or extra files, the empty one included.
    EXPECT_EQ(tree(t.path() / "x"), files);
  }
  if (have_tool("unzip")) {
    EXPECT_TRUE(run_tool(t.path(), {"unzip", "-tq", path.string()}));
  }
}

TEST(ZipWriter, Zip64EndRecordsForManyEntries) {
  // 65536 entries do not fit the classic end record's 16-bit count.
  TempDir t;
  auto path = t.path() / "many.zip";
  auto w = Writer::create(path, {});
  ASSERT_TRUE(w.ok());
  std::vector<uint8_t> one = {'x'};
  // Sizes and offsets stay far below 4 GiB, so the count alone triggers Zip64. The output also
  // passes 1 MiB, so the writer's buffer is flushed between entries.
  for (int i = 0; i < 65536; ++i) {
    ASSERT_TRUE(w->start_entry("f" + std::to_string(i)).ok());
    ASSERT_TRUE(w->write_entry(one).ok());
  }
  ASSERT_TRUE(w->finish().ok());
  auto r = Reader::open_file(path);
  ASSERT_TRUE(r.ok()) << r.error();
  // The classic count holds only the marker 0xFFFF, so the true number must come from the Zip64
  // record.
  EXPECT_EQ(r->size(), 65536u);
  // The last entry shows that offsets stayed right across those flushes.
  auto last = r->read(*r->find("f65535"));
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(*last, one);
  if (have_tool("unzip")) {
    EXPECT_TRUE(run_tool(t.path(), {"unzip", "-tq", path.string()}));
  }
}

}  // namespace
}  // namespace mokrel::zip
