// Whole-file writes for the game folders. Errors are the system's description alone.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mokrel {

// Creates or truncates the file and writes `bytes` in place.
Status write_file_in_place(const std::string& path, std::string_view bytes);

// Writes a temporary file beside `path`, flushes it and renames it over `path`, so a
// reader sees the old content or the new one, never a part.
Status write_file_replacing(const std::string& path, std::string_view bytes);

}  // namespace mokrel
