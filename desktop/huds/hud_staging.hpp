// The staging area of HUD imports, `_tmp` in the HUD root, and the swap that puts a finished
// copy in place. One import uses one id, and its names carry the slug so that whatever a
// crash leaves behind can be put back:
//   <slug>.<id>.new    the new copy being built; after an exchange, the old copy
//   <slug>.<id>.old    the old copy, on file systems that cannot exchange two folders
//   <slug>.<id>.media  the operator's `_media`, on its way from the old copy to the new
//   <slug>.<id>.pack   the copy of the package of an import by path, until it joins the new copy
//   <uuid>.zip         the package of a byte import
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace mokrel {

struct StagingPaths {
  std::filesystem::path fresh;    // .new
  std::filesystem::path retired;  // .old
  std::filesystem::path media;    // .media
  std::filesystem::path pack;     // .pack
};
StagingPaths staging_paths(const std::filesystem::path& tmp, std::string_view slug,
                           std::string_view id);

// How swap_in put the new copy in place, and so where the old copy now is.
enum class Swap {
  Installed,  // there was no old copy
  Exchanged,  // the two folders traded places in one step: the old copy is at `fresh`
  Retired,    // the old copy was moved to `retired` first, then the new one into place
};

// Puts `fresh` at `target`. An existing target is exchanged with it atomically, so the HUD
// is always there in one version or the other; only without `can_exchange` (or where the
// file system refuses it) does the old copy move aside first. The error is the system's.
Result<Swap> swap_in(const StagingPaths& p, const std::filesystem::path& target,
                     bool can_exchange = true);

// Undoes swap_in, putting the old copy back at `target` and the new one at `fresh`.
Status swap_back(Swap how, const StagingPaths& p, const std::filesystem::path& target);

// Moves the entries of folder `from` into folder `into` whose names `into` lacks, then
// removes `from` with whatever is left in it (entries of the same name lose to `into`).
Status merge_into(const std::filesystem::path& from, const std::filesystem::path& into);

// Start-up clean-up of the staging area of `root` (the HUD root): an old copy whose HUD
// folder is missing goes back in place, an operator's `_media` goes back into its HUD when
// the HUD has none, and every other leftover is removed. An old copy or media that cannot be
// put back stays where it is.
void clean_hud_staging(const std::filesystem::path& root);

// The same for the HUD root of the data folder; nothing happens when it cannot be resolved.
void clean_hud_staging();

}  // namespace mokrel
