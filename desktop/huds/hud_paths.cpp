/*
 * Checks slugs and turns them into folders under the HUD root. hud_dir builds on the other two: it
 * checks the slug, has huds_dir create or find the root, then looks for the folder.
 */
#include "huds/hud_paths.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/error_codes.hpp"
#include "services/data_dir.hpp"

namespace mokrel {

Status validate_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > kMaxSlugBytes)
    return err(codes::kHudSlugInvalid, "slug must be 1..64 chars", {{"slug", std::string(slug)}});
  for (char c : slug) {
    // With no dot or slash allowed, a slug stays a single path component below the root.
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok)
      return err(codes::kHudSlugInvalid, "slug must match [a-z0-9_-]+",
                 {{"slug", std::string(slug)}});
  }
  return {};
}

bool is_reserved_slug(std::string_view slug) {
  // `toolkit` is the sidecar's observer-toolkit page; `_tmp` holds the byte imports.
  return slug == "toolkit" || slug == kHudTmpFolder;
}

Result<std::filesystem::path> huds_dir() {
  auto data = data_dir();
  if (!data) return err("no data dir");
  auto root = *data / "huds";
  std::error_code ec;
  // An existing folder is not an error here, so repeated calls are fine.
  std::filesystem::create_directories(root, ec);
  if (ec) return err(fmt::format("create huds dir: {}", ec.message()));
  return root;
}

Result<std::filesystem::path> hud_dir(std::string_view slug) {
  if (auto s = validate_slug(slug); !s) return std::move(s).take_error();
  auto root = huds_dir();
  if (!root) return root;
  auto dir = *root / std::string(slug);
  std::error_code ec;
  auto st = std::filesystem::status(dir, ec);
  // A failed lookup is answered the same way as a missing folder.
  if (ec || !std::filesystem::exists(st))
    return err(codes::kHudNotInstalled, "hud not installed", {{"slug", std::string(slug)}});
  return dir;
}

}  // namespace mokrel
