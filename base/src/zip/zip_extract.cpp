/*
 * Unpacks an opened archive into a directory that must not exist yet. extract_all turns all entry
 * names into relative paths, creates the destination, then writes the entries in archive order
 * through write_entry and copy_entry_to. A failure while entries are being written removes the
 * tree again, and disk_failed tells the caller whether a disk operation caused it.
 */
#include <fmt/format.h>

#include <cstring>

#include "platform/atomic_file.hpp"
#include "platform/crash_point.hpp"
#include "platform/file_io.hpp"
#include "platform/path_utf8.hpp"
#include "base/zip/zip_reader.hpp"

namespace mokrel::zip {
namespace {

namespace fs = std::filesystem;

Status write_entry(const Reader& reader, size_t index, const fs::path& p, bool& disk_failed) {
  auto fd = platform::open_write(p, platform::WriteMode::Truncate, /*follow_links=*/false);
  disk_failed = !fd;
  if (!fd) return err_within(fmt::format("write {}: ", platform::path_to_utf8(p)), fd.failure());
  int write_errno = 0;
  auto st = copy_entry_to(reader, index, *fd, write_errno);
  // A close error counts only when the copy succeeded; otherwise the earlier archive or write
  // error stays the one reported.
  if (int e = platform::close_fd(*fd); e != 0 && st) write_errno = e;
  disk_failed = write_errno != 0;
  if (disk_failed)
    return err_within(fmt::format("write {}: ", platform::path_to_utf8(p)),
                      platform::write_error(write_errno, p));
  return st;
}

}  // namespace

// The errno travels beside the Status: a failed Status with zero means the archive could not be
// read, non-zero means writing to fd failed.
Status copy_entry_to(const Reader& reader, size_t index, int fd, int& write_errno) {
  write_errno = 0;
  return reader.read_to(index, [&](std::span<const uint8_t> piece) -> Status {
    if (int e = platform::write_all(fd, piece)) {
      write_errno = e;
      return err(std::strerror(e));
    }
    return {};
  });
}

Status extract_all(const Reader& reader, const fs::path& dest, bool* disk_failed) {
  bool disk = false;
  if (disk_failed == nullptr) disk_failed = &disk;
  *disk_failed = false;
  const auto& entries = reader.entries();
  std::vector<fs::path> rel;
  rel.reserve(entries.size());
  // Converts all names before touching the disk, so one refused name leaves nothing behind.
  for (const auto& e : entries) {
    auto p = safe_relative_path(e.name);
    if (!p) return err(fmt::format("unsafe entry name: {}", e.name));
    rel.push_back(std::move(*p));
  }
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at dest also counts as existing.
  if (fs::exists(fs::symlink_status(dest, ec)))
    return err(fmt::format("{}: already exists", platform::path_to_utf8(dest)));
  fs::create_directories(dest, ec);
  *disk_failed = bool(ec);
  if (ec)
    return err_within(fmt::format("create {}: ", platform::path_to_utf8(dest)),
                      platform::write_error(ec.value(), dest));

  auto fail = [&](Error e) -> Status {
    std::error_code ignored;
    // dest was absent when checked above, so the whole tree goes, finished entries included.
    fs::remove_all(dest, ignored);
    return e;
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    fs::path target = dest / rel[i];
    if (entries[i].is_dir()) {
      fs::create_directories(target, ec);
      *disk_failed = bool(ec);
      if (ec)
        return fail(err_within(fmt::format("create {}: ", platform::path_to_utf8(target)),
                               platform::write_error(ec.value(), target)));
      continue;
    }
    // An archive may hold a file without listing its directories, or list them later.
    fs::create_directories(target.parent_path(), ec);
    *disk_failed = bool(ec);
    if (ec)
      return fail(
          err_within(fmt::format("create {}: ", platform::path_to_utf8(target.parent_path())),
                     platform::write_error(ec.value(), target.parent_path())));
    if (auto st = write_entry(reader, i, target, *disk_failed); !st)
      return fail(std::move(st).take_error());
    platform::crash_point("unzip", "entry-written");
  }
  return {};
}

}  // namespace mokrel::zip
