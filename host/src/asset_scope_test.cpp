/*
 * Runs resolve_in_scope on a real directory tree, since resolving symlinks needs files on disk.
 * Tree builds the files and removes them when the test ends; a table pairs each URL path with
 * whether it must resolve.
 */
#include "asset_scope.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

struct Tree {
  // The process id keeps test processes running at once apart.
  fs::path base = fs::temp_directory_path() / ("asset_scope_" + std::to_string(::getpid()));
  fs::path root = base / "data";
  Tree() {
    fs::create_directories(root / "avatars");
    fs::create_directories(base / "other");
    std::ofstream(root / "avatars" / "a b.png") << "x";
    // This file must exist, so that the paths leading to it are refused for their place and not as
    // missing.
    std::ofstream(base / "other" / "secret.txt") << "s";
    fs::create_symlink(base / "other" / "secret.txt", root / "avatars" / "link.png");
  }
  ~Tree() { fs::remove_all(base); }
};

TEST(AssetScope, ServesOnlyFilesUnderTheRoot) {
  Tree t;
  std::string r = t.root.string();
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {r + "/avatars/a%20b.png", true},
      {r + "/avatars/a%20b.png?v=2", true},
      {r + "/avatars/../avatars/a%20b.png", true},
      {r + "/avatars/%2e%2e/%2e%2e/other/secret.txt", false},
      {r + "/avatars/link.png", false},  // symlink leading out of the scope
      {t.base.string() + "/other/secret.txt", false},
      {r + "/avatars/a%00b.png", false},
      {r + "/avatars/a%2", false},
      {"avatars/a%20b.png", false},
      {r, false},  // the root itself is not a file
  };
  for (const auto& c : cases) {
    auto res = host::resolve_in_scope(t.root, c.path);
    EXPECT_EQ(res.ok(), c.ok) << c.path << " -> " << (res.ok() ? res->string() : res.error());
  }
}

}  // namespace
