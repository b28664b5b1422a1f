// Readying our memory reader for a launch: its offsets file goes beside the library, made
// from the offsets we hold, with the harvester port we listen on and this run's secret, and
// is checked as the library will check it. That file is the installation's, one for every
// sidecar started from this program folder, so one sidecar at a time may write it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tavrel {

struct PreparedReader {
  std::filesystem::path dll_path;
  std::vector<std::string> missing;  // offsets the file lacks, in the reader's lookup order
};

// The first of `sources` that exists: the offsets the reader gets.
std::optional<std::filesystem::path> offsets_source(
    const std::vector<std::filesystem::path>& sources);

// The reader's offsets file beside `dll_path`, which the reader of a running game reads again
// before each connection. The first sidecar to write it takes it for as long as it runs (an
// exclusive lock on plovik.offsets.lock beside it, which goes with the process however it
// ends); another one started from the same program folder leaves the file, and so the reader
// it points at, alone.
class ReaderFile {
 public:
  explicit ReaderFile(std::filesystem::path dll_path);
  ~ReaderFile();
  ReaderFile(ReaderFile&& other) noexcept;
  ReaderFile& operator=(ReaderFile&& other) noexcept;
  ReaderFile(const ReaderFile&) = delete;
  ReaderFile& operator=(const ReaderFile&) = delete;

  std::filesystem::path offsets_path() const;
  // Takes the file when it is free, then writes it from the `source` text, its `port` and
  // `secret` lines replaced by ours, readable by this user only, and reads it back with the
  // reader's own parser. Errors: no library; another sidecar holds the file
  // (engine.reader_in_use, the file untouched); no offsets; core offsets missing (the reader
  // would stay dormant); write failures.
  mokrel::Result<PreparedReader> prepare(const std::optional<std::filesystem::path>& source,
                                         std::uint16_t harvester_port, std::string_view secret);
  // Holds the file, taking it now when it is free; what a write of it that a kill cut short
  // left beside it (its temporary file) goes then, as no other sidecar writes it meanwhile.
  // Errors: another sidecar holds it (engine.reader_in_use); the lock cannot be made (in a
  // program folder that cannot be written: disk.not_writable, with the lock file).
  mokrel::Status take();
  // Whether an earlier run left something here: the file, or a temporary file of its write.
  bool left_by_an_earlier_run() const;
  // The refusal of the latest take (another sidecar held the file, or its lock could not be
  // made); none once one took it.
  const std::optional<mokrel::Error>& refused() const { return refused_; }

 private:
  std::filesystem::path dll_path_;
  int lock_fd_ = -1;
  std::optional<mokrel::Error> refused_;
};

}  // namespace tavrel
