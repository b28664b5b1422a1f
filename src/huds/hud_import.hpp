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
#include "platform/result.hpp"

namespace mokrel {

inline constexpr uint64_t kMaxPackageBytes = 104857600;  // 100 MiB
// Caps against archives that unpack to far more than they weigh.
inline constexpr uint64_t kMaxPackageEntries = 65535;
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{1} << 30;  // 1 GiB

Result<InstalledHud> import_hud(const std::string& zip_path);
Result<InstalledHud> import_hud_bytes(std::vector<uint8_t> bytes);

// The entry-name rule: refuses NUL, drive or network prefixes, a leading separator, and a
// ".." that climbs above the folder (both "/" and "\" separate components).
bool entry_name_stays_inside(std::string_view name);

// Operator files that a re-import of the same slug keeps from the earlier installation.
inline constexpr const char* kOperatorFiles[] = {"_config.json", "_colors.json",
                                                 "_keybinds.json", "_media"};

// Test seam: called at named points of the install ("extract", "pack", "carry", "swap");
// an error there aborts the import as a real failure would.
using ImportFault = std::function<Status(std::string_view point)>;
void set_import_fault(ImportFault fault);

}  // namespace mokrel
