/*
 * Turns a request path into an embedded file's inflated content and a MIME type taken from its
 * extension. find_asset cuts the path down, tries an exact match, then falls back to the index
 * page for paths that look like page routes. inflate_file unpacks the hit and mime_for names its
 * type.
 */
#include <zlib.h>

#include "embedded_assets.hpp"

namespace host {
namespace {

std::optional<Asset> inflate_file(const EmbeddedFile& f) {
  // f.size is the room given to zlib: uncompress fails when the data needs more, and writes the
  // real length back into len.
  std::string body(f.size, '\0');
  uLongf len = f.size;
  if (uncompress(reinterpret_cast<Bytef*>(body.data()), &len, f.data, f.compressed_size) != Z_OK)
    return std::nullopt;
  body.resize(len);
  return Asset{std::move(body), mime_for(f.path)};
}

}  // namespace

std::string mime_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  struct M {
    std::string_view ext, mime;
  } static const table[] = {
      {"html", "text/html"}, {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},   {"json", "application/json"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},  {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},  {"webp", "image/webp"},       {"ico", "image/x-icon"},
      {"woff", "font/woff"}, {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
      {"otf", "font/otf"},   {"wasm", "application/wasm"}, {"txt", "text/plain"},
      {"mp4", "video/mp4"},  {"webm", "video/webm"},       {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},  {"ogg", "audio/ogg"},         {"map", "application/json"},
  };
  for (const auto& m : table)
    if (m.ext == ext) return std::string(m.mime);
  return "application/octet-stream";
}

std::optional<Asset> find_asset(std::string_view path) {
  // With neither mark present find_first_of gives npos, and substr keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& f : embedded_files())
    if (path == f.path) return inflate_file(f);
  auto slash = path.rfind('/');
  // Only a dot in the last segment marks a file: "/players" gets the index page,
  // "/assets/missing.js" gets nullopt.
  if (path.find('.', slash == std::string_view::npos ? 0 : slash) == std::string_view::npos) {
    for (const auto& f : embedded_files())
      if (std::string_view(f.path) == "/index.html") return inflate_file(f);
  }
  return std::nullopt;
}

}  // namespace host
