// Reading back a kept file: only a regular file under its cap is read, and nothing else waits
// or fills memory (a FIFO with no writer, /dev/zero).
#include "platform/stored_file.hpp"

#include <gtest/gtest.h>

#include "broken_store_files.hpp"
#include "test_support.hpp"

namespace mokrel::platform {
namespace {

using testing::StoredKind;

TEST(StoredFile, ReadsOnlyARegularFileUnderItsCap) {
  constexpr uint64_t cap = 4096;
  for (const auto& c : testing::stored_cases()) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto file = dir.path() / "settings.json";
    testing::make_stored(file, c.kind, cap);
    auto r = read_stored_file(file, cap);
    // The lenient read: JSON of any type from a regular file under the cap, else none.
    auto j = read_stored_json(file, cap);
    EXPECT_EQ(j.has_value(), c.kind == StoredKind::WrongTypes);
    if (j) EXPECT_EQ(j->dump(), "[1,2,3]");
    if (!c.is_file) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "not a regular file");
    } else if (c.kind == StoredKind::OverCap) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "larger than 4096 bytes");
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_FALSE(r->missing);
      EXPECT_EQ(r->bytes, testing::read_file(file));
    }
    // Whatever stood there still does.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file, ec)));
  }
}

TEST(StoredFile, AMissingFileAndADanglingLinkAreMissing) {
  testing::TempDir dir;
  auto r = read_stored_file(dir.path() / "auth.json", 100);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->missing);
  EXPECT_FALSE(read_stored_json(dir.path() / "auth.json", 100));
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "link.json");
  r = read_stored_file(dir.path() / "link.json", 100);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->missing);
}

TEST(StoredFile, ALinkToARegularFileIsRead) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "real.json", "{\"a\":1}");
  std::filesystem::create_symlink(dir.path() / "real.json", dir.path() / "auth.json");
  auto r = read_stored_file(dir.path() / "auth.json", 100);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->bytes, "{\"a\":1}");
  auto j = read_stored_json(dir.path() / "auth.json", 100);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->dump(), "{\"a\":1}");
}

TEST(StoredFile, AFileExactlyAtTheCapIsRead) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "a.json", std::string(100, 'x'));
  auto r = read_stored_file(dir.path() / "a.json", 100);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->bytes.size(), 100u);
}

}  // namespace
}  // namespace mokrel::platform
