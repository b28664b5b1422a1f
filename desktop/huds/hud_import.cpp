#include "huds/hud_import.hpp"

#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/error_codes.hpp"
#include "huds/hud_files.hpp"
#include "huds/hud_paths.hpp"
#include "huds/hud_staging.hpp"
#include "base/utf8.hpp"
#include "services/uuid7.hpp"
#include "base/zip/zip_reader.hpp"

namespace mokrel {
namespace fs = std::filesystem;

namespace {

std::string sys_text(int e) { return std::strerror(e); }

// A step that wrote `file` failing with `sys_errno`: a full disk or a place that cannot be
// written carries its code and the file, led by what the step was.
Error write_failed(std::string_view step, const fs::path& file, int sys_errno) {
  return err_within(fmt::format("{} {}: ", step, file.string()),
                    platform::write_error(sys_errno, file));
}

std::mutex& fault_mutex() {
  static std::mutex m;
  return m;
}
ImportFault& fault_slot() {
  static ImportFault f;
  return f;
}

Status fault_at(std::string_view point) {
  ImportFault f;
  {
    std::lock_guard<std::mutex> lock(fault_mutex());
    f = fault_slot();
  }
  return f ? f(point) : Status{};
}

zip::Limits package_limits() {
  zip::Limits l;
  l.max_entries = kMaxPackageEntries;
  l.max_total_bytes = kMaxUnpackedBytes;
  return l;
}

// Why an entry cannot be read at all (encrypted, unknown method), else none.
std::optional<std::string> unreadable(const zip::Entry& e) {
  if (auto st = zip::readable(e); !st) return st.error();
  return std::nullopt;
}

bool can_open(const zip::Reader& r, std::string_view name) {
  auto i = r.find(name);
  return i && !unreadable(r.entries()[*i]);
}

Error too_large(uint64_t size) {
  return err(codes::kHudTooLarge,
             fmt::format("zip too large: {} bytes (max {})", size, kMaxPackageBytes),
             {{"max", std::to_string(kMaxPackageBytes / 1048576)}});
}

// A package the reader refused: over a cap, with the reader's code; else not a usable .zip.
Error invalid_zip(Error e) {
  return with_code(err_within("invalid zip: ", std::move(e)), codes::kHudInvalidZip);
}

Result<Manifest> read_zip_manifest(const zip::Reader& r) {
  auto i = r.find("manifest.json");
  if (!i || unreadable(r.entries()[*i]))
    return err(codes::kHudNoManifest, "manifest.json missing at zip root");
  auto data = r.read(*i, kMaxManifestBytes);
  if (!data) return err(codes::kHudInvalidZip, fmt::format("read manifest: {}", data.error()));
  std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
  auto m = parse_manifest(text);
  if (!m) {
    Error e = err_within("invalid manifest.json: ", m.failure());
    e.values.emplace_back("file", "manifest.json");
    return e;
  }
  return m;
}

Status import_checks(const Manifest& m, const zip::Reader& r) {
  if (auto s = validate_slug(m.slug); !s) return s;
  if (is_reserved_slug(m.slug))
    return err(codes::kHudSlugReserved, fmt::format("slug '{}' is reserved", m.slug),
               {{"slug", m.slug}});
  if (trim_unicode_space(m.name).empty())
    return err(codes::kHudNameRequired, "manifest.name is required");
  if (!can_open(r, m.entry))
    return err(codes::kHudEntryMissing, fmt::format("entry file '{}' not found in zip", m.entry),
               {{"entry", m.entry}});
  return {};
}

// Streams entry `index` into a new file at `file`; gives the bytes written.
Result<uint64_t> write_entry(const zip::Reader& r, size_t index, const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return write_failed("create", file, errno);
  int write_errno = 0;
  auto st = zip::copy_entry_to(r, index, fd, write_errno);
  if (::close(fd) != 0 && st) write_errno = errno;
  if (write_errno != 0) return write_failed("copy", file, write_errno);
  // The package could not be read on (a damaged entry).
  if (!st) return err(fmt::format("copy {}: {}", file.string(), st.error()));
  return r.entries()[index].size;
}

// Writes every entry into `folder` in directory order; gives the bytes written for files.
Result<uint64_t> extract_zip(const zip::Reader& r, const fs::path& folder) {
  uint64_t total = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const zip::Entry& e = r.entries()[i];
    if (auto why = unreadable(e))
      return err(codes::kHudDamagedEntry, fmt::format("zip entry: {}", *why));
    if (!entry_name_stays_inside(e.name))
      return err(codes::kHudPathTraversal, "zip path traversal blocked");
    if (e.name.empty()) continue;
    // Both separators count, as they do where packages are usually made.
    std::string rel = e.name;
    for (char& c : rel)
      if (c == '\\') c = '/';
    fs::path target = (folder / fs::path(rel).lexically_normal()).lexically_normal();
    std::error_code ec;
    if (e.is_dir()) {
      fs::create_directories(target, ec);
      if (ec) return write_failed("mkdir", target, ec.value());
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return write_failed("mkdir", target.parent_path(), ec.value());
    auto written = write_entry(r, i, target);
    if (!written) return std::move(written).take_error();
    total += *written;
    if (auto f = fault_at("extract"); !f) return std::move(f).take_error();
  }
  return total;
}

// Copies the operator's own small files of an earlier installation over the new copy.
Status carry_operator_files(const fs::path& old_dir, const fs::path& staged) {
  std::error_code ec;
  for (const char* name : kOperatorFiles) {
    auto from = old_dir / name;
    auto st = fs::symlink_status(from, ec);
    if (ec || !fs::is_regular_file(st)) continue;
    auto to = staged / name;
    fs::remove_all(to, ec);  // a folder of that name brought by the package
    ec.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return write_failed("keep", to, ec.value());
  }
  return {};
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// The package file is either copied (an import by path) or moved (the byte import's own
// temporary file) into the staging folder as _pack.zip.
struct PackageFile {
  fs::path path;
  bool owned = false;
};

// The copy of an import's package file into the staging area, made on a thread of its own
// while the entries are extracted, so that the operator waits for the longer of the two
// rather than for both; it is finished before the new copy is swapped in. Dropped, it waits
// for the copy and removes it.
class PackCopy {
 public:
  PackCopy(const fs::path& from, fs::path to) : to_(std::move(to)) {
    try {
      thread_ = std::thread([this, from] { copy(from); });
    } catch (const std::system_error&) {
      copy(from);  // no thread to be had: copied here and now
    }
  }
  PackCopy(const PackCopy&) = delete;
  PackCopy& operator=(const PackCopy&) = delete;
  ~PackCopy() {
    wait();
    remove_quietly(to_);
  }
  // Waits for the copy; the error of the system when it failed.
  std::error_code wait() {
    if (thread_.joinable()) thread_.join();
    return ec_;
  }
  const fs::path& path() const { return to_; }

 private:
  void copy(const fs::path& from) {
    fs::copy_file(from, to_, fs::copy_options::overwrite_existing, ec_);
  }
  fs::path to_;
  std::error_code ec_;
  std::thread thread_;
};

Result<InstalledHud> install_hud_dir(const Manifest& m, const zip::Reader& r,
                                     const PackageFile& pack, const RecordHud& record) {
  auto root = huds_dir();
  if (!root) return std::move(root).take_error();
  auto final_dir = *root / m.slug;
  auto tmp = *root / std::string(kHudTmpFolder);
  std::error_code ec;
  fs::create_directories(tmp, ec);
  if (ec) return write_failed("create", tmp, ec.value());
  const StagingPaths paths = staging_paths(tmp, m.slug, new_uuid7());
  const fs::path& staged = paths.fresh;

  fs::create_directories(staged, ec);
  if (ec) return write_failed("create", staged, ec.value());
  std::optional<PackCopy> copy;
  if (!pack.owned) copy.emplace(pack.path, paths.pack);
  // Until the swap, a failure only has to drop the staging folder and give back the
  // operator's media if it was already moved aside.
  bool media_aside = false;
  auto fail = [&](Error e) -> Result<InstalledHud> {
    if (media_aside) ::rename(paths.media.c_str(), (final_dir / kOperatorMedia).c_str());
    remove_quietly(staged);
    return e;
  };

  auto size = extract_zip(r, staged);
  if (!size) return fail(std::move(size).take_error());
  // A panel or keybinds file the editors could not show refuses the package rather than being
  // found out there.
  if (auto panel = read_hud_panel_in(staged); !panel) return fail(std::move(panel).take_error());
  if (auto binds = read_hud_keybinds_in(staged); !binds) return fail(std::move(binds).take_error());

  if (auto f = fault_at("pack"); !f) return fail(std::move(f).take_error());
  auto pack_target = staged / "_pack.zip";
  remove_quietly(pack_target);  // an entry of that name is replaced by the package itself
  if (copy) {
    ec = copy->wait();
    if (ec) return fail(write_failed("copy", pack_target, ec.value()));
  }
  fs::rename(copy ? copy->path() : pack.path, pack_target, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(pack.path, pack_target, fs::copy_options::overwrite_existing, ec);
  }
  if (ec) return fail(write_failed("copy", pack_target, ec.value()));

  if (auto f = fault_at("carry"); !f) return fail(std::move(f).take_error());
  if (is_folder(final_dir)) {
    if (auto c = carry_operator_files(final_dir, staged); !c)
      return fail(std::move(c).take_error());
    // The media moves aside now and into the new copy once that is in place: a crash in
    // between leaves it under a name that the start-up clean-up knows how to put back.
    auto old_media = final_dir / kOperatorMedia;
    if (is_folder(old_media)) {
      if (::rename(old_media.c_str(), paths.media.c_str()) != 0)
        return fail(err(fmt::format("keep {}: {}", kOperatorMedia, sys_text(errno))));
      media_aside = true;
      if (auto f = fault_at("media"); !f) return fail(std::move(f).take_error());
      if (auto mg = merge_into(staged / kOperatorMedia, paths.media); !mg)
        return fail(err(fmt::format("keep {}: {}", kOperatorMedia, mg.error())));
    }
  }

  if (auto f = fault_at("swap"); !f) return fail(std::move(f).take_error());
  bool can_exchange = static_cast<bool>(fault_at("exchange"));
  auto how = swap_in(paths, final_dir, can_exchange);
  if (!how) return fail(err(fmt::format("create install dir: {}", how.error())));
  // From here the old copy sits at `fresh` (or `retired`); undoing means swapping back.
  auto undo = [&](Error e) -> Result<InstalledHud> {
    if (swap_back(*how, paths, final_dir)) return fail(std::move(e));
    return e;  // the clean-up at the next start puts the media back
  };
  if (auto f = fault_at("swapped"); !f) return undo(std::move(f).take_error());
  if (media_aside && ::rename(paths.media.c_str(), (final_dir / kOperatorMedia).c_str()) != 0)
    return undo(err(fmt::format("keep {}: {}", kOperatorMedia, sys_text(errno))));

  InstalledHud h;
  h.slug = m.slug;
  h.name = m.name;
  h.version = m.version;
  h.author = m.author;
  h.description = m.description;
  h.primary_color = m.primary_color;
  h.entry = m.entry;
  h.tags = m.tags;
  h.size = *size;
  h.install_dir = final_dir.string();
  if (record) {
    if (auto rec = record(h); !rec) {
      // The media goes back aside first, so that swapping back cannot take it along.
      if (media_aside && ::rename((final_dir / kOperatorMedia).c_str(), paths.media.c_str()) != 0)
        return err(fmt::format("record HUD: {}; keep {}: {}", rec.error(), kOperatorMedia,
                               sys_text(errno)));
      return undo(err(fmt::format("record HUD: {}", rec.error())));
    }
  }
  (void)fault_at("settled");
  if (*how == Swap::Exchanged) remove_quietly(paths.fresh);
  if (*how == Swap::Retired) remove_quietly(paths.retired);
  return h;
}

Result<InstalledHud> install_from(const zip::Reader& r, const PackageFile& pack,
                                  const RecordHud& record) {
  auto m = read_zip_manifest(r);
  if (!m) return std::move(m).take_error();
  if (auto c = import_checks(*m, r); !c) return std::move(c).take_error();
  // What the package itself does not explain (a folder that can't be written, a full disk) is
  // said as an install that failed; the installed copy is unchanged either way.
  auto h = install_hud_dir(*m, r, pack, record);
  if (!h) return with_code(std::move(h).take_error(), codes::kHudInstallFailed);
  return h;
}

}  // namespace

void set_import_fault(ImportFault fault) {
  std::lock_guard<std::mutex> lock(fault_mutex());
  fault_slot() = std::move(fault);
}

bool entry_name_stays_inside(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  if (!name.empty() && is_sep(name.front())) return false;  // root, \\server\share, \\?\ ...
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
    return false;  // C:x, C:/x
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_sep(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

Result<InstalledHud> import_hud(const std::string& zip_path, const RecordHud& record) {
  fs::path p(zip_path);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec))
    return err(codes::kHudNotAFile, fmt::format("not a file: {}", zip_path), {{"path", zip_path}});
  auto size = fs::file_size(p, ec);
  if (ec)
    return err(codes::kHudNotAFile, fmt::format("stat: {}", ec.message()), {{"path", zip_path}});
  if (size > kMaxPackageBytes) return too_large(size);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return err(codes::kHudNotAFile, fmt::format("open zip: {}", sys_text(errno)),
               {{"path", zip_path}});
  ::close(fd);
  auto reader = zip::Reader::open_file(p, package_limits());
  if (!reader) return invalid_zip(std::move(reader).take_error());
  auto h = install_from(*reader, PackageFile{p, false}, record);
  if (h) h->install_dir = utf8_lossy(h->install_dir);
  return h;
}

Result<InstalledHud> import_hud_bytes(std::vector<uint8_t> bytes, const RecordHud& record) {
  if (bytes.size() > kMaxPackageBytes) return too_large(bytes.size());
  auto root = huds_dir();
  if (!root) return with_code(std::move(root).take_error(), codes::kHudInstallFailed);
  auto tmp = *root / std::string(kHudTmpFolder);
  std::error_code ec;
  // What cannot be written is said as the disk's refusal when it is one, else as an install
  // that failed, as install_from says it.
  auto refused = [](Error e) { return with_code(std::move(e), codes::kHudInstallFailed); };
  fs::create_directories(tmp, ec);
  if (ec) return refused(write_failed("create", tmp, ec.value()));
  auto tmp_file = tmp / (new_uuid7() + ".zip");
  {
    int fd = ::open(tmp_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return refused(write_failed("write", tmp_file, errno));
    if (int e = platform::write_all(fd, bytes)) {
      ::close(fd);
      ::unlink(tmp_file.c_str());
      return refused(write_failed("write", tmp_file, e));
    }
    if (::close(fd) != 0) {
      int e = errno;
      ::unlink(tmp_file.c_str());
      return refused(write_failed("write", tmp_file, e));
    }
  }
  auto result = [&]() -> Result<InstalledHud> {
    auto reader = zip::Reader::open_memory(std::move(bytes), package_limits());
    if (!reader) return invalid_zip(std::move(reader).take_error());
    return install_from(*reader, PackageFile{tmp_file, true}, record);
  }();
  fs::remove(tmp_file, ec);  // gone already when it became _pack.zip
  if (result) result->install_dir = utf8_lossy(result->install_dir);
  return result;
}

}  // namespace mokrel
