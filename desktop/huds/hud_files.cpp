/*
 * Reads, writes and removes the files in one HUD's folder, which is found from its slug. JSON
 * reads end in read_json_in, guided by a ReadSpec; JSON writes go through hud_json_text and an
 * atomic file write. Media get generated names under _media, and the URL that an upload returns
 * can be handed back to delete them. Nothing is locked or cached here, so callers must keep
 * operations on the same folder in order, as the HUD files lane does.
 */
#include "huds/hud_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/error_codes.hpp"
#include "huds/hud_manifest.hpp"
#include "huds/hud_paths.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "services/image_store.hpp"
#include "services/uuid7.hpp"

namespace mokrel {
namespace fs = std::filesystem;
using host::Json;

namespace {

std::string sys_text(int e) { return std::strerror(e); }

// Members of nlohmann::json live in a std::map, so copying into it sorts them by name.
nlohmann::json sorted_copy(const Json& v) {
  // Signed and unsigned integers stay apart because a value above the int64_t maximum would not
  // survive the signed branch. Null, and any kind not listed, becomes null.
  switch (v.type()) {
    case Json::value_t::object: {
      nlohmann::json o = nlohmann::json::object();
      for (auto it = v.begin(); it != v.end(); ++it) o[it.key()] = sorted_copy(it.value());
      return o;
    }
    case Json::value_t::array: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& e : v) a.push_back(sorted_copy(e));
      return a;
    }
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
      return v.get<int64_t>();
    case Json::value_t::number_unsigned:
      return v.get<uint64_t>();
    case Json::value_t::number_float:
      return v.get<double>();
    default:
      return nullptr;
  }
}

// Describes one kind of file: the names are tried in order, and missing is the successful answer
// when none exists. The name list points at a temporary array, so a spec is built inside the call
// that uses it and must not be stored.
struct ReadSpec {
  std::initializer_list<const char*> names;
  const char* what;  // used in "read {what}: ..." and "parse {what}: ..."
  Json missing;
  bool list = false;  // the file must hold a JSON array
};

// The name of `file` as the operator sees it in the HUD's folder.
ErrorValues file_value(const fs::path& file) { return {{"file", file.filename().string()}}; }

// Only an absent file gives the default. One that is unreadable, malformed or of the wrong shape
// is an error with its own code, so a damaged file is not mistaken for an empty one.
Result<Json> read_json_in(const fs::path& dir, const ReadSpec& spec) {
  auto file = first_existing(dir, spec.names);
  if (!file) return spec.missing;
  auto text = read_text_file(*file);
  if (!text)
    return err(codes::kHudFileUnreadable, fmt::format("read {}: {}", spec.what, text.error()),
               file_value(*file));
  auto parsed = parse_json_text(*text);
  if (!parsed)
    return err(codes::kJsonInvalid, fmt::format("parse {}: {}", spec.what, parsed.error()),
               file_value(*file));
  // Only list files have their shape checked: a panel.json holding {} fails here, while a
  // _config.json holding 5 is returned as 5.
  if (spec.list && !parsed->is_array())
    return err(codes::kJsonNotList, fmt::format("{}: not a JSON array", spec.what),
               file_value(*file));
  return parsed;
}

Result<Json> read_hud_json(std::string_view slug, const ReadSpec& spec) {
  auto dir = hud_dir(slug);
  if (!dir) return std::move(dir).take_error();
  return read_json_in(*dir, spec);
}

Status write_hud_json(std::string_view slug, const char* file, const char* what,
                      const Json& value) {
  auto dir = hud_dir(slug);
  if (!dir) return std::move(dir).take_error();
  auto w = write_file_atomic(*dir / file, hud_json_text(value));
  if (!w)
    return err(codes::kHudFileNotSaved, fmt::format("write {}: {}", what, w.error()),
               {{"file", file}});
  return {};
}

// Does not follow links, so a dangling link counts as present and can still be removed. A failed
// lookup counts as absent.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && fs::exists(st);
}

}  // namespace

// Sorting makes the text independent of member order: {"b":1,"a":2} is written with a first.
// Invalid UTF-8 is replaced, where the default handler would make dump throw.
std::string hud_json_text(const Json& value) {
  return sorted_copy(value).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The earlier name wins. Links are followed here, unlike in path_exists, so a dangling link is
// skipped and the next name tried.
std::optional<fs::path> first_existing(const fs::path& dir,
                                       std::initializer_list<const char*> names) {
  for (const char* n : names) {
    std::error_code ec;
    auto p = dir / n;
    auto st = fs::status(p, ec);
    if (!ec && fs::exists(st)) return p;
  }
  return std::nullopt;
}

Result<std::string> read_text_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(sys_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return err(sys_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, since a character may be split between two reads.
  if (!is_valid_utf8(out)) return err("stream did not contain valid UTF-8");
  return out;
}

// With both files present, mokrel-panel.json is used and panel.json ignored.
Result<Json> read_hud_panel_in(const fs::path& dir) {
  return read_json_in(dir, {{"mokrel-panel.json", "panel.json"}, "panel", Json::array(), true});
}
Result<Json> read_hud_panel(std::string_view slug) {
  auto dir = hud_dir(slug);
  if (!dir) return std::move(dir).take_error();
  return read_hud_panel_in(*dir);
}
// Null, not an empty object, lets the caller tell a HUD without a colours file from one whose file
// is empty of colours.
Result<Json> read_hud_colors(std::string_view slug) {
  return read_hud_json(slug, {{"colors.json"}, "colors", Json(nullptr)});
}
Result<Json> read_hud_config(std::string_view slug) {
  return read_hud_json(slug, {{"_config.json"}, "config", Json::object()});
}
Result<Json> read_hud_keybinds_in(const fs::path& dir) {
  return read_json_in(dir,
                      {{"mokrel-keybinds.json", "keybinds.json"}, "keybinds", Json::array(), true});
}
Result<Json> read_hud_keybinds(std::string_view slug) {
  auto dir = hud_dir(slug);
  if (!dir) return std::move(dir).take_error();
  return read_hud_keybinds_in(*dir);
}
Result<Json> read_hud_color_overrides(std::string_view slug) {
  return read_hud_json(slug, {{"_colors.json"}, "colour overrides", Json::object()});
}
Result<Json> read_hud_keybind_overrides(std::string_view slug) {
  return read_hud_json(slug, {{"_keybinds.json"}, "overrides", Json::object()});
}

Status write_hud_config(std::string_view slug, const Json& config) {
  return write_hud_json(slug, "_config.json", "config", config);
}

Status write_hud_keybind_overrides(std::string_view slug, const Json& overrides) {
  return write_hud_json(slug, "_keybinds.json", "overrides", overrides);
}

// An empty object, or anything that is not an object, removes the file instead of writing it;
// read_hud_color_overrides then answers {}. Keybind overrides differ: an empty object is written
// out.
Status write_hud_color_overrides(std::string_view slug, const Json& overrides) {
  if (overrides.is_object() && !overrides.empty())
    return write_hud_json(slug, "_colors.json", "colour overrides", overrides);
  auto dir = hud_dir(slug);
  if (!dir) return std::move(dir).take_error();
  auto file = *dir / "_colors.json";
  if (!path_exists(file)) return {};
  std::error_code ec;
  fs::remove(file, ec);
  if (ec)
    return err(codes::kHudFileNotSaved, fmt::format("remove colour overrides: {}", ec.message()),
               file_value(file));
  return {};
}

// ".PNG" gives "png" and "exe" gives "bin". The result comes from a fixed list, so the caller's
// text never reaches the file name.
std::string media_extension(std::string_view ext) {
  while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  std::string low(ext);
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* ok : {"png", "jpg", "gif", "svg", "mp4", "jpeg", "webp", "avif", "webm"})
    if (low == ok) return low;
  return "bin";
}

Result<std::string> upload_hud_media(std::string_view slug, const std::vector<uint8_t>& bytes,
                                     std::string_view ext) {
  // Refused before any folder is touched. The shift by 20 turns bytes into whole MiB for the
  // message, so 5242880 would show as 5.
  if (bytes.size() > kMaxMediaBytes)
    return err(codes::kHudMediaTooLarge,
               fmt::format("file too large: {} bytes (max {})", bytes.size(), kMaxMediaBytes),
               {{"max", std::to_string(kMaxMediaBytes >> 20)}});
  auto dir = hud_dir(slug);
  if (!dir) return std::move(dir).take_error();
  auto media = *dir / "_media";
  std::error_code ec;
  fs::create_directories(media, ec);
  if (ec) return err(codes::kHudMediaNotSaved, fmt::format("create media dir: {}", ec.message()));
  // An image is named by its content, as the image store names it (a JPEG sent as .png is
  // .jpg); other media (svg, mp4, webm) keep the extension they came with.
  std::string kind = image_kind(bytes);
  // An empty kind means the bytes were not recognised as an image. Such data sent as "png" is
  // refused below, while "svg" or the fallback "bin" is stored.
  std::string stored = kind.empty() ? media_extension(ext) : kind;
  if (kind.empty())
    for (const char* image : {"png", "jpg", "jpeg", "gif", "webp", "avif"})
      if (stored == image) return err(codes::kImageNotImage, "Not an image file");
  // A fresh name for each upload keeps it from replacing earlier media.
  std::string file = fmt::format("{}.{}", new_uuid7(), stored);
  auto w = write_file_atomic(
      media / file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!w) return err(codes::kHudMediaNotSaved, fmt::format("write media: {}", w.error()));
  return fmt::format("/hud/{}/{}/{}", slug, "_media", file);
}

// Takes an upload's URL or a bare name and keeps what follows the last slash:
// "/hud/demo/_media/a.png" becomes "a.png". A trailing slash leaves nothing and is an error, while
// an unsuitable or absent name succeeds without removing anything.
Status delete_hud_media(std::string_view slug, std::string_view url_or_filename) {
  auto dir = hud_dir(slug);
  if (!dir) return std::move(dir).take_error();
  auto slash = url_or_filename.rfind('/');
  std::string_view name =
      slash == std::string_view::npos ? url_or_filename : url_or_filename.substr(slash + 1);
  if (name.empty()) return err("missing filename");
  // Only a plain name directly inside _media is ever removed.
  if (name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || name == "." || name == "..")
    return {};
  auto file = *dir / "_media" / std::string(name);
  // Media are files: a folder of that name (even an empty one) is no media and stays.
  std::error_code ec;
  // The entry itself is examined, so a link to a folder is removed as a link and its target stays.
  auto st = fs::symlink_status(file, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return {};
  fs::remove(file, ec);
  if (ec) return err(codes::kHudMediaNotRemoved, fmt::format("remove: {}", ec.message()));
  return {};
}

namespace {
// Does not look whether the folder exists, so each caller decides what absence means: an error
// when opening, success when deleting. The slug is validated before the join because an absolute
// right-hand path would replace the root.
Result<fs::path> hud_folder_unchecked(std::string_view slug) {
  if (auto s = validate_slug(slug); !s) return std::move(s).take_error();
  auto root = huds_dir();
  if (!root) return root;
  return *root / std::string(slug);
}
}  // namespace

Status open_hud_folder(std::string_view slug) {
  auto dir = hud_folder_unchecked(slug);
  if (!dir) return std::move(dir).take_error();
  if (!path_exists(*dir))
    return err(codes::kHudNotInstalled, "not installed", {{"slug", std::string(slug)}});
  if (auto st = platform::show_folder(*dir); !st)
    return err(codes::kHudFolderNotOpened, fmt::format("spawn explorer: {}", st.error()));
  return {};
}

Status delete_hud_files(std::string_view slug) {
  auto dir = hud_folder_unchecked(slug);
  if (!dir) return std::move(dir).take_error();
  if (!path_exists(*dir)) return {};
  std::error_code ec;
  // If the folder is itself a link, only the link goes. On failure, part of the content may
  // already be gone; calling again removes what is left.
  fs::remove_all(*dir, ec);
  if (ec) return err(codes::kHudNotRemoved, fmt::format("remove: {}", ec.message()));
  return {};
}

}  // namespace mokrel
