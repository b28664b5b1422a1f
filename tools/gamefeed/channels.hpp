// The three channels of the feed, each written from the match's frames:
//  - game-state posts as the game sends them to /gsi while spectating (tab-indented, the
//    game's member order, `auth` last);
//  - the messages our mirv script sends on /mirv for the frames' game events;
//  - the memory reader's lines, built by plovik's own message code over a game image.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match.hpp"

namespace gamefeed {

// The body of the game-state post for `frame`; `previous` (may be null) gives the
// `previously` members, as the game reports what changed since its last post.
std::string gsi_body(const Frame& frame, const Frame* previous, std::string_view token);

// Formats a number as JavaScript's JSON.stringify does for the values we send.
std::string js_number(double v);

// What the game does with `spec_player_by_accountid N`: the observer watches the player
// whose SteamID's account number (its low 32 bits) is N; with no such player the camera stays.
void spectate_account(GameState& state, std::uint32_t account);

// The mirv script's side of the match: what it sends for each frame, given the switches
// the sidecar sent it.
class MirvScript {
 public:
  // A message from the sidecar ("ao2", "stats" switch the forwarding; "exec" runs a console
  // command, of which the spectate command is followed; others are ignored).
  void receive(std::string_view message);
  // The account the latest spectate command the script ran asked for, once there was one.
  std::optional<std::uint32_t> spectated_account() const { return spectated_account_; }
  // The messages the script sends during `frame`: the frame start's batches (events of the
  // frame before, the stats snapshot) and then each kill as it happens.
  std::vector<std::string> frame(const Frame& frame);

 private:
  bool ao2_ = false, stats_ = false;
  std::optional<std::uint32_t> spectated_account_;
  double next_snap_ = 0;
  std::vector<std::string> incoming_;
  std::vector<std::pair<std::string, std::string>> ao2_batch_;
  std::vector<std::string> stats_batch_;  // elements of the statsev values, as JSON text
};

// The memory reader's side: hello on connect, tick messages at its cadence, the roster
// when it changed (checked every 2 s).
class MemoryReader {
 public:
  MemoryReader();
  ~MemoryReader();
  std::string hello();
  // Bytes the sidecar sent back ("stride N" lines).
  void receive(std::string_view bytes);
  // The lines (each ending in a line feed) the reader sends for `frame`.
  std::vector<std::string> frame(const Frame& frame);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gamefeed
