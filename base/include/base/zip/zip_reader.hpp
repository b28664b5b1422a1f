// Reading zip archives: central directory (Zip64 included), data descriptors, CP437 or UTF-8
// names, and entries stored or compressed with deflate, Deflate64, bzip2, LZMA, XZ or
// Zstandard. Every entry read is checked against its declared size and CRC-32. The caller's
// limits bound the entry count and the total unpacked size, so a hostile archive cannot make
// us allocate or write without end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/zip/sink.hpp"

namespace mokrel::zip {

// Compression methods as numbered in the zip format.
enum Method : uint16_t {
  kStored = 0,
  kDeflate = 8,
  kDeflate64 = 9,
  kBzip2 = 12,
  kLzma = 14,
  kZstdOld = 20,  // early number some tools still write for Zstandard
  kZstd = 93,
  kXz = 95,
};

struct Limits {
  uint64_t max_entries = 100000;
  // Sum of the unpacked sizes of all entries, as declared in the directory.
  uint64_t max_total_bytes = uint64_t{4} << 30;
};

struct Entry {
  std::string name;  // UTF-8; CP437 names are converted
  uint16_t method = 0;
  uint16_t flags = 0;  // general-purpose bit flags
  uint16_t version_made_by = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;  // unpacked size
  uint64_t local_header_offset = 0;
  uint32_t external_attrs = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;

  bool is_dir() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  bool encrypted() const { return (flags & 1) != 0; }
};

// Reading is const and keeps no shared state, so one Reader may serve several threads at once.
class Reader {
 public:
  // Maps the file read-only. Errors: "{path}: {system text}", "not a zip archive", ...
  // Reading an entry lets the pages of the archive it has passed go, so the resident size
  // stays near what one piece takes, whatever the archive's size.
  static Result<Reader> open_file(const std::filesystem::path& path, Limits limits = {});
  // The same for the file open as `fd`, which stays the caller's to close (the map outlives
  // it). Errors: "{system text}", "not a zip archive", ...
  static Result<Reader> open_descriptor(int fd, Limits limits = {});
  // Takes over the bytes of an archive held in memory.
  static Result<Reader> open_memory(std::vector<uint8_t> bytes, Limits limits = {});

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  const std::vector<Entry>& entries() const;
  size_t size() const { return entries().size(); }
  // Index of the entry with exactly this name (the last one when names repeat).
  std::optional<size_t> find(std::string_view name) const;

  // Decodes entry `index` into `sink` piece by piece (at most kChunkBytes at a time, a whole
  // deflate entry of up to 4 MiB excepted), so memory stays bounded whatever the entry
  // unpacks to. The size and CRC-32 are checked as the data passes and at its end: a damaged
  // entry fails only after the sink has had its data, so the sink's taker must be ready to
  // throw that away. Errors name the entry: "{name}: unsupported compression method 99",
  // "{name}: CRC-32 mismatch", "{name}: size mismatch", "{name}: truncated data", ...; an
  // error of the sink comes back unchanged.
  Status read_to(size_t index, const Sink& sink) const;

  // The whole unpacked content of entry `index`, for entries that are wanted in memory.
  // An entry declared larger than `max_bytes` fails with "{name}: larger than {max} bytes".
  Result<std::vector<uint8_t>> read(size_t index, uint64_t max_bytes = UINT64_MAX) const;

  struct Impl;

 private:
  explicit Reader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether `read` can decode the entry at all (not encrypted, a known method), without
// touching its data. Errors as from `read`.
Status readable(const Entry& entry);

// The entry name as a relative path that stays inside the extraction folder: split at "/" and
// "\", no empty/"." pieces kept, refused (none) when a piece is ".." or holds ":" or NUL, or the
// name is absolute. A trailing "/" (a folder entry) is allowed. On Windows a piece that the
// system would rename or send to a device is refused too: one ending in "." or " " (".. " is
// "..") and the device names CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with any extension.
std::optional<std::filesystem::path> safe_relative_path(std::string_view name);

// Extracts every entry into `dest`, which must not exist yet: it is created, and removed again
// with everything in it when any entry fails. Each entry streams to its file. Names that leave the
// folder are refused before anything is written. Errors: "unsafe entry name: {name}", an entry's
// read error, or "write {path}: {system text}". `disk_failed`, when given, tells whether the
// failure was the file system's (a folder or file that could not be made or written).
Status extract_all(const Reader& reader, const std::filesystem::path& dest,
                   bool* disk_failed = nullptr);

// Streams entry `index` into the open file `fd`. A failed write gives the system's text and
// sets `write_errno`; a read error leaves it 0.
Status copy_entry_to(const Reader& reader, size_t index, int fd, int& write_errno);

// CRC-32 (the zip/gzip polynomial) of a buffer, continuing from `crc`.
uint32_t crc32(std::span<const uint8_t> data, uint32_t crc = 0);

}  // namespace mokrel::zip
