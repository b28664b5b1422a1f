// Test helpers for the zip module: running the oracle tools, file compare, and a tiny hand
// assembler for archives no installed tool writes.
#pragma once

#include <stdlib.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "base/zip/zip_reader.hpp"

namespace mokrel::zip::testing {

namespace fs = std::filesystem;

inline bool have_tool(const std::string& name) { return platform::find_program(name).has_value(); }

// Runs a program with arguments in `cwd`, output discarded; true when it exits 0. It runs in
// C.UTF-8 whatever the test's own locale: the entry names are UTF-8, and the other zip tools
// decode names by the locale.
inline bool run_tool(const fs::path& cwd, const std::vector<std::string>& argv) {
  std::string cmd = "cd '" + cwd.string() + "' && LC_ALL=C.UTF-8";
  for (const auto& a : argv) cmd += " '" + a + "'";
  cmd += " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Every regular file below `root`, by relative path with "/".
inline std::map<std::string, std::vector<uint8_t>> tree(const fs::path& root) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) {
      std::u8string rel = fs::relative(e.path(), root).generic_u8string();
      out[std::string(rel.begin(), rel.end())] = read_bytes(e.path());
    }
  return out;
}

inline std::vector<uint8_t> as_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// One entry of a hand-made archive: the payload is already in its compressed form.
struct RawEntry {
  std::string name;
  uint16_t method = 0;
  std::vector<uint8_t> payload;
  std::vector<uint8_t> content;  // the unpacked bytes, for the CRC and size
  uint16_t flags = 0;
  // For content too large to hold: its size and CRC-32, used in place of `content`.
  std::optional<std::pair<uint64_t, uint32_t>> declared = std::nullopt;
};

// A deflated entry of `size` zero bytes, made without ever holding the zeros.
inline RawEntry zeros_entry(std::string name, uint64_t size) {
  std::vector<uint8_t> zeros(1 << 20, 0), packed, out(1 << 16);
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  uint32_t crc = 0;
  for (uint64_t left = size;;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    crc = zip::crc32(std::span<const uint8_t>(zeros.data(), n), crc);
    left -= n;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(n);
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (left == 0 && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&z);
  RawEntry e{std::move(name), 8, std::move(packed), {}, 0};
  e.declared = std::pair{size, crc};
  return e;
}

#ifndef _WIN32
// Runs `body` in a child process whose address space may grow by at most `headroom` bytes
// beyond what this process already maps; true when it ran and returned true. A body that
// tries to hold more (an allocation fails) ends the child and gives false.
inline bool within_address_space(uint64_t headroom, const std::function<bool()>& body) {
  uint64_t mapped_kb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) mapped_kb = std::stoull(line.substr(7));
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = mapped_kb * 1024 + headroom;
    ::setrlimit(RLIMIT_AS, &lim);
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}
#endif

inline void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

inline std::vector<uint8_t> assemble(const std::vector<RawEntry>& entries) {
  std::vector<uint8_t> out, cd;
  for (const auto& e : entries) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = e.declared ? e.declared->second : crc32(e.content);
    uint64_t size = e.declared ? e.declared->first : e.content.size();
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
      put32(b, static_cast<uint32_t>(size));
      put16(b, static_cast<uint16_t>(e.name.size()));
      put16(b, 0);
      if (central) {
        put16(b, 0);
        put16(b, 0);
        put16(b, 0);
        put32(b, 0100644u << 16);
        put32(b, offset);
      }
      b.insert(b.end(), e.name.begin(), e.name.end());
      if (!central) b.insert(b.end(), e.payload.begin(), e.payload.end());
    }
  }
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
