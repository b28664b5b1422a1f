// The cinematics engine: map packs installed into our own folder, and what plays when.
//
// A pack is a zip archive. Its `pack.json` at the root:
//   base      [{name, side "T"|"CT", durMs}]   shots for freezetime and pauses (no "/" in names)
//   shots     [{name, durMs}]                  in-round zone shots, named "<zone>/<shot>"
//   routes    [{name, shots [names], shotMs}]  round-start routes (no "/" in shot names)
//   quietStartSeconds  number                  the quiet start a route fills; 0: none
// Every other member of the archive (camera paths and the like) is kept beside it. Every
// member path must stay inside the pack's folder; links, absolute paths, ".." and drive
// names are refused before anything is written, and a pack replaces the old one only whole.
//
// What plays, from the map, the packs and the game-state posts:
//   - During freezetime and pauses (the post's round phase "freezetime", or its countdown
//     phase "freezetime", "timeout_t", "timeout_ct" or "paused"): the base shots back to back,
//     T and CT in turns, the turn carried over from one freezetime to the next.
//   - Round-start routes on: when the round goes live, one route (the next in turn), its shots
//     shotMs each, within quietStartSeconds.
//   - In-round cinematics on and ready (the ao2 model loaded, memory reader connected, the
//     pack has shots): while live, after 10 s without damage to anyone and at most every 20 s,
//     the next shot in turn plays; any damage ends it.
//   - `next` is the base shot that comes next in turn ("" without a pack or base shots).
// The stand-in moves no camera for cinematics: it reports what would play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/zip/zip_reader.hpp"

namespace tavrel {

struct CinematicShot {
  std::string name, side;  // side only for base shots
  std::int64_t dur_ms = 0;
};
struct CinematicRoute {
  std::string name;
  std::vector<std::string> shots;
  std::int64_t shot_ms = 0;
};
struct CinematicsPack {
  std::vector<CinematicShot> base, shots;
  std::vector<CinematicRoute> routes;
  double quiet_start_s = 0;
};

// Reads and checks a pack.json text.
mokrel::Result<CinematicsPack> parse_pack_manifest(std::string_view text);

// A pack's zip as it came: read where it lies in the open file `fd` (an upload's, which stays
// the caller's), never copied into memory, or from `bytes` held already.
mokrel::Result<mokrel::zip::Reader> open_pack(int fd);
mokrel::Result<mokrel::zip::Reader> open_pack(std::string_view bytes);
// Installs the zip `archive` (from open_pack) as the pack of `map` into `packs_dir/<map>/`,
// replacing an older one only once the new one is complete. Errors: "not a zip archive",
// "unsafe member path: …", "pack.json: …", "a pack holds no pack.json", write errors;
// `disk_failed`, when given, tells whether the failure was the file system's (a full disk
// among them) rather than the pack's.
mokrel::Result<CinematicsPack> install_pack(const std::filesystem::path& packs_dir,
                                            const std::string& map,
                                            const mokrel::Result<mokrel::zip::Reader>& archive,
                                            bool* disk_failed = nullptr);
// The pack installed in `packs_dir/<map>/`, if its pack.json reads.
std::optional<CinematicsPack> load_installed_pack(const std::filesystem::path& packs_dir,
                                                  const std::string& map);
// What an install cut short by a crash left in `packs_dir`: a half-made new pack is removed,
// an old pack moved aside is put back when no pack took its place, else removed.
void finish_cut_installs(const std::filesystem::path& packs_dir);
// Maps with an installed pack folder.
std::vector<std::string> installed_pack_maps(const std::filesystem::path& packs_dir);

struct CinematicsInputs {
  bool enabled = false, in_round = false, early = false;
  bool model_loaded = false, reader_connected = false;
  std::string map;  // short id ("mirage"), empty for none
  const CinematicsPack* pack = nullptr;
};

class CinematicsEngine {
 public:
  // One accepted game-state post.
  void on_post(const mokrel::Json& post, const CinematicsInputs& in, std::int64_t now_ms);
  // The status members `active`, `next`, `inRound`, `early` at `now_ms`.
  mokrel::Json active(std::int64_t now_ms) const;
  mokrel::Json next(const CinematicsInputs& in) const;
  mokrel::Json in_round(const CinematicsInputs& in) const;
  mokrel::Json early(const CinematicsInputs& in) const;

 private:
  struct Playing {
    std::string name;
    std::int64_t started_at = 0, dur_ms = 0;
    enum Kind { base, route, shot } kind = base;
  };
  void start(const std::string& name, std::int64_t dur, Playing::Kind kind, std::int64_t now);

  std::optional<Playing> playing_;
  std::size_t base_turn_ = 0, route_turn_ = 0, shot_turn_ = 0;
  std::string last_phase_;
  std::int64_t live_since_ = 0, last_damage_ = 0, last_shot_end_ = 0;
  int route_shot_ = -1;
  std::size_t active_route_ = 0;
  std::int64_t total_health_ = -1;
};

}  // namespace tavrel
