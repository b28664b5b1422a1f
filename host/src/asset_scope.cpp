/*
 * Turns the path of an asset URL into a real file, or an error. The query is cut first, then
 * escapes are decoded, and the scope is checked last, on paths with symlinks and ".." already
 * resolved.
 */
#include "asset_scope.hpp"

#include <system_error>

namespace host {
namespace {
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

mokrel::Result<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must be there: "%2" at the end fails, "%2F" passes.
      if (i + 2 >= s.size()) return mokrel::err("bad escape");
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi < 0 || lo < 0) return mokrel::err("bad escape");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return mokrel::err("NUL in path");
    out.push_back(c);
  }
  return out;
}

mokrel::Result<std::filesystem::path> resolve_in_scope(const std::filesystem::path& root,
                                                       std::string_view url_path) {
  // Drop a query or fragment; they never name a file.
  url_path = url_path.substr(0, url_path.find_first_of("?#"));
  // Decoded after the cut, so "%3F" stays a question mark in the file name.
  auto decoded = percent_decode(url_path);
  if (!decoded) return std::move(decoded).take_error();
  std::filesystem::path p(*decoded);
  if (!p.is_absolute()) return mokrel::err("not an absolute path");
  std::error_code ec;
  auto real_root = std::filesystem::canonical(root, ec);
  if (ec) return mokrel::err("scope root missing");
  auto real = std::filesystem::canonical(p, ec);
  if (ec) return mokrel::err("not found");
  auto rel = real.lexically_relative(real_root);
  // Compared by whole components: for root /a/data, /a/data2/x gives "../data2/x" and is refused,
  // though its text starts with the root's.
  if (rel.empty() || *rel.begin() == "..") return mokrel::err("outside the asset scope");
  if (!std::filesystem::is_regular_file(real, ec)) return mokrel::err("not a file");
  return real;
}

}  // namespace host
