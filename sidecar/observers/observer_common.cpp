/*
 * Holds the engines' shared helpers: distances, strict parsing of positions, the console command
 * for a Steam ID and the log of sent switches.
 */
#include "observers/observer_common.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace tavrel {

double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

std::optional<Vec3> parse_triple(std::string_view text) {
  std::string s(text);
  double v[3];
  const char* p = s.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    v[i] = std::strtod(p, &end);
    // strtod leaves end at p when it reads no number, and it accepts "inf" and "nan", which
    // isfinite turns away.
    if (end == p || !std::isfinite(v[i])) return std::nullopt;
    p = end;
    while (*p == ' ') ++p;
    if (i < 2) {
      if (*p != ',') return std::nullopt;
      ++p;
    }
  }
  if (*p != '\0') return std::nullopt;
  return Vec3{v[0], v[1], v[2]};
}

std::optional<Vec3> vec_of(const mokrel::Json& j) {
  if (!j.is_array() || j.size() != 3) return std::nullopt;
  for (const auto& c : j)
    if (!c.is_number()) return std::nullopt;
  return Vec3{j[0].get<double>(), j[1].get<double>(), j[2].get<double>()};
}

std::optional<std::string> spectate_command(std::string_view steam_id) {
  // strtoull alone would take signs, leading spaces and trailing text.
  if (steam_id.empty() || steam_id.size() > 20 ||
      !std::all_of(steam_id.begin(), steam_id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  unsigned long long id = std::strtoull(std::string(steam_id).c_str(), nullptr, 10);
  // 76561198000000003 keeps its low 32 bits, 39734275.
  return "spec_player_by_accountid " + std::to_string(id & 0xffffffffull);
}

void SwitchLog::add(const CameraSwitch& s) {
  // Counts every switch, also those later trimmed from recent_.
  ++sent_;
  recent_.push_front(s);
  while (recent_.size() > keep_) recent_.pop_back();
}

}  // namespace tavrel
