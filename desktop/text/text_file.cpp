#include "text/text_file.hpp"

#include <cstdio>

#include "platform/path_utf8.hpp"

namespace mokrel {
namespace {

// Byte length of a Unicode white-space character starting at s[i], or 0.
size_t space_at(std::string_view s, size_t i) {
  if (is_ascii_space(s[i])) return 1;
  static const char* const kWide[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (const char* w : kWide) {
    std::string_view ws(w);
    if (s.substr(i, ws.size()) == ws) return ws.size();
  }
  return 0;
}

}  // namespace

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& p) {
  // Plain reads: a stream would throw on a folder of that name instead of failing.
#ifdef _WIN32
  std::FILE* f = ::_wfopen(p.c_str(), L"rb");  // wide: the path may hold any character
#else
  std::FILE* f = std::fopen(p.c_str(), "rb");
#endif
  if (f == nullptr) return std::nullopt;
  std::string s;
  char buf[16384];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || !is_valid_utf8(s)) return std::nullopt;
  return s;
}

std::optional<std::string> read_utf8_file(const std::string& utf8_path) {
  return read_utf8_file(platform::path_from_utf8(utf8_path));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    out.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return out;
}

std::string_view trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t n = space_at(s, b);
    if (n == 0) break;
    b += n;
  }
  size_t e = s.size();
  while (e > b) {
    size_t n = 0;
    // Look back for a white-space character ending at e (1 to 3 bytes).
    for (size_t len = 1; len <= 3 && len <= e - b; ++len)
      if (space_at(s, e - len) == len) {
        n = len;
        break;
      }
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

}  // namespace mokrel
