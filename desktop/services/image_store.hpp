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

// The largest image taken from a file; the size is checked before anything is read.
inline constexpr uintmax_t kMaxImageBytes = 10 * 1024 * 1024;

// What the bytes begin as: "png", "jpg", "gif", "webp" or "avif"; "" for anything else.
std::string image_kind(std::span<const uint8_t> bytes);

// Writes the bytes to <folder>/<uuid>.<kind>, named by their content whatever name or type they
// came with (a JPEG named .png is stored as .jpg), and returns the reference. Error: "Not an
// image file" when the content is no image of the five kinds.
Result<std::string> store_image(std::span<const uint8_t> bytes, std::string_view folder);
// Copies a file on disk into the store. Errors: "not a file: {path}", "Image is larger than
// 10 MiB", "read source: {0}", "Not an image file" (the content is no image of the six kinds).
Result<std::string> store_image_from_file(const std::string& path, std::string_view folder);

// The file a reference names. Only references into avatars/ or logos/ resolve; empty, ".",
// ".." and drive pieces are dropped first. Error: "not an image path: {reference}".
Result<std::filesystem::path> resolve_image_path(std::string_view reference);

Result<std::string> avatar_abs_path(std::string_view reference);
Status delete_avatar(std::string_view reference);

}  // namespace mokrel
