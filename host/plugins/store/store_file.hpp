// A key-value store file: one JSON object. Saving replaces the file atomically (a temporary
// file in the same folder, flushed to disk, then renamed over the old one), so a crash at any
// moment leaves either the old or the new file, never a truncated one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "host/json.hpp"
#include "base/result.hpp"

namespace host::plugins {

// Points in a save at which a test may stop the process.
enum class SaveStep { TempCreated, PartWritten, Written, Synced, Renamed };
using SaveHook = std::function<void(SaveStep)>;

// The object in `file`; a missing file is an empty object. Text that is not a JSON object is
// an error, and the file is left as it is.
mokrel::Result<Json> read_store_file(const std::filesystem::path& file);

// The object in a store file's text (blank text is an empty object). `name` goes into errors.
mokrel::Result<Json> parse_store_text(const std::string& text, const std::string& name);

// Writes `object` to `file` (mode 0600). The folder must exist.
mokrel::Status write_store_file(const std::filesystem::path& file, const Json& object,
                                const SaveHook& hook = {});

}  // namespace host::plugins
