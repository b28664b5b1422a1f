// Replacing a file whole: a temporary file in the same folder, fsync, then rename, so a
// reader sees either the old or the new content and never a half-written file.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace tavrel {

mokrel::Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tavrel
