/*
 * Turns the slug and raw path of a HUD request into a canonical file path or a short error, and
 * names a content type from a file's extension. resolve_hud_file checks the slug, decodes the path
 * once and vets its segments before it touches the disk. Only then does it resolve links, and it
 * compares the canonical result with the canonical HUD folder, so a link is judged by where it
 * leads.
 */
#include "game/hud_files.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/json.hpp"
#include "platform/stored_file.hpp"

namespace tavrel {

namespace fs = std::filesystem;

// With no dots or separators allowed, a slug can only name a direct child of the root: "..", "a/b"
// and "a.b" all fail.
bool valid_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > 64) return false;
  return std::all_of(slug.begin(), slug.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The HUD's entry file from its manifest, "index.html" when absent or unusable. A manifest
// that is no regular file (a FIFO would hold the sidecar's one thread) or is over the import's
// own cap is unusable.
std::string manifest_entry(const fs::path& hud_dir) {
  auto j = mokrel::platform::read_stored_json(hud_dir / "manifest.json",
                                              mokrel::platform::kStoreFileCap);
  if (j && j->is_object()) {
    auto it = j->find("entry");
    if (it != j->end() && it->is_string() && !it->get<std::string>().empty())
      return it->get<std::string>();
  }
  return "index.html";
}

// True when `inner` equals `outer` or lies below it (both canonical).
bool is_within(const fs::path& outer, const fs::path& inner) {
  // Compares whole path components, not text, so "/huds/ab" does not count as lying below
  // "/huds/a".
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace

mokrel::Result<std::string> decode_url_path(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Both hex digits must be there: for "%4", i is 0 and the size 2, so 0 + 2 >= 2 refuses it.
      if (i + 2 >= raw.size()) return mokrel::err("bad escape");
      int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
      if (hi < 0 || lo < 0) return mokrel::err("bad escape");
      char d = static_cast<char>(hi * 16 + lo);
      if (d == '/' || d == '\\') return mokrel::err("encoded separator");
      c = d;
      // Steps over the two digits, so decoded output is not decoded again: "%252e" becomes "%2e",
      // not ".".
      i += 2;
    }
    if (c == '\0') return mokrel::err("NUL in path");
    out.push_back(c);
  }
  return out;
}

mokrel::Result<fs::path> resolve_hud_file(const fs::path& huds_root, std::string_view slug,
                                          std::string_view rest) {
  if (!valid_slug(slug)) return mokrel::err("bad slug");
  auto decoded = decode_url_path(rest);
  if (!decoded) return std::move(decoded).take_error();

  std::vector<std::string> segments;
  std::string_view path = *decoded;
  std::size_t start = 0;
  // The `<=` lets the part after a trailing slash through as an empty segment. "a/" gives "a" and
  // "", and the empty one is dropped below, as is the one from a doubled slash.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    // Runs on decoded text, so "%2e%2e" is caught too. Any ".." is refused, even one that would
    // stay inside, as in "sub/../x.js".
    if (seg == "..") return mokrel::err("path leaves the HUD folder");
    if (seg.find('\\') != std::string_view::npos) return mokrel::err("backslash in path");
    if (!seg.empty() && seg != ".") segments.emplace_back(seg);
    start = end + 1;
  }

  std::error_code ec;
  // The HUD's folder is a folder of the root, never a link to one somewhere else.
  if (fs::is_symlink(huds_root / std::string(slug), ec))
    return mokrel::err("path leaves the HUD folder");
  fs::path hud_dir = fs::canonical(huds_root / std::string(slug), ec);
  if (ec || !fs::is_directory(hud_dir)) return mokrel::err("not found");

  fs::path candidate = hud_dir;
  for (auto& s : segments) candidate /= s;
  bool wants_dir = segments.empty() || path.empty() || path.back() == '/';
  if (segments.empty()) {
    // The manifest's entry has not passed the segment checks above, and an absolute entry would
    // replace hud_dir altogether in this join. The is_within check below is what keeps it inside
    // the folder.
    candidate = hud_dir / manifest_entry(hud_dir);
  } else if (wants_dir || fs::is_directory(candidate, ec)) {
    candidate /= "index.html";
  }

  // canonical fails on a path that does not exist, which is how a missing file comes to read "not
  // found".
  fs::path real = fs::canonical(candidate, ec);
  if (ec) return mokrel::err("not found");
  if (!is_within(hud_dir, real)) return mokrel::err("path leaves the HUD folder");
  if (!fs::is_regular_file(real, ec)) return mokrel::err("not found");
  return real;
}

std::string_view content_type_for(const fs::path& file) {
  std::string ext = file.extension().string();
  // The lambda takes unsigned char because tolower is undefined for negative values. Lowercasing
  // lets ".PNG" match ".png".
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".wasm", "application/wasm"},
  };
  for (const auto& e : kTypes)
    if (e.ext == ext) return e.type;
  return "application/octet-stream";
}

}  // namespace tavrel
