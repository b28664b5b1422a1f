#include "huds/hud_staging.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "huds/hud_manifest.hpp"
#include "huds/hud_paths.hpp"

namespace mokrel {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

bool unsupported(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP; }

// Renames only when nothing is at `to`, so a leftover never replaces anything.
bool move_if_free(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (!unsupported(errno) || exists_here(to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// The slug of an old copy: from its staging name, or (for names of earlier versions, which
// carried only the id) from the manifest inside it.
std::optional<std::string> slug_of(const fs::path& leftover) {
  std::string stem = leftover.stem().string();
  if (auto dot = stem.find('.'); dot != std::string::npos) {
    std::string slug = stem.substr(0, dot);
    if (validate_slug(slug)) return slug;
    return std::nullopt;
  }
  std::ifstream in(leftover / "manifest.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto m = parse_manifest(text);
  if (!m || !validate_slug(m->slug)) return std::nullopt;
  return m->slug;
}

}  // namespace

StagingPaths staging_paths(const fs::path& tmp, std::string_view slug, std::string_view id) {
  std::string base = std::string(slug) + "." + std::string(id);
  return {tmp / (base + ".new"), tmp / (base + ".old"), tmp / (base + ".media"),
          tmp / (base + ".pack")};
}

Result<Swap> swap_in(const StagingPaths& p, const fs::path& target, bool can_exchange) {
  if (!exists_here(target)) {
    if (::rename(p.fresh.c_str(), target.c_str()) != 0) return err(last_error().message());
    return Swap::Installed;
  }
  if (can_exchange) {
    if (::renameat2(AT_FDCWD, p.fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
      return Swap::Exchanged;
    if (!unsupported(errno)) return err(last_error().message());
  }
  // Two steps; a crash between them leaves the old copy at `retired`, which the start-up
  // clean-up puts back.
  if (::rename(target.c_str(), p.retired.c_str()) != 0) return err(last_error().message());
  if (::rename(p.fresh.c_str(), target.c_str()) != 0) {
    auto e = last_error();
    ::rename(p.retired.c_str(), target.c_str());
    return err(e.message());
  }
  return Swap::Retired;
}

Status swap_back(Swap how, const StagingPaths& p, const fs::path& target) {
  int rc = 0;
  switch (how) {
    case Swap::Installed:
      rc = ::rename(target.c_str(), p.fresh.c_str());
      break;
    case Swap::Exchanged:
      rc = ::renameat2(AT_FDCWD, p.fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
      break;
    case Swap::Retired:
      rc = ::rename(target.c_str(), p.fresh.c_str());
      if (rc == 0) rc = ::rename(p.retired.c_str(), target.c_str());
      break;
  }
  if (rc != 0) return err(last_error().message());
  return {};
}

Status merge_into(const fs::path& from, const fs::path& into) {
  std::error_code ec;
  if (is_folder(from)) {
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      auto to = into / it->path().filename();
      if (!exists_here(to) && ::rename(it->path().c_str(), to.c_str()) != 0)
        return err(last_error().message());
    }
    if (ec) return err(ec.message());
  }
  fs::remove_all(from, ec);
  if (ec) return err(ec.message());
  return {};
}

void clean_hud_staging(const fs::path& root) {
  auto tmp = root / std::string(kHudTmpFolder);
  std::error_code ec;
  std::vector<fs::path> olds, media, rest;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    auto ext = it->path().extension();
    if (ext == ".old")
      olds.push_back(it->path());
    else if (ext == ".media")
      media.push_back(it->path());
    else
      rest.push_back(it->path());
  }
  // Old copies first: the HUD they belong to may be the very folder a `_media` goes back to.
  // An old copy is dropped only once its HUD is in place; one that cannot go back stays.
  for (const auto& old : olds) {
    auto slug = slug_of(old);
    if (!slug) continue;
    if (!move_if_free(old, root / *slug) && exists_here(root / *slug)) remove_quietly(old);
  }
  for (const auto& m : media) {
    auto slug = slug_of(m);
    if (slug && is_folder(root / *slug)) move_if_free(m, root / *slug / "_media");
  }
  for (const auto& p : rest) remove_quietly(p);
}

void clean_hud_staging() {
  if (auto root = huds_dir()) clean_hud_staging(*root);
}

}  // namespace mokrel
