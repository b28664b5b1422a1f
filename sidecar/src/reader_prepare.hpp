// Readying our memory reader for a launch: its offsets file goes beside the library, made
// from the offsets we hold, with the harvester port we listen on and this run's secret, and
// is checked as the library will check it.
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

// Writes `dll_path`'s folder/plovik.offsets from the `source` text, its `port` and `secret`
// lines replaced by ours, readable by this user only, and reads it back with the reader's own
// parser. Errors: no library, no offsets, core offsets missing (the reader would stay
// dormant), write failures.
mokrel::Result<PreparedReader> prepare_reader(const std::filesystem::path& dll_path,
                                              const std::optional<std::filesystem::path>& source,
                                              std::uint16_t harvester_port,
                                              std::string_view secret);

// The reader's offsets file once prepared: beside the library.
std::filesystem::path prepared_offsets(const std::filesystem::path& dll_path);

}  // namespace tavrel
