// Looking at a file that another program keeps writing (the game's console.log): its size and
// last-write time, and its bytes from an offset, opened so that the writer may go on writing,
// renaming or deleting it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace mokrel::platform {

// Windows file time (100 ns units since 1601-01-01 UTC) of a system-clock instant.
uint64_t to_file_time(std::chrono::system_clock::time_point t);

struct FileStat {
  uint64_t size = 0;
  uint64_t write_time = 0;  // Windows file time
};

// The error is the system's text.
Result<FileStat> stat_file(const std::filesystem::path& p);
Result<std::string> read_file_from(const std::filesystem::path& p, uint64_t offset);

}  // namespace mokrel::platform
