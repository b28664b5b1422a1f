// Images of players, teams and tournaments, stored under avatars/ and logos/ of the data
// folder by fresh UUID names and referred to by short relative paths ("avatars/<uuid>.png").
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace mokrel {

// One of png, jpg, jpeg, gif, webp, avif (leading dots dropped, lower-cased); else png.
std::string normalize_image_ext(std::string_view ext);

// The extension of a path's final component ("" when it has none), as the store reads it.
std::string file_ext_of(const std::filesystem::path& path);

// Writes the bytes to <folder>/<uuid>.<ext> and returns the reference.
Result<std::string> store_image(std::span<const uint8_t> bytes, std::string_view ext,
                                std::string_view folder);
// Copies a file on disk into the store. Errors: "not a file: {path}", "read source: {0}".
Result<std::string> store_image_from_file(const std::string& path, std::string_view folder);

// The file a reference names. Only references into avatars/ or logos/ resolve; empty, ".",
// ".." and drive pieces are dropped first. Error: "not an image path: {reference}".
Result<std::filesystem::path> resolve_image_path(std::string_view reference);

Result<std::string> avatar_abs_path(std::string_view reference);
Status delete_avatar(std::string_view reference);

}  // namespace mokrel
