// The folders CTest names for every test. The shared fixtures: recorded files in the folder
// MOKREL_FIXTURES names. A test that needs a fixture that is not there fails with the file's
// name, by an exception the test runner reports, and never goes on with nothing in its place.
// Then the source tree and the build's folders.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace mokrel::testing {

inline std::filesystem::path fixtures_dir() {
  const char* root = std::getenv("MOKREL_FIXTURES");
  return std::filesystem::path(root && *root ? root : "../shared/fixtures");
}

// The path of a fixture file or folder (relative to the fixtures folder) that is there.
inline std::filesystem::path fixture(const std::string& rel) {
  auto p = fixtures_dir() / rel;
  std::error_code ec;
  if (!std::filesystem::exists(p, ec))
    throw std::runtime_error("missing fixture " + p.string() +
                             " (MOKREL_FIXTURES names the fixtures folder)");
  return p;
}

inline std::string read_fixture(const std::string& rel) {
  auto p = fixture(rel);
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read fixture " + p.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A file of the source tree (MOKREL_SOURCE_DIR, which CTest sets), by its path from the root.
inline std::filesystem::path source_file(const std::string& rel) {
  const char* root = std::getenv("MOKREL_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / rel;
}

// A folder of the build that CTest names for every test (MOKREL_BIN_DIR for the programs,
// MOKREL_LIB_DIR for the libraries). Run outside CTest, the test fails naming the variable.
inline std::filesystem::path build_dir(const char* variable) {
  const char* dir = std::getenv(variable);
  if (!dir || !*dir)
    throw std::runtime_error(std::string(variable) +
                             " is not set (CTest sets it to the build's folder)");
  return dir;
}

}  // namespace mokrel::testing
