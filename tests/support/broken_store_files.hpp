// What can stand where a program keeps a file of its own (settings, the stored sign-in, the
// sidecar's state), for the tables that check each reader against every kind: a folder, a FIFO,
// a device, links to each, and files that are empty, not JSON, wrong-typed or over a cap.
// POSIX only (FIFOs and /dev/zero).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mokrel::testing {

enum class StoredKind {
  Folder,
  Fifo,
  DevZero,  // a link to /dev/zero
  LinkToFolder,
  LinkToFifo,
  Empty,
  NotJson,
  WrongTypes,  // JSON, but an array where an object is kept
  OverCap,     // a JSON object larger than `cap` bytes
};

struct StoredCase {
  StoredKind kind;
  const char* name;
  bool is_file;  // a regular file (its text is the problem), else something that is no file
};

inline const std::vector<StoredCase>& stored_cases() {
  static const std::vector<StoredCase> cases = {
      {StoredKind::Folder, "folder", false},
      {StoredKind::Fifo, "fifo", false},
      {StoredKind::DevZero, "link to /dev/zero", false},
      {StoredKind::LinkToFolder, "link to a folder", false},
      {StoredKind::LinkToFifo, "link to a fifo", false},
      {StoredKind::Empty, "empty", true},
      {StoredKind::NotJson, "not JSON", true},
      {StoredKind::WrongTypes, "wrong types", true},
      {StoredKind::OverCap, "over the cap", true},
  };
  return cases;
}

// Puts `kind` at `file` (whose folder exists); targets of links go beside it.
inline void make_stored(const std::filesystem::path& file, StoredKind kind, uint64_t cap) {
  namespace fs = std::filesystem;
  auto write = [&](const std::string& text) { std::ofstream(file, std::ios::binary) << text; };
  const fs::path target = fs::path(file).concat(".target");
  switch (kind) {
    case StoredKind::Folder:
      fs::create_directory(file);
      std::ofstream(file / "inside.txt") << "kept";
      break;
    case StoredKind::Fifo:
      ::mkfifo(file.c_str(), 0600);
      break;
    case StoredKind::DevZero:
      fs::create_symlink("/dev/zero", file);
      break;
    case StoredKind::LinkToFolder:
      fs::create_directory(target);
      fs::create_symlink(target, file);
      break;
    case StoredKind::LinkToFifo:
      ::mkfifo(target.c_str(), 0600);
      fs::create_symlink(target, file);
      break;
    case StoredKind::Empty:
      write("");
      break;
    case StoredKind::NotJson:
      write("{\"gsiPort\": 99");
      break;
    case StoredKind::WrongTypes:
      write("[1, 2, 3]");
      break;
    case StoredKind::OverCap:
      write("{\"pad\": \"" + std::string(static_cast<size_t>(cap) + 1, 'x') + "\"}");
      break;
  }
}

}  // namespace mokrel::testing
