/*
 * Recognises images by their leading bytes, stores them under fresh names in a sub-folder of the
 * data folder, and turns the references it hands out back into paths. Files from disk pass the
 * size checks first and then join the same store_image path as bytes from memory. Lookup and
 * deletion both go through resolve_image_path, which decides what a reference may name.
 */
#include "services/image_store.hpp"

#include "platform/atomic_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/error_codes.hpp"
#include "platform/file_io.hpp"
#include "platform/path_utf8.hpp"
#include "base/utf8.hpp"
#include "services/data_dir.hpp"
#include "services/uuid7.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;

// Splits at "/" and "\" and keeps the pieces that name a component below the data folder.
std::vector<std::string> image_pieces(std::string_view ref) {
  // An empty piece comes from a doubled, leading or trailing separator. ".." is dropped, not
  // applied, so "avatars/../../x.png" becomes {"avatars", "x.png"}.
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= ref.size()) {
    size_t end = ref.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = ref.size();
    std::string_view piece = ref.substr(start, end - start);
    if (!piece.empty() && piece != "." && piece != ".." &&
        piece.find(':') == std::string_view::npos)
      out.emplace_back(piece);
    // When no separator is left, end is ref.size(), so start moves one past it and the loop ends.
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string image_kind(std::span<const uint8_t> b) {
  auto at = [&b](size_t offset, std::string_view sig) {
    // The length is tested first, so input too short for a signature is a mismatch and nothing
    // past its end is read.
    return b.size() >= offset + sig.size() &&
           std::memcmp(b.data() + offset, sig.data(), sig.size()) == 0;
  };
  if (at(0, "\x89PNG\r\n\x1a\n")) return "png";
  if (at(0, "\xff\xd8\xff")) return "jpg";
  if (at(0, "GIF87a") || at(0, "GIF89a")) return "gif";
  if (at(0, "RIFF") && at(8, "WEBP")) return "webp";
  // AVIF: an ISO media file whose type box names the avif (or avis) brand, major or compatible.
  if (!at(4, "ftyp") || b.size() < 8) return "";
  // The box length is big-endian: 00 00 00 1c is 28. It is capped at the bytes at hand, so the
  // brand loop stays inside them.
  size_t box = (size_t(b[0]) << 24) | (size_t(b[1]) << 16) | (size_t(b[2]) << 8) | size_t(b[3]);
  box = std::min(box, b.size());
  // The major brand is at 8 and the compatible ones start at 16; offset 12 holds the minor
  // version, which is skipped.
  for (size_t brand = 8; brand + 4 <= box; brand += 4)
    if (brand != 12 && (at(brand, "avif") || at(brand, "avis"))) return "avif";
  return "";
}

Result<std::string> store_image(std::span<const uint8_t> bytes, std::string_view folder) {
  std::string kind = image_kind(bytes);
  if (kind.empty()) return err(codes::kImageNotImage, "Not an image file");
  auto data = data_dir();
  if (!data) return std::move(data).take_error();
  fs::path dir = *data / platform::path_from_utf8(folder);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return err(fmt::format("create_dir_all {}: {}", platform::path_to_utf8(dir), ec.message()));
  std::string name = new_uuid7() + "." + kind;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto st = platform::write_file_in_place(dir / platform::path_from_utf8(name), text); !st)
    return err(codes::kImageWriteFailed, fmt::format("write image: {}", st.error()));
  // The reference is relative to the data folder and uses "/" on every system; resolve_image_path
  // accepts it back.
  return fmt::format("{}/{}", folder, name);
}

Result<std::string> store_image_from_file(const std::string& path, std::string_view folder) {
  const fs::path source = platform::path_from_utf8(path);
  std::error_code ec;
  // A missing path and a folder both fail this test, so they share one error.
  if (path.empty() || !fs::is_regular_file(fs::status(source, ec)))
    return err(codes::kImageNotAFile, fmt::format("not a file: {}", path), {{"path", path}});
  const Error too_large(codes::kImageTooLarge, "Image is larger than 10 MiB",
                        {{"max", std::to_string(kMaxImageBytes >> 20)}});
  uintmax_t size = fs::file_size(source, ec);
  // A failed size query doesn't end the call: the buffer below is then sized for the cap, and the
  // count of bytes read decides.
  if (!ec && size > kMaxImageBytes) return too_large;
  std::ifstream in(source, std::ios::binary);
  if (!in) return err(fmt::format("read source: {}", std::strerror(errno)));
  // At most one byte past the cap, for a file that grew since its size was read.
  std::vector<uint8_t> bytes(
      static_cast<size_t>(std::min(ec ? kMaxImageBytes : size, kMaxImageBytes) + 1));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eof and fail, which is the normal case here, so only bad
  // counts as an error. A 100-byte file gets a 101-byte buffer and gcount gives 100.
  if (in.bad()) return err(fmt::format("read source: {}", std::strerror(errno)));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > kMaxImageBytes) return too_large;
  return store_image(bytes, folder);
}

Result<fs::path> resolve_image_path(std::string_view reference) {
  auto data = data_dir();
  if (!data) return std::move(data).take_error();
  auto pieces = image_pieces(reference);
  // Only files inside the two image folders: never the data folder itself, a HUD or the log.
  if (pieces.size() < 2 || (pieces[0] != "avatars" && pieces[0] != "logos"))
    return err(fmt::format("not an image path: {}", reference));
  fs::path p = *data;
  // Each piece is a plain name by now, without separators or a colon, so appending can't replace
  // the path built so far.
  for (const auto& piece : pieces) p /= platform::path_from_utf8(piece);
  return p;
}

Result<std::string> avatar_abs_path(std::string_view reference) {
  if (reference.empty()) return err("empty path");
  auto p = resolve_image_path(reference);
  if (!p) return std::move(p).take_error();
  return platform::path_to_utf8(*p);
}

Status delete_avatar(std::string_view reference) {
  if (reference.empty()) return {};
  auto p = resolve_image_path(reference);
  if (!p) return std::move(p).take_error();
  std::error_code ec;
  // Looks at the entry itself and doesn't follow a symbolic link, so a link is removed and its
  // target stays.
  auto status = fs::symlink_status(*p, ec);
  if (ec || !fs::exists(status)) return {};
  // A folder is never deleted, even an empty one.
  if (fs::is_directory(status)) return err(fmt::format("delete avatar: {}", std::strerror(EISDIR)));
  // remove returns false without an error when the file vanished after the check above; that
  // counts as deleted.
  if (!fs::remove(*p, ec) && ec) return err(fmt::format("delete avatar: {}", ec.message()));
  return {};
}

}  // namespace mokrel
