#include "services/backup_bundle.hpp"

#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/utf8.hpp"
#include "services/data_dir.hpp"
#include "services/zip/zip_writer.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;

std::optional<std::vector<uint8_t>> read_regular_file(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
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

// Restores entry `index` at `dest` only when nothing is there: the entry streams into a
// temporary file in the same folder, which is then hard-linked into place (link never
// replaces) and dropped, so no half-written image is ever seen at `dest`. Gives false when
// something already existed.
Result<bool> restore_new_file(const zip::Reader& reader, size_t index, const fs::path& dest) {
  std::string tmpl = (dest.parent_path() / ".import-XXXXXX").string();
  int fd = ::mkstemp(tmpl.data());
  auto fail = [&](int e) -> Error {
    return err(fmt::format("write {}: {}", dest.string(), std::strerror(e)));
  };
  if (fd < 0) return fail(errno);
  ::fchmod(fd, 0644);
  int write_errno = 0;
  if (auto st = zip::copy_entry_to(reader, index, fd, write_errno); !st) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    if (write_errno != 0) return fail(write_errno);
    return err(fmt::format("read media: {}", st.error()));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return fail(e);
  }
  int rc = ::link(tmpl.c_str(), dest.c_str());
  int e = errno;
  ::unlink(tmpl.c_str());
  if (rc == 0) return true;
  if (e == EEXIST) return false;
  return fail(e);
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
  fs::path target(path);
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string tmpl = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return err(fmt::format("create {}: {}", path, std::strerror(errno)));
  ::fchmod(fd, 0644);
  ::close(fd);
  const fs::path temp(tmpl);
  auto fail = [&](std::string text) -> Status {
    ::unlink(temp.c_str());
    return err(std::move(text));
  };

  auto writer = zip::Writer::create(temp, zip::dos_time_of(std::time(nullptr)));
  if (!writer) return fail(fmt::format("create {}: {}", path, writer.error()));

  if (auto st = writer->start_entry("data.json"); !st)
    return fail(fmt::format("zip data.json: {}", st.error()));
  if (auto st = writer->write_entry(std::span(reinterpret_cast<const uint8_t*>(json.data()),
                                              json.size()));
      !st)
    return fail(fmt::format("write data.json: {}", st.error()));
  if (after_entry) after_entry("data.json");

  auto data = data_dir();
  if (!data) return fail(data.error());
  for (const auto& ref : media) {
    auto pieces = media_rel_path(ref);
    if (!pieces) continue;
    fs::path file = *data;
    for (const auto& p : *pieces) file /= p;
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
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return fail(fmt::format("create {}: {}", path, std::strerror(errno)));
  // Make the rename itself durable.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Status export_bundle(const std::string& path, const std::string& json,
                     const std::vector<std::string>& media) {
  return export_bundle_with(path, json, media, {});
}

Result<std::string> import_bundle(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return err(fmt::format("not a file: {}", path));
  auto size = static_cast<uint64_t>(st.st_size);
  if (size > kBundleMaxBytes) return err(fmt::format("bundle too large: {} bytes", size));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(fmt::format("open zip: {}", std::strerror(errno)));
  ::close(fd);
  auto reader = zip::Reader::open_file(path, kBundleLimits);
  if (!reader) return err(fmt::format("invalid zip: {}", reader.error()));
  auto data = data_dir();
  if (!data) return std::move(data).take_error();

  // First pass: every entry that the import would use is decoded and checked, so a damaged
  // bundle fails before anything is written. Images are only checked here (streamed past),
  // never held whole.
  const auto& entries = reader->entries();
  std::optional<std::string> json;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (auto ok = zip::readable(e); !ok) return err(fmt::format("zip entry {}: {}", i, ok.error()));
    if (e.name == "data.json") {
      auto bytes = reader->read(i);
      if (!bytes) return err("read data.json: " + bytes.error());
      std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      if (!is_valid_utf8(text)) return err("read data.json: stream did not contain valid UTF-8");
      json = std::string(text);  // a later data.json replaces earlier ones
    } else if (media_rel_path(e.name)) {
      if (auto st = reader->read_to(i, [](std::span<const uint8_t>) { return Status{}; }); !st)
        return err("read media: " + st.error());
    }
  }
  if (!json) return err("data.json missing in bundle");

  // Second pass: restore images that are missing; existing files are left as they are.
  for (size_t i = 0; i < entries.size(); ++i) {
    auto pieces = media_rel_path(entries[i].name);
    if (!pieces) continue;
    fs::path dest = *data;
    for (const auto& p : *pieces) dest /= p;
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return err(fmt::format("mkdir {}: {}", dest.parent_path().string(), ec.message()));
    struct stat existing {};
    if (::lstat(dest.c_str(), &existing) == 0) continue;
    auto written = restore_new_file(*reader, i, dest);
    if (!written) return std::move(written).take_error();
  }
  return *json;
}

}  // namespace mokrel
