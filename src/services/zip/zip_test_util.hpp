// Test helpers for the zip module: temp folders, running the oracle tools, file compare,
// and a tiny hand assembler for archives no installed tool writes.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "services/zip/zip_reader.hpp"

namespace mokrel::zip::testing {

namespace fs = std::filesystem;

inline fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "mokrel-zip-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer it is given, so it needs a mutable string, and creates
  // the folder under that unique name.
  char* made = ::mkdtemp(tmpl.data());
  return made != nullptr ? fs::path(made) : fs::path(tmpl);
}

// Makes its folder on construction and removes it with all contents on destruction. The error_code
// overload keeps a failed removal from throwing out of the destructor.
struct TempDir {
  fs::path path = make_temp_dir();
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

inline bool have_tool(const std::string& name) {
  return platform::find_program(name).has_value();
}

// Runs a program with arguments in `cwd`, output discarded; true when it exits 0.
inline bool run_tool(const fs::path& cwd, const std::vector<std::string>& argv) {
  // Single quotes keep spaces and shell characters literal, so neither cwd nor an argument may
  // itself contain one. The && stops the tool from running in the wrong folder when cd fails.
  std::string cmd = "cd '" + cwd.string() + "' &&";
  for (const auto& a : argv) cmd += " '" + a + "'";
  cmd += " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A file that cannot be opened reads as empty, just like a file of no bytes.
inline std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
  // An ofstream does not create folders, so nested paths need them made first.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                           static_cast<std::streamsize>(b.size()));
}

// Every regular file below `root`, by relative path with "/".
inline std::map<std::string, std::vector<uint8_t>> tree(const fs::path& root) {
  // Folders are not listed, so an empty one leaves no trace. The map sorts by path, which lets two
  // trees be compared whatever order the disk lists them in.
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = read_bytes(e.path());
  return out;
}

inline std::vector<uint8_t> as_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// One entry of a hand-made archive: the payload is already in its compressed form.
struct RawEntry {
  std::string name;
  uint16_t method = 0;
  // assemble does not compress or compare: with method 0, payload and content should be the same
  // bytes.
  std::vector<uint8_t> payload;
  std::vector<uint8_t> content;  // the unpacked bytes, for the CRC and size
  uint16_t flags = 0;
};

// ZIP fields are little-endian: 0x1234 is stored as 34 12, and put32 writes its low half first.
inline void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Writes local headers with their payloads to out and the matching central records to cd, then
// joins them and adds the end record. No entries gives the end record alone.
inline std::vector<uint8_t> assemble(const std::vector<RawEntry>& entries) {
  std::vector<uint8_t> out, cd;
  for (const auto& e : entries) {
    // Taken before the local header is written, because the central record must point at that
    // header's start. After a first entry with a one-letter name and one payload byte, the next
    // offset is 30 + 1 + 1 = 32.
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = crc32(e.content);
    // Both header kinds share most fields in the same order, so one body writes them; central adds
    // the fields only the directory has.
    for (int central = 0; central < 2; ++central) {
      auto& b = central ? cd : out;
      put32(b, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(b, 0x031e);
      put16(b, 20);
      put16(b, e.flags);
      put16(b, e.method);
      put16(b, 0);
      put16(b, 0x21);
      put32(b, crc);
      put32(b, static_cast<uint32_t>(e.payload.size()));
      put32(b, static_cast<uint32_t>(e.content.size()));
      put16(b, static_cast<uint16_t>(e.name.size()));
      put16(b, 0);
      if (central) {
        put16(b, 0);
        put16(b, 0);
        put16(b, 0);
        // The upper half of the external attributes holds the Unix mode, here a regular file with
        // rw-r--r--.
        put32(b, 0100644u << 16);
        put32(b, offset);
      }
      b.insert(b.end(), e.name.begin(), e.name.end());
      if (!central) b.insert(b.end(), e.payload.begin(), e.payload.end());
    }
  }
  // Must be read before cd is appended, while out still ends where the directory begins.
  uint32_t cd_off = static_cast<uint32_t>(out.size());
  out.insert(out.end(), cd.begin(), cd.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint16_t>(entries.size()));
  put16(out, static_cast<uint16_t>(entries.size()));
  put32(out, static_cast<uint32_t>(cd.size()));
  put32(out, cd_off);
  put16(out, 0);
  return out;
}

}  // namespace mokrel::zip::testing
