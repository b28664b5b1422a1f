// Installing a HUD package (a zip with manifest.json at its root) into huds/<slug>.
// The package is extracted into a staging folder and swapped in only when complete, so a
// failed import leaves an earlier installation exactly as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "huds/hud_manifest.hpp"
#include "base/result.hpp"

namespace mokrel {

inline constexpr uint64_t kMaxPackageBytes = 104857600;  // 100 MiB
// Caps against archives that unpack to far more than they weigh.
inline constexpr uint64_t kMaxPackageEntries = 65535;
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{1} << 30;  // 1 GiB
// manifest.json is read whole; a real one is a few hundred bytes.
inline constexpr uint64_t kMaxManifestBytes = uint64_t{1} << 20;

// Records an installed HUD (its library row) once its files are in place; an error undoes the
// install, leaving the earlier installation as it was.
using RecordHud = std::function<Status(const InstalledHud&)>;

Result<InstalledHud> import_hud(const std::string& zip_path, const RecordHud& record = {});
Result<InstalledHud> import_hud_bytes(std::vector<uint8_t> bytes, const RecordHud& record = {});

// The entry-name rule: refuses NUL, drive or network prefixes, a leading separator, and a
// ".." that climbs above the folder (both "/" and "\" separate components).
bool entry_name_stays_inside(std::string_view name);

// Operator files that a re-import of the same slug copies from the earlier installation.
// The operator's `_media` folder moves across as a whole (kOperatorMedia): files that the new
// package brings under `_media` join it where their names are free, and a `_media` file of
// the package gives way to the operator's folder.
inline constexpr const char* kOperatorFiles[] = {"_config.json", "_colors.json", "_keybinds.json"};
inline constexpr const char* kOperatorMedia = "_media";

// Test seam: called at named points of the install, in this order: "extract" (after each
// entry), "pack", "carry", "media" (the operator's media moved aside), "swap", "swapped" (the
// new copy in place, the media not yet in it), "settled" (everything in place, the old copy
// not yet removed). An error at any point but "settled" aborts the import as a real failure
// would, leaving the earlier installation as it was; an error at "exchange" (asked just
// before the swap) makes the swap behave as on a file system that cannot exchange folders.
using ImportFault = std::function<Status(std::string_view point)>;
void set_import_fault(ImportFault fault);

}  // namespace mokrel
