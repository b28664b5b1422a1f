// Small text helpers for files a person, the game or the system wrote: whole-file reads,
// UTF-8 checks, line splitting and trimming.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"  // utf8_lossy, is_valid_utf8

namespace mokrel {

// The whole file when it can be read and is valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& p);
// The same for a path given as UTF-8 text.
std::optional<std::string> read_utf8_file(const std::string& utf8_path);

// Lines split at LF; a CR just before the LF belongs to the break; a last line without a
// LF counts, but no empty line follows a final LF.
std::vector<std::string_view> split_lines(std::string_view text);

// Trims Unicode white space at both ends (UTF-8 text).
std::string_view trim(std::string_view s);

bool is_ascii_space(char c);

}  // namespace mokrel
