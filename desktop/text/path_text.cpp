#include "text/path_text.hpp"

#include <vector>

namespace mokrel::paths {
namespace {

struct Parsed {
  std::string_view prefix;  // "C:" with Windows style, else empty
  bool rooted = false;
  size_t head = 0;  // length of prefix plus root separators
  struct Comp {
    size_t pos;
    std::string_view text;
  };
  std::vector<Comp> comps;  // without "." components
};

bool is_drive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

Parsed parse(std::string_view p, Style s) {
  Parsed out;
  size_t i = 0;
  if (s == Style::Windows && is_drive(p)) {
    out.prefix = p.substr(0, 2);
    i = 2;
  }
  while (i < p.size() && is_separator(p[i], s)) {
    out.rooted = true;
    ++i;
  }
  out.head = i;
  while (i < p.size()) {
    size_t start = i;
    while (i < p.size() && !is_separator(p[i], s)) ++i;
    std::string_view c = p.substr(start, i - start);
    if (c != ".") out.comps.push_back({start, c});
    while (i < p.size() && is_separator(p[i], s)) ++i;
  }
  return out;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

char separator(Style s) { return s == Style::Windows ? '\\' : '/'; }

bool is_separator(char c, Style s) { return c == '/' || (s == Style::Windows && c == '\\'); }

std::string join(std::string_view left, std::string_view part, Style s) {
  std::string out(left);
  if (out.empty()) return std::string(part);
  if (!is_separator(out.back(), s)) out.push_back(separator(s));
  out.append(part);
  return out;
}

std::optional<std::string> parent(std::string_view p, Style s) {
  Parsed pp = parse(p, s);
  if (pp.comps.empty()) return std::nullopt;
  size_t end = pp.comps.back().pos;
  while (end > pp.head && is_separator(p[end - 1], s)) --end;
  return std::string(p.substr(0, end));
}

std::optional<std::string> file_name(std::string_view p, Style s) {
  Parsed pp = parse(p, s);
  if (pp.comps.empty() || pp.comps.back().text == "..") return std::nullopt;
  return std::string(pp.comps.back().text);
}

bool same_path(std::string_view a, std::string_view b, Style s) {
  Parsed x = parse(a, s), y = parse(b, s);
  if (x.prefix.size() != y.prefix.size() || x.rooted != y.rooted ||
      x.comps.size() != y.comps.size())
    return false;
  if (!x.prefix.empty() && (lower(x.prefix[0]) != lower(y.prefix[0]))) return false;
  for (size_t i = 0; i < x.comps.size(); ++i)
    if (x.comps[i].text != y.comps[i].text) return false;
  return true;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace mokrel::paths
