// The file seam against the real file system (NTFS rules through wine for the Windows build).
#include "platform/file_io.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "base/error_codes.hpp"
#include "platform/atomic_file.hpp"
#include "platform/path_utf8.hpp"
#include "platform/set_aside.hpp"

namespace mokrel::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder with a non-ASCII name, removed at the end.
struct Folder {
  fs::path path;
  Folder() {
    std::random_device rd;
    for (int i = 0; i < 100 && path.empty(); ++i) {
      fs::path p = fs::temp_directory_path() /
                   path_from_utf8("mokrel-file-io-\xc3\xb1-" + std::to_string(rd()));
      std::error_code ec;
      if (fs::create_directory(p, ec)) path = p;
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(int fd, std::string_view bytes) {
  ASSERT_EQ(write_all(fd, bytes), 0);
  ASSERT_EQ(close_fd(fd), 0);
}

// A write the disk would not take says why in a code the page translates, with the file; any
// other failure keeps only the system's text.
TEST(FileIo, WriteErrorsOfAFullDiskOrAPlaceThatCannotBeWrittenCarryTheirCode) {
  const fs::path file = path_from_utf8("/data/tavrel/settings.json");
  struct Case {
    int sys_errno;
    const char* code;
  } cases[] = {
      {ENOSPC, codes::kDiskFull},
#ifdef EDQUOT
      {EDQUOT, codes::kDiskFull},
#endif
      {EROFS, codes::kDiskNotWritable},
      {EACCES, codes::kDiskNotWritable},
      {EPERM, codes::kDiskNotWritable},
      {EISDIR, ""},
      {EIO, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.sys_errno));
    Error e = write_error(c.sys_errno, file);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, std::strerror(c.sys_errno));
    if (*c.code)
      EXPECT_EQ(e.values, (ErrorValues{{"file", path_to_utf8(file)}}));
    else
      EXPECT_TRUE(e.values.empty());
  }
}

// Bytes go to the disk as they are: no "\r" added before "\n", nothing stops at a ^Z.
TEST(FileIo, WritesAreBinaryAndModesTruncateOrAppend) {
  Folder dir;
  const std::string raw =
      "a\nb\r\nc\x1a"
      "d";
  auto file = dir.path / path_from_utf8("caf\xc3\xa9.txt");
  struct Step {
    WriteMode mode;
    std::string_view bytes;
    std::string after;
  } steps[] = {
      {WriteMode::Truncate, raw, raw},
      {WriteMode::Append, "\n+", raw + "\n+"},
      {WriteMode::Truncate, "x", "x"},
      {WriteMode::Append, "", "x"},
  };
  for (const auto& s : steps) {
    auto fd = open_write(file, s.mode);
    ASSERT_TRUE(fd) << fd.error();
    put(*fd, s.bytes);
    EXPECT_EQ(slurp(file), s.after);
  }
  ASSERT_TRUE(write_file_in_place(file, raw));
  EXPECT_EQ(slurp(file), raw);
  auto fd = open_read(file);
  ASSERT_TRUE(fd) << fd.error();
  EXPECT_EQ(close_fd(*fd), 0);
  EXPECT_FALSE(open_read(dir.path / "missing"));
  EXPECT_FALSE(open_write(dir.path / "no-folder" / "x"));
}

TEST(FileIo, MappedFiles) {
  Folder dir;
  auto file = dir.path / "m.bin";
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(write_file_in_place(file, bytes));
  ASSERT_TRUE(write_file_in_place(dir.path / "empty", ""));
  {
    auto m = MappedFile::open(file);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->bytes().data()), m->bytes().size()),
              bytes);
#ifdef _WIN32
    // Windows keeps a mapped file in place: replacing it fails until the mapping is gone.
    EXPECT_FALSE(write_file_atomic(file, "new"));
#else
    // Replacing a mapped file leaves the mapping with the old bytes.
    ASSERT_TRUE(write_file_atomic(file, "new"));
    EXPECT_EQ(m->bytes().size(), bytes.size());
#endif
  }
  EXPECT_TRUE(write_file_atomic(file, "new")) << "no mapping holds it any more";
  auto empty = MappedFile::open(dir.path / "empty");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->bytes().empty());
  auto folder = MappedFile::open(dir.path);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "not a regular file");
  EXPECT_FALSE(MappedFile::open(dir.path / "missing"));
}

TEST(FileIo, TempFilesAreNewAndReplaceFileSwapsInOneStep) {
  Folder dir;
  std::set<fs::path> made;
  for (int i = 0; i < 20; ++i) {
    auto t = create_temp_file(dir.path, ".x-");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->path.parent_path(), dir.path);
    EXPECT_EQ(path_to_utf8(t->path.filename()).rfind(".x-", 0), 0u);
    EXPECT_TRUE(made.insert(t->path).second) << "a name came twice";
    put(t->fd, std::to_string(i));
  }
  EXPECT_FALSE(create_temp_file(dir.path / "no-folder", ".x-"));

  auto target = dir.path / "target";
  ASSERT_TRUE(write_file_in_place(target, "old"));
  auto first = *made.begin();
  std::string first_bytes = slurp(first);
  ASSERT_TRUE(replace_file(first, target));
  EXPECT_EQ(slurp(target), first_bytes);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(replace_file(first, target)) << "the source is gone";
  std::vector<fs::path> rest(std::next(made.begin()), made.end());
  EXPECT_TRUE(sync_files(dir.path, rest));
  sync_folder(dir.path);
}

// A link planted where a file is written is refused, and left as it was.
TEST(FileIo, WritesWithoutFollowingLinksRefuseThem) {
  Folder dir;
  auto outside = dir.path / "outside.txt";
  ASSERT_TRUE(write_file_in_place(outside, "keep"));
  auto link = dir.path / "link.txt";
  std::error_code ec;
  fs::create_symlink(outside, link, ec);
  if (ec) GTEST_SKIP() << "this system makes no symbolic links here: " << ec.message();
  EXPECT_FALSE(open_write(link, WriteMode::Truncate, /*follow_links=*/false));
  EXPECT_EQ(slurp(outside), "keep");
  auto fd = open_write(link, WriteMode::Truncate);
  ASSERT_TRUE(fd) << fd.error();
  put(*fd, "through");
  EXPECT_EQ(slurp(outside), "through");
}

// A broken file kept aside twice keeps both: the second takes the next free name.
TEST(FileIo, SetAsideKeepsEveryEarlierCopy) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  fs::path file = dir.path / "settings.json";
  auto write = [&](const char* text) { std::ofstream(file, std::ios::binary) << text; };
  write("{ first");
  auto first = set_aside(file);
  ASSERT_TRUE(first) << first.error();
  write("{ second");
  auto second = set_aside(file);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->filename(), "settings.json.broken");
  EXPECT_EQ(second->filename(), "settings.json.broken-2");
  EXPECT_EQ(slurp(*first), "{ first");
  EXPECT_EQ(slurp(*second), "{ second");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(set_aside(dir.path / "missing.json"));
}

}  // namespace
}  // namespace mokrel::platform
