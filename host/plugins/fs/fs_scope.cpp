/*
 * Serves file reads limited to a set of root folders. run() takes the path argument, has resolve()
 * turn it into a real path with symlinks followed, and goes on only if that lies under a root. The
 * operations then use the resolved path, while most error texts repeat the path as the page gave
 * it.
 */
#include "plugins/fs/fs_scope.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "plugins/common/args.hpp"

namespace host::plugins {
namespace {

namespace fs = std::filesystem;

// Compares whole path components, not characters, so /data/hud2 is not under /data/hud although
// the text starts the same.
bool is_under(const fs::path& p, const fs::path& root) {
  auto pi = p.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // trailing separator
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

mokrel::Result<std::string> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return mokrel::err("read " + p.string() + ": " + std::strerror(errno));
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return mokrel::err("read " + p.string() + ": " + std::strerror(errno));
  return ss.str();
}

}  // namespace

mokrel::Result<fs::path> FsScope::resolve(const std::string& path, bool must_exist) const {
  // The system's file calls stop at a zero byte, so a path holding one would name a different file
  // from the text checked here.
  if (path.find('\0') != std::string::npos) return mokrel::err("invalid path");
  fs::path p(path);
  if (!p.is_absolute()) return mokrel::err("path must be absolute: " + path);
  std::error_code ec;
  // Symlinks and ".." are resolved before the comparison, so a link inside a root that points
  // outside it is refused. The weak form also accepts a path whose last parts do not exist.
  fs::path real = must_exist ? fs::canonical(p, ec) : fs::weakly_canonical(p, ec);
  if (ec) return mokrel::err(path + ": " + ec.message());
  for (const auto& root : roots_) {
    std::error_code rec;
    // Roots are resolved the same way, as a root that is itself a symlink would otherwise match
    // nothing.
    fs::path r = fs::weakly_canonical(root, rec);
    if (!rec && is_under(real, r)) return real;
  }
  return mokrel::err("path is outside the allowed folders: " + path);
}

mokrel::Result<Json> FsScope::run(const std::string& op, const Json& args) const {
  auto path = text_arg(args, "path");
  if (!path) return std::move(path).take_error();
  if (op == "exists") {
    // A missing file must give false and not an error, hence the lenient lookup; a path outside
    // the roots is still an error.
    auto p = resolve(*path, false);
    if (!p) return std::move(p).take_error();
    std::error_code ec;
    return Json(fs::exists(*p, ec));
  }
  auto p = resolve(*path, true);
  if (!p) return std::move(p).take_error();
  if (op == "read_dir") {
    std::error_code ec;
    Json out = Json::array();
    fs::directory_iterator it(*p, ec), end;
    if (ec) return mokrel::err("read dir " + *path + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
      if (ec) return mokrel::err("read dir " + *path + ": " + ec.message());
      std::error_code e2;
      out.push_back({{"name", it->path().filename().string()},
                     {"isDirectory", it->is_directory(e2)},
                     {"isFile", it->is_regular_file(e2)},
                     {"isSymlink", it->is_symlink(e2)}});
    }
    return out;
  }
  if (op == "read_file" || op == "read_text_file" || op == "read_text_file_lines") {
    auto bytes = read_bytes(*p);
    if (!bytes) return std::move(bytes).take_error();
    if (op == "read_text_file") return Json(*bytes);
    if (op == "read_file") {
      Json out = Json::array();
      // Each byte becomes a number from 0 to 255; a plain char could turn negative.
      for (unsigned char c : *bytes) out.push_back(c);
      return out;
    }
    Json lines = Json::array();
    std::string& text = *bytes;
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      size_t end = nl == std::string::npos ? text.size() : nl;
      // Drops the '\r' of a Windows line end. "a\r\n\nb" gives "a", "" and "b": the first line
      // stops at 1 instead of 2, and the empty one has end equal to start, so the byte before it
      // is not looked at. A final newline adds no empty line.
      size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
      lines.push_back(text.substr(start, stop - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return lines;
  }
  return mokrel::err("unknown fs operation: " + op);
}

}  // namespace host::plugins
