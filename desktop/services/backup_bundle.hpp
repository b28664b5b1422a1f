// Backup bundles: a zip with data.json (the page's document, kept byte for byte) and the
// images it refers to under avatars/ and logos/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/zip/zip_reader.hpp"

namespace mokrel {

// The pieces of a media reference ("avatars/a.png", "logos\\2024\\b.png"), or none when it
// is not one: the first piece must be avatars or logos, and no piece may be empty, ".",
// "..", or hold ":" or NUL.
std::optional<std::vector<std::string>> media_rel_path(std::string_view text);

// Writes the bundle next to `path` under a temporary name and renames it into place, so a
// failed or interrupted export leaves an earlier file at `path` as it was.
Status export_bundle(const std::string& path, const std::string& json,
                     const std::vector<std::string>& media);

// Checks the whole archive and returns the text of its data.json. Without `checked` nothing is
// written: the caller reads the document first. With `checked`, the text the caller has
// accepted, the bundle's images that are not there yet are restored (never overwriting a file),
// and only when the bundle's data.json is still that text; otherwise no image is kept.
Result<std::string> import_bundle(const std::string& path,
                                  const std::optional<std::string>& checked = std::nullopt);

inline constexpr uint64_t kBundleMaxBytes = 536870912;
// Caps on what a bundle may unpack to, against archives built to exhaust memory or disk.
inline constexpr zip::Limits kBundleLimits{100000, uint64_t{2} << 30};

// For tests: called after each entry is written to the temporary file, with its name.
Status export_bundle_with(const std::string& path, const std::string& json,
                          const std::vector<std::string>& media,
                          const std::function<void(const std::string&)>& after_entry);

}  // namespace mokrel
