// What the two observer engines share: positions, the switch they decide, the console command
// that makes it, and the record of the switches that reached the game.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tavrel {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
double distance(const Vec3& a, const Vec3& b);
// "x, y, z" as the game-state posts write positions; nullopt when it is not three numbers.
std::optional<Vec3> parse_triple(std::string_view text);
// [x, y, z] as the memory reader writes positions.
std::optional<Vec3> vec_of(const mokrel::Json& j);

// One camera switch an engine decided.
struct CameraSwitch {
  std::string steam_id;  // 64-bit Steam ID as digits
  std::string name;
  double p = 0;  // the player's score at the cut, 0..1
  std::int64_t at_ms = 0;
  std::string reason;  // why: "first", "gone", "override", "lead"
};

// "spec_player_by_accountid <n>", n the account number (the low 32 bits of the 64-bit Steam
// ID); nullopt unless the Steam ID is 1 to 20 digits. Nothing of a name ever reaches the console.
std::optional<std::string> spectate_command(std::string_view steam_id);

// The switches that reached the game, newest first, at most `keep`.
class SwitchLog {
 public:
  explicit SwitchLog(std::size_t keep = 20) : keep_(keep) {}
  void add(const CameraSwitch& s);
  std::uint64_t sent() const { return sent_; }
  const CameraSwitch* last() const { return recent_.empty() ? nullptr : &recent_.front(); }
  const std::deque<CameraSwitch>& recent() const { return recent_; }

 private:
  std::size_t keep_;
  std::uint64_t sent_ = 0;
  std::deque<CameraSwitch> recent_;
};

}  // namespace tavrel
