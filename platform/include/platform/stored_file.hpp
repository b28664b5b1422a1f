// Reading back a file the programs keep for themselves (settings, the stored sign-in, the
// sidecar's state): opened without waiting, checked to be a regular file under a size cap, and
// only then read. A folder, a FIFO, a device or a link to one of them is never read, so a start
// neither hangs on a pipe nor fills memory from /dev/zero. A reader that makes do without the
// file takes its JSON leniently, in one call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mokrel::platform {

// The cap for a store file of the program (settings.json, auth.json).
inline constexpr uint64_t kStoreFileCap = uint64_t{1} << 20;
// The cap for the sidecar's own settings and state files and the HUD files it reads beside
// them: ours stay far below it, a larger one is not ours.
inline constexpr uint64_t kStateFileCap = uint64_t{16} << 20;

struct StoredFile {
  bool missing = false;  // no file at all (also a link pointing nowhere); `bytes` is empty
  std::string bytes;
};

// The file's bytes. Errors: "not a regular file", "larger than <cap> bytes", else the
// system's text; the file is left as it is.
Result<StoredFile> read_stored_file(const std::filesystem::path& p, uint64_t cap);

// The file's JSON, of any type, for a reader that goes on with its default without it: none
// when the file is missing, is no regular file, is over the cap, cannot be read or is not JSON.
// The file is left as it is; setting a broken one aside is its writer's part.
std::optional<Json> read_stored_json(const std::filesystem::path& p, uint64_t cap);

}  // namespace mokrel::platform
