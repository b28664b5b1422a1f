// Writing zip archives: every entry deflated (method 8, level 6), stamped with one
// modification time, made by Unix with mode 0644, UTF-8 names flagged, Zip64 records added
// where sizes or offsets need them.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mokrel::zip {

// MS-DOS date and time of a UTC moment; 1980-01-01 00:00 when it cannot be held.
struct DosTime {
  uint16_t time = 0;
  uint16_t date = (0 << 9) | (1 << 5) | 1;
};
DosTime dos_time_of(std::time_t utc_seconds);

class Writer {
 public:
  // Creates (or truncates) the file. Error: "{system text}".
  static Result<Writer> create(const std::filesystem::path& path, DosTime when);

  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  ~Writer();  // closes the file without finishing it

  // Starts the next entry. Error: "duplicate entry name: {name}", "empty entry name".
  Status start_entry(std::string_view name);
  // Compresses and writes the started entry's whole content. Error: the system's text.
  Status write_entry(std::span<const uint8_t> data);
  // Writes the central directory, flushes to disk and closes the file.
  Status finish();

  struct Impl;

 private:
  explicit Writer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mokrel::zip
