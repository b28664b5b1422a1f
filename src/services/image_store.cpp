/*
 * Keeps image files below the data folder and hands out relative references to them. Storing makes
 * the folder, picks a fresh name and writes the bytes; a stored reference later goes through
 * resolve_image_path, which both lookup and deletion use to turn it into a file path. No index is
 * kept, so the files themselves are the only state.
 */
#include "services/image_store.hpp"

#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/utf8.hpp"
#include "services/data_dir.hpp"
#include "services/uuid7.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;

// Splits at "/" and "\" and keeps the pieces that name a component below the data folder.
std::vector<std::string> image_pieces(std::string_view ref) {
  // Unwanted pieces are dropped, not resolved: "avatars/../x.png" gives avatars and x.png, so ".."
  // never climbs a level.
  std::vector<std::string> out;
  size_t start = 0;
  // <= lets an empty reference or one ending in a separator make a last round with an empty piece,
  // which is dropped; start then passes the size and the loop ends.
  while (start <= ref.size()) {
    size_t end = ref.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = ref.size();
    std::string_view piece = ref.substr(start, end - start);
    if (!piece.empty() && piece != "." && piece != ".." && piece.find(':') == std::string_view::npos)
      out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

Status write_file(const fs::path& p, std::span<const uint8_t> bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return err(std::strerror(errno));
  // write_all hands back the error number itself, so the close that follows cannot overwrite it.
  if (int e = platform::write_all(fd, bytes)) {
    ::close(fd);
    return err(std::strerror(e));
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return err(std::strerror(errno));
  return {};
}

}  // namespace

// The result is always one of six fixed names, so nothing of the caller's text reaches the file
// name: ".JPG" gives "jpg" and "tiff" gives "png".
std::string normalize_image_ext(std::string_view ext) {
  while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  // ASCII lower-casing decides the same as full Unicode lower-casing here: no non-ASCII
  // character lower-cases into one of the six names.
  std::string lower(ext);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* known : {"png", "jpg", "jpeg", "gif", "webp", "avif"})
    if (lower == known) return lower;
  return "png";
}

std::string file_ext_of(const fs::path& path) {
  std::string name = path.filename().string();
  if (name == "..") return "";
  size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".png" gives "", while "a.tar.gz" gives
  // "gz".
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

// folder should be "avatars" or "logos", because resolve_image_path refuses references into other
// folders.
Result<std::string> store_image(std::span<const uint8_t> bytes, std::string_view ext,
                                std::string_view folder) {
  auto data = data_dir();
  if (!data) return std::move(data).take_error();
  fs::path dir = *data / std::string(folder);
  std::error_code ec;
  // Must come before the write, since open creates the file but not its folders. A folder that
  // already exists is no error.
  fs::create_directories(dir, ec);
  if (ec) return err(fmt::format("create_dir_all {}: {}", dir.string(), ec.message()));
  std::string name = new_uuid7() + "." + normalize_image_ext(ext);
  if (auto st = write_file(dir / name, bytes); !st)
    return err(fmt::format("write image: {}", st.error()));
  return fmt::format("{}/{}", folder, name);
}

Result<std::string> store_image_from_file(const std::string& path, std::string_view folder) {
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted. Testing the type before opening
  // also keeps a FIFO from blocking the read.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return err(fmt::format("not a file: {}", path));
  std::string ext = file_ext_of(path);
  if (ext.empty() || !is_valid_utf8(ext)) ext = "png";
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(fmt::format("read source: {}", std::strerror(errno)));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return err(fmt::format("read source: {}", std::strerror(errno)));
  return store_image(bytes, ext, folder);
}

Result<fs::path> resolve_image_path(std::string_view reference) {
  auto data = data_dir();
  if (!data) return std::move(data).take_error();
  auto pieces = image_pieces(reference);
  // Only files inside the two image folders: never the data folder itself, a HUD or the log.
  if (pieces.size() < 2 || (pieces[0] != "avatars" && pieces[0] != "logos"))
    return err(fmt::format("not an image path: {}", reference));
  // Does not check that the file exists; callers find that out themselves.
  fs::path p = *data;
  for (const auto& piece : pieces) p /= piece;
  return p;
}

Result<std::string> avatar_abs_path(std::string_view reference) {
  if (reference.empty()) return err("empty path");
  auto p = resolve_image_path(reference);
  if (!p) return std::move(p).take_error();
  return p->string();
}

// An empty reference or a file already gone counts as success, so deleting twice is harmless.
Status delete_avatar(std::string_view reference) {
  if (reference.empty()) return {};
  auto p = resolve_image_path(reference);
  if (!p) return std::move(p).take_error();
  struct stat st {};
  // lstat looks at the link itself, so a dangling link is still found and removed.
  if (::lstat(p->c_str(), &st) != 0) return {};
  // unlink, not remove: a folder is never deleted, even an empty one.
  if (::unlink(p->c_str()) != 0) return err(fmt::format("delete avatar: {}", std::strerror(errno)));
  return {};
}

}  // namespace mokrel
