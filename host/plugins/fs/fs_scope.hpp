// Read-only file access for the page, limited to the application's own folders. Paths are
// resolved (symbolic links followed, "." and ".." removed) before the check, so a link that
// points outside the folders is refused too.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/json.hpp"
#include "base/result.hpp"

namespace host::plugins {

class FsScope {
 public:
  explicit FsScope(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

  // The resolved path when `path` is absolute and lies in one of the roots. With
  // `must_exist` false a missing file is resolved as far as its folders exist.
  mokrel::Result<std::filesystem::path> resolve(const std::string& path, bool must_exist) const;

  // exists {path} → flag; read_dir {path} → [{name, isDirectory, isFile, isSymlink}];
  // read_file {path} → bytes (list of 0..255); read_text_file {path} → text;
  // read_text_file_lines {path} → list of lines.
  mokrel::Result<Json> run(const std::string& op, const Json& args) const;

 private:
  std::vector<std::filesystem::path> roots_;
};

}  // namespace host::plugins
