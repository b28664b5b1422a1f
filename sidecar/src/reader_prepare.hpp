// Readying our memory reader for a launch: its offsets file goes beside the library, made
// from the offsets we hold, with the harvester port we listen on, and is checked as the
// library will check it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tavrel {

struct PreparedReader {
  std::filesystem::path dll_path;
  std::vector<std::string> missing;  // offsets the file lacks, in the reader's lookup order
};

// The first of `sources` that exists: the offsets the reader gets.
std::optional<std::filesystem::path> offsets_source(const std::vector<std::filesystem::path>& sources);

// Writes `dll_path`'s folder/plovik.offsets from the `source` text, its `port` lines replaced by
// one with `harvester_port`, and reads it back with the reader's own parser. Errors: no library,
// no offsets, core offsets missing (the reader would stay dormant), write failures.
mokrel::Result<PreparedReader> prepare_reader(const std::filesystem::path& dll_path,
                                              const std::optional<std::filesystem::path>& source,
                                              std::uint16_t harvester_port);

}  // namespace tavrel
