#include "services/backup_bundle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "base/error_codes.hpp"
#include "platform/file_io.hpp"
#include "platform/path_utf8.hpp"
#include "base/utf8.hpp"
#include "services/data_dir.hpp"
#include "base/zip/zip_writer.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;

using platform::path_to_utf8;

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

std::optional<std::vector<uint8_t>> read_regular_file(const fs::path& p) {
  if (!regular_file_at(p)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string join(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// Streams entry `index` into a new temporary file beside `dest`; the caller links it into place
// once every entry is written and the files are on disk.
Result<fs::path> write_temp_entry(const zip::Reader& reader, size_t index, const fs::path& dest) {
  auto fail = [&](std::string_view text) -> Error {
    return err(codes::kBackupImages, fmt::format("write {}: {}", path_to_utf8(dest), text));
  };
  auto temp = platform::create_temp_file(dest.parent_path(), ".import-");
  if (!temp) return fail(temp.error());
  int write_errno = 0;
  if (auto st = zip::copy_entry_to(reader, index, temp->fd, write_errno); !st) {
    platform::close_fd(temp->fd);
    remove_quietly(temp->path);
    if (write_errno != 0) return fail(std::strerror(write_errno));
    return err(fmt::format("read media: {}", st.error()));
  }
  if (int e = platform::close_fd(temp->fd)) {
    remove_quietly(temp->path);
    return fail(std::strerror(e));
  }
  return temp->path;
}

// Temporary files of an import, always removed once it ends, and the folders it made for them,
// removed again (when still empty) unless the images were linked into place.
struct PendingImages {
  std::vector<std::pair<fs::path, fs::path>> files;  // temporary file, destination
  std::vector<fs::path> folders;                     // made by this import, parents first
  bool linked = false;
  ~PendingImages() {
    for (const auto& f : files) remove_quietly(f.first);
    if (linked) return;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) remove_quietly(*it);
  }

  // Creates `folder` and its missing parents, noting each one made.
  std::error_code make_folder(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    folders.insert(folders.end(), missing.rbegin(), missing.rend());
    return ec;
  }
};

// Makes every pending file durable, then links each into place (a link never replaces, so an
// image that appeared meanwhile is kept) and makes the folders' new names durable.
Status link_pending(PendingImages& pending, const fs::path& data) {
  if (pending.files.empty()) return {};
  std::vector<fs::path> temps;
  for (const auto& f : pending.files) temps.push_back(f.first);
  if (auto st = platform::sync_files(data, temps); !st)
    return err(codes::kBackupImages, fmt::format("sync {}: {}", path_to_utf8(data), st.error()));
  std::vector<fs::path> folders;
  for (const auto& [temp, dest] : pending.files) {
    std::error_code ec, ignored;
    fs::create_hard_link(temp, dest, ec);
    if (ec && !fs::exists(fs::symlink_status(dest, ignored)))
      return err(codes::kBackupImages,
                 fmt::format("write {}: {}", path_to_utf8(dest), ec.message()));
    if (std::find(folders.begin(), folders.end(), dest.parent_path()) == folders.end())
      folders.push_back(dest.parent_path());
  }
  for (const auto& f : folders) platform::sync_folder(f);
  return {};
}

}  // namespace

std::optional<std::vector<std::string>> media_rel_path(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == ".." ||
        piece.find(':') != std::string_view::npos || piece.find('\0') != std::string_view::npos)
      return std::nullopt;
    pieces.emplace_back(piece);
    start = end + 1;
  }
  if (pieces[0] != "avatars" && pieces[0] != "logos") return std::nullopt;
  return pieces;
}

Status export_bundle_with(const std::string& path, const std::string& json,
                          const std::vector<std::string>& media,
                          const std::function<void(const std::string&)>& after_entry) {
  const fs::path target = platform::path_from_utf8(path);
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  auto made = platform::create_temp_file(folder, "." + path_to_utf8(target.filename()) + ".tmp-");
  if (!made)
    return err(codes::kBackupWriteFailed, fmt::format("create {}: {}", path, made.error()),
               {{"path", path}});
  platform::close_fd(made->fd);
  const fs::path temp = made->path;
  auto fail = [&](std::string text) -> Status {
    remove_quietly(temp);
    return err(codes::kBackupWriteFailed, std::move(text), {{"path", path}});
  };

  auto writer = zip::Writer::create(temp, zip::dos_time_of(std::time(nullptr)));
  if (!writer) return fail(fmt::format("create {}: {}", path, writer.error()));

  if (auto st = writer->start_entry("data.json"); !st)
    return fail(fmt::format("zip data.json: {}", st.error()));
  if (auto st = writer->write_entry(
          std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
      !st)
    return fail(fmt::format("write data.json: {}", st.error()));
  if (after_entry) after_entry("data.json");

  auto data = data_dir();
  if (!data) return fail(data.error());
  for (const auto& ref : media) {
    auto pieces = media_rel_path(ref);
    if (!pieces) continue;
    fs::path file = *data;
    for (const auto& p : *pieces) file /= platform::path_from_utf8(p);
    auto bytes = read_regular_file(file);
    if (!bytes) continue;
    std::string name = join(*pieces);
    if (auto st = writer->start_entry(name); !st)
      return fail(fmt::format("zip media: {}", st.error()));
    if (auto st = writer->write_entry(*bytes); !st)
      return fail(fmt::format("write media: {}", st.error()));
    if (after_entry) after_entry(name);
  }
  if (auto st = writer->finish(); !st) return fail(fmt::format("finalize zip: {}", st.error()));
  if (auto st = platform::replace_file(temp, target); !st)
    return fail(fmt::format("create {}: {}", path, st.error()));
  platform::sync_folder(folder);  // the rename itself made durable
  return {};
}

Status export_bundle(const std::string& path, const std::string& json,
                     const std::vector<std::string>& media) {
  return export_bundle_with(path, json, media, {});
}

Result<std::string> import_bundle(const std::string& path,
                                  const std::optional<std::string>& checked) {
  const fs::path source = platform::path_from_utf8(path);
  const Error not_a_file(codes::kBackupNotAFile, fmt::format("not a file: {}", path),
                         {{"path", path}});
  if (path.empty() || !regular_file_at(source)) return not_a_file;
  std::error_code ec;
  uint64_t size = fs::file_size(source, ec);
  if (ec) return not_a_file;
  if (size > kBundleMaxBytes)
    return err(codes::kBackupTooLarge, fmt::format("bundle too large: {} bytes", size),
               {{"max", std::to_string(kBundleMaxBytes >> 20)}});
  auto fd = platform::open_read(source);
  if (!fd) return err(codes::kBackupDamaged, fmt::format("open zip: {}", fd.error()));
  platform::close_fd(*fd);
  auto reader = zip::Reader::open_file(source, kBundleLimits);
  if (!reader)  // over a cap it keeps the reader's code; else the bundle is damaged
    return with_code(err_within("invalid zip: ", std::move(reader).take_error()),
                     codes::kBackupDamaged);
  auto data = data_dir();
  if (!data) return std::move(data).take_error();

  // One pass decodes and checks every entry the import uses; each image that is missing streams
  // into a temporary file on the way. Only when the whole bundle has passed, and its data.json is
  // the text the caller accepted, are the images linked into place: a damaged bundle, or one the
  // caller has not accepted yet, restores no image at all.
  const auto& entries = reader->entries();
  std::optional<std::string> json;
  PendingImages pending;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (auto ok = zip::readable(e); !ok)
      return err(codes::kBackupDamaged, fmt::format("zip entry {}: {}", i, ok.error()));
    if (e.name == "data.json") {
      auto bytes = reader->read(i);
      if (!bytes) return err(codes::kBackupDamaged, "read data.json: " + bytes.error());
      std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      if (!is_valid_utf8(text))
        return err(codes::kBackupDamaged, "read data.json: stream did not contain valid UTF-8");
      json = std::string(text);  // a later data.json replaces earlier ones
      continue;
    }
    auto pieces = media_rel_path(e.name);
    if (!pieces) continue;
    fs::path dest = *data;
    for (const auto& p : *pieces) dest /= platform::path_from_utf8(p);
    std::error_code missing;
    bool wanted = checked.has_value() && !fs::exists(fs::symlink_status(dest, missing));
    for (const auto& f : pending.files) wanted = wanted && f.second != dest;  // the first copy wins
    if (!wanted) {
      // Already there, or only checking: checked by streaming it past, never held whole.
      if (auto st = reader->read_to(i, [](std::span<const uint8_t>) { return Status{}; }); !st)
        return err(codes::kBackupDamaged, "read media: " + st.error());
      continue;
    }
    if (auto ec = pending.make_folder(dest.parent_path()))
      return err(codes::kBackupImages,
                 fmt::format("mkdir {}: {}", path_to_utf8(dest.parent_path()), ec.message()));
    auto temp = write_temp_entry(*reader, i, dest);
    if (!temp) return std::move(temp).take_error();
    pending.files.emplace_back(std::move(*temp), dest);
  }
  if (!json) return err(codes::kBackupNoData, "data.json missing in bundle");
  if (checked && *checked != *json)
    return err(codes::kBackupChanged, "bundle changed since it was checked");
  if (auto st = link_pending(pending, *data); !st) return std::move(st).take_error();
  pending.linked = true;
  return *json;
}

}  // namespace mokrel
