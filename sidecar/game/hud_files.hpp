// Locating the files of an installed HUD for /hud/<slug>/... requests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavrel {

// 1 to 64 characters of [a-z0-9_-].
bool valid_slug(std::string_view slug);

// Percent-decodes a URL path. Refuses malformed escapes, NUL, and encoded '/' or '\'
// (which would let one path segment reach into another).
mokrel::Result<std::string> decode_url_path(std::string_view raw);

// Resolves `rest` (the raw URL path after "/hud/<slug>/") to a regular file inside
// `huds_root`/<slug>. An empty rest is the HUD's entry page (the manifest's `entry`,
// else index.html). Symlinks are followed and the result must stay inside the HUD folder.
// Errors are short texts; a missing file reads "not found".
mokrel::Result<std::filesystem::path> resolve_hud_file(const std::filesystem::path& huds_root,
                                                       std::string_view slug,
                                                       std::string_view rest);

// Content-Type for a file name by its extension.
std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace tavrel
