// Images of players, teams and tournaments, stored under avatars/ and logos/ of the data
// folder by fresh UUID names and referred to by short relative paths ("avatars/<uuid>.png").
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mokrel {

// One of png, jpg, jpeg, gif, webp, avif (leading dots dropped, lower-cased); else png.
std::string normalize_image_ext(std::string_view ext);

// The extension of a path's final component ("" when it has none), as the store reads it.
std::string file_ext_of(const std::filesystem::path& path);

// The largest image taken from a file; the size is checked before anything is read.
inline constexpr uintmax_t kMaxImageBytes = 10 * 1024 * 1024;

// Whether the bytes begin as a PNG, JPEG, GIF, WebP or AVIF file does.
bool looks_like_image(std::span<const uint8_t> bytes);

// Writes the bytes to <folder>/<uuid>.<ext> and returns the reference.
Result<std::string> store_image(std::span<const uint8_t> bytes, std::string_view ext,
                                std::string_view folder);
// Copies a file on disk into the store. Errors: "not a file: {path}", "Image is larger than
// 10 MiB", "read source: {0}", "Not an image file" (the content is no image of the six kinds).
Result<std::string> store_image_from_file(const std::string& path, std::string_view folder);

// The file a reference names. Only references into avatars/ or logos/ resolve; empty, ".",
// ".." and drive pieces are dropped first. Error: "not an image path: {reference}".
Result<std::filesystem::path> resolve_image_path(std::string_view reference);

Result<std::string> avatar_abs_path(std::string_view reference);
Status delete_avatar(std::string_view reference);

}  // namespace mokrel
