/*
 * Runs FsScope against a real folder tree. SetUp builds a root, a folder beside it and symbolic
 * links, and the tests send operations through FsScope::run: one compares the answers for paths
 * inside the root, the other expects errors for paths that leave it and for an unknown operation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "plugins/common/test_util.hpp"
#include "plugins/fs/fs_scope.hpp"
#include "test_support.hpp"

namespace host::plugins {
namespace {

namespace fs = std::filesystem;

// Members are initialised in declaration order, so tmp must come before the paths built from it,
// and scope after root. The scope exists before SetUp creates the root folder, which works because
// the constructor only stores the path.
struct FsFixture : ::testing::Test {
  mokrel::testing::TempDir tmp;
  fs::path root = tmp.path() / "data";
  fs::path outside = tmp.path() / "elsewhere";
  FsScope scope{{root}};
  void SetUp() override {
    fs::create_directories(root / "logs");
    fs::create_directories(outside);
    // The text holds a CRLF, a bare LF and a last line with no line end, so read_text_file_lines
    // meets all three.
    std::ofstream(root / "logs" / "app.log") << "one\r\ntwo\nthree";
    std::ofstream(outside / "secret.txt") << "secret";
    fs::create_symlink(outside / "secret.txt", root / "link-out");
    fs::create_symlink(outside, root / "dir-out");
    fs::create_symlink(root / "logs" / "app.log", root / "link-in");
  }
  mokrel::Result<Json> run(const std::string& op, const fs::path& p) {
    return scope.run(op, {{"path", p.string()}});
  }
};

TEST_F(FsFixture, ReadsInsideTheScope) {
  EXPECT_EQ(*run("exists", root / "logs" / "app.log"), true);
  // A missing file inside the root is a successful answer of false; outside the root the same
  // operation must be an error.
  EXPECT_EQ(*run("exists", root / "logs" / "missing.log"), false);
  EXPECT_EQ(*run("read_text_file", root / "logs" / "app.log"), "one\r\ntwo\nthree");
  EXPECT_EQ(*run("read_text_file_lines", root / "logs" / "app.log"),
            Json::parse(R"(["one","two","three"])"));
  EXPECT_EQ(*run("read_file", root / "link-in"),
            Json::parse("[111,110,101,13,10,116,119,111,10,116,104,114,101,101]"));
  auto dir = run("read_dir", root / "logs");
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(
      *dir,
      Json::parse(R"([{"name":"app.log","isDirectory":false,"isFile":true,"isSymlink":false}])"));
  // "." and ".." that stay inside are fine.
  EXPECT_EQ(*run("exists", root / "logs" / ".." / "logs" / "." / "app.log"), true);
}

TEST_F(FsFixture, RefusesEverythingOutsideTheScope) {
  // The explicit length 8 in the last entry keeps the NUL and the b after it; without it the
  // string would end at "/tmp/a".
  const std::string cases[] = {
      (outside / "secret.txt").string(),
      (root / ".." / "elsewhere" / "secret.txt").string(),
      (root / "link-out").string(),                // a link inside that points outside
      (root / "dir-out" / "secret.txt").string(),  // through a linked folder
      (tmp.path() / "data-sibling").string(),      // a name that only starts like the root
      "/etc/passwd",
      "relative/path",
      std::string("/tmp/a\0b", 8),
  };
  for (const auto& p : cases) {
    for (const char* op :
         {"exists", "read_text_file", "read_file", "read_dir", "read_text_file_lines"}) {
      auto r = scope.run(op, {{"path", p}});
      EXPECT_FALSE(r.ok()) << op << " " << p;
    }
  }
  auto r = run("read_text_file", outside / "secret.txt");
  EXPECT_THAT(r.error(), ::testing::HasSubstr("outside the allowed folders"));
  // Writing is no operation of this plugin.
  EXPECT_FALSE(scope.run("write_text_file", {{"path", (root / "x").string()}, {"data", "x"}}).ok());
}

}  // namespace
}  // namespace host::plugins
