/*
 * Installs map packs from zip archives and decides, post by post, which cinematic shot would be
 * playing. install_pack unpacks into a hidden folder beside the target and swaps it in by renames;
 * finish_cut_installs reads the names of those hidden folders to repair an interrupted swap, so
 * both depend on one naming scheme. parse_pack_manifest checks pack.json at install and again at
 * load, and the engine relies on what it guarantees, such as routes that hold at least one shot.
 * Only on_post, through its helper start, changes what plays; the const methods turn that state
 * and the caller's inputs into JSON.
 */
#include "features/cinematics.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "base/error_codes.hpp"
#include "observers/observer_common.hpp"
#include "base/zip/zip_reader.hpp"
#include "platform/atomic_file.hpp"
#include "platform/crash_point.hpp"
#include "serverkit/json_fields.hpp"

namespace tavrel {

namespace fs = std::filesystem;
using Json = mokrel::Json;

namespace {
// Size cap in bytes for pack.json, shared by install_pack and load_installed_pack so that a
// manifest accepted at install is not refused for its size at load.
constexpr std::size_t kMaxManifest = 1 << 20;
// kQuietMs is both the time needed since the last damage and the least time since the round went
// live; kShotGapMs runs from the end of one in-round shot to the start of the next.
constexpr std::int64_t kQuietMs = 10000, kShotGapMs = 20000;
const mokrel::zip::Limits kPackLimits{4096, std::uint64_t{1} << 30};

// With slash true the name must hold at least one "/", with slash false none, so "a-site/palace"
// passes only as an in-round shot and "ramp" only elsewhere. The limit of 96 counts bytes, not
// characters.
bool good_name(const Json& j, bool slash) {
  if (!j.is_string()) return false;
  const std::string& s = j.get_ref<const std::string&>();
  if (s.empty() || s.size() > 96) return false;
  if ((s.find('/') != std::string::npos) != slash) return false;
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Returns -1 for a missing, non-numeric, non-positive or over ten-minute value, so callers test
// for a negative result. The range is checked on the double, before the cast, because casting a
// double too large for the integer would be undefined.
std::int64_t duration_of(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number() || it->get<double>() <= 0 || it->get<double>() > 600000)
    return -1;
  return static_cast<std::int64_t>(it->get<double>());
}

// Six hex digits and the closing zero fit the buffer of 8. The suffix must stay free of "-", since
// finish_cut_installs takes the last dash of a folder name as the end of the map id.
std::string random_suffix() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> d(0, 0xffffff);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06x", d(rd));
  return buf;
}

// The high byte of version_made_by names the host system, 3 being Unix; only then do the upper 16
// bits of the external attributes hold a Unix mode whose file type can be tested.
bool is_link(const mokrel::zip::Entry& e) {
  return (e.version_made_by >> 8) == 3 && ((e.external_attrs >> 16) & S_IFMT) == S_IFLNK;
}

std::optional<std::string> read_text(const fs::path& p, std::size_t cap) {
  std::error_code ec;
  // On an error file_size returns the largest uintmax_t value, which is above the cap, so a file
  // that vanishes between the two calls also ends in nullopt.
  if (!fs::is_regular_file(p, ec) || fs::file_size(p, ec) > cap) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The base shots in the order they play: T and CT in turns, each side's in pack order.
std::vector<const CinematicShot*> base_order(const CinematicsPack& pack) {
  // The result points into pack.base, so it must not outlive the pack or a change to that list.
  // When one side runs out the other plays on alone: T shots a, b, c and a CT shot x give a, x, b,
  // c.
  std::vector<const CinematicShot*> t, ct, order;
  for (const auto& s : pack.base) (s.side == "T" ? t : ct).push_back(&s);
  for (std::size_t i = 0; i < std::max(t.size(), ct.size()); ++i) {
    if (i < t.size()) order.push_back(t[i]);
    if (i < ct.size()) order.push_back(ct[i]);
  }
  return order;
}

bool quiet_phase(const Json& post) {
  // A missing or wrongly typed member reads as "", which matches no quiet phase, so an incomplete
  // post is simply not quiet.
  auto text = [&](const char* obj, const char* key) -> std::string {
    auto o = post.find(obj);
    if (o == post.end() || !o->is_object()) return "";
    auto v = o->find(key);
    return v != o->end() && v->is_string() ? v->get<std::string>() : "";
  };
  std::string cp = text("phase_countdowns", "phase");
  return text("round", "phase") == "freezetime" || cp == "freezetime" || cp == "timeout_t" ||
         cp == "timeout_ct" || cp == "paused";
}
}  // namespace

mokrel::Result<CinematicsPack> parse_pack_manifest(std::string_view text) {
  // With exceptions turned off a syntax error yields a discarded value, which is not an object, so
  // the one test below covers both bad text and a wrong top-level type.
  auto j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!j.is_object()) return mokrel::err("pack.json: not a JSON object");
  CinematicsPack pack;
  auto list = [&](const char* key) -> mokrel::Result<const Json*> {
    auto it = j.find(key);
    // A null pointer inside a successful result means the key is absent, which is allowed; the
    // loops below then do not run and the list stays empty.
    if (it == j.end()) return static_cast<const Json*>(nullptr);
    if (!it->is_array() || it->size() > 256)
      return mokrel::err(std::string("pack.json: ") + key + ": expected a list");
    return &*it;
  };
  auto base = list("base");
  if (!base) return mokrel::err(base.error());
  // The number of shots accepted so far doubles as the index. That holds only because a pass
  // either appends exactly one shot or returns; skipping a bad entry here would loop forever.
  for (const Json* b = *base; b && pack.base.size() < b->size();) {
    const Json& e = (*b)[pack.base.size()];
    std::string side = e.is_object() ? e.value("side", std::string()) : "";
    if (!e.is_object() || !good_name(e.value("name", Json()), false) ||
        (side != "T" && side != "CT") || duration_of(e, "durMs") < 0)
      return mokrel::err("pack.json: base[" + std::to_string(pack.base.size()) +
                         "]: needs name, side T or CT, durMs");
    pack.base.push_back({e["name"], side, duration_of(e, "durMs")});
  }
  auto shots = list("shots");
  if (!shots) return mokrel::err(shots.error());
  for (const Json* s = *shots; s && pack.shots.size() < s->size();) {
    const Json& e = (*s)[pack.shots.size()];
    if (!e.is_object() || !good_name(e.value("name", Json()), true) || duration_of(e, "durMs") < 0)
      return mokrel::err("pack.json: shots[" + std::to_string(pack.shots.size()) +
                         "]: needs a name zone/shot and durMs");
    pack.shots.push_back({e["name"], "", duration_of(e, "durMs")});
  }
  auto routes = list("routes");
  if (!routes) return mokrel::err(routes.error());
  for (const Json* r = *routes; r && pack.routes.size() < r->size();) {
    const Json& e = (*r)[pack.routes.size()];
    std::string where = "pack.json: routes[" + std::to_string(pack.routes.size()) + "]";
    // The empty check matters beyond this function: on_post takes shots[0] of a route without
    // looking at the size.
    if (!e.is_object() || !good_name(e.value("name", Json()), false) ||
        duration_of(e, "shotMs") < 0 || !e.value("shots", Json()).is_array() ||
        e["shots"].empty() || e["shots"].size() > 64)
      return mokrel::err(where + ": needs name, shots and shotMs");
    CinematicRoute route{e["name"], {}, duration_of(e, "shotMs")};
    for (const auto& s : e["shots"]) {
      if (!good_name(s, false)) return mokrel::err(where + ": a shot name is not valid");
      route.shots.push_back(s);
    }
    pack.routes.push_back(std::move(route));
  }
  if (auto q = j.find("quietStartSeconds"); q != j.end()) {
    if (!q->is_number() || q->get<double>() < 0 || q->get<double>() > 60)
      return mokrel::err("pack.json: quietStartSeconds: expected 0 to 60");
    pack.quiet_start_s = q->get<double>();
  }
  return pack;
}

mokrel::Result<mokrel::zip::Reader> open_pack(int fd) {
  return mokrel::zip::Reader::open_descriptor(fd, kPackLimits);
}

mokrel::Result<mokrel::zip::Reader> open_pack(std::string_view bytes) {
  return mokrel::zip::Reader::open_memory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                          kPackLimits);
}

mokrel::Result<CinematicsPack> install_pack(const fs::path& packs_dir, const std::string& map,
                                            const mokrel::Result<mokrel::zip::Reader>& archive,
                                            bool* disk_failed) {
  bool disk = false;
  // Pointing at a local when the caller passed null lets the code below set the flag without
  // testing the pointer at every failure.
  if (disk_failed == nullptr) disk_failed = &disk;
  *disk_failed = false;
  namespace codes = mokrel::codes;
  if (!archive)  // over a cap it keeps the reader's code; else the pack is damaged
    return mokrel::with_code(archive.failure(), codes::kCinematicsInvalidPack);
  const mokrel::zip::Reader* reader = &*archive;
  // Every member is checked before anything is written.
  for (const auto& e : reader->entries()) {
    if (!mokrel::zip::safe_relative_path(e.name) || is_link(e))
      return mokrel::err(codes::kCinematicsUnsafePath, "unsafe member path: " + e.name);
    if (auto st = mokrel::zip::readable(e); !st)
      return mokrel::err(codes::kCinematicsInvalidPack, st.error());
  }
  auto manifest_at = reader->find("pack.json");
  if (!manifest_at) return mokrel::err(codes::kCinematicsNoManifest, "a pack holds no pack.json");
  auto manifest = reader->read(*manifest_at, kMaxManifest);
  if (!manifest) return mokrel::err(codes::kCinematicsInvalidPack, manifest.error());
  auto pack = parse_pack_manifest(
      std::string_view(reinterpret_cast<const char*>(manifest->data()), manifest->size()));
  if (!pack) return mokrel::err(codes::kCinematicsInvalidPack, pack.error());

  std::error_code ec;
  fs::create_directories(packs_dir, ec);
  *disk_failed = bool(ec);
  if (ec)
    return mokrel::err_within("create " + packs_dir.string() + ": ",
                              mokrel::platform::write_error(ec.value(), packs_dir));
  std::string suffix = random_suffix();
  // Both working folders sit inside packs_dir, next to the target, so the swap needs only renames
  // within one folder. The leading dot keeps them out of installed_pack_maps, and the prefixes and
  // order of parts are what finish_cut_installs parses.
  fs::path staging = packs_dir / (".new-" + map + "-" + suffix);
  fs::path old = packs_dir / (".old-" + map + "-" + suffix);
  fs::path target = packs_dir / map;
  if (auto st = mokrel::zip::extract_all(*reader, staging, disk_failed); !st) {
    // The file a full disk or a read-only folder refused is named by the packs' folder the
    // operator knows, not by our staging folder inside it.
    mokrel::Error e = st.failure();
    for (auto& [name, value] : e.values)
      if (name == "file") value = packs_dir.string();
    return e;
  }
  mokrel::platform::crash_point("pack", "extracted");
  // symlink_status does not follow links, so a dangling link in the target's place still counts as
  // something to move aside.
  bool had_old = fs::exists(fs::symlink_status(target, ec));
  if (had_old) {
    fs::rename(target, old, ec);
    if (ec) {
      *disk_failed = true;
      // The error is built before the cleanup because remove_all overwrites ec.
      mokrel::Error e = mokrel::err_within("replace " + target.string() + ": ",
                                           mokrel::platform::write_error(ec.value(), target));
      fs::remove_all(staging, ec);
      return e;
    }
    mokrel::platform::crash_point("pack", "set-aside");
  }
  // Between setting the old pack aside and this rename the map has no folder under its own name. A
  // crash in that gap leaves the ".old-" folder, which finish_cut_installs renames back.
  fs::rename(staging, target, ec);
  if (ec) {
    mokrel::Error e = mokrel::err_within("install " + target.string() + ": ",
                                         mokrel::platform::write_error(ec.value(), target));
    *disk_failed = true;
    // Puts the old pack back, so a failed swap tries to leave the map as it was; e already holds
    // the first error, whatever this rename reports.
    if (had_old) fs::rename(old, target, ec);
    fs::remove_all(staging, ec);
    return e;
  }
  mokrel::platform::crash_point("pack", "swapped");
  // The new pack is in place by now, so a failed removal does not fail the install. The leftover
  // is deleted by a later finish_cut_installs, which finds the target present.
  if (had_old) fs::remove_all(old, ec);
  return pack;
}

void finish_cut_installs(const fs::path& packs_dir) {
  std::error_code ec;
  // Paths are collected first because the loop below renames and removes entries of the same
  // folder, and a directory iterator need not cope with that.
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(packs_dir, ec)) entries.push_back(e.path());
  for (const auto& p : entries) {
    std::string name = p.filename().string();
    // In ".old-mirage-0a1b2c" the last dash is at 11, so substr(5, 6) gives "mirage". Searching
    // from the end keeps map ids that hold dashes themselves whole.
    auto dash = name.rfind('-');
    bool staged = name.rfind(".new-", 0) == 0, aside = name.rfind(".old-", 0) == 0;
    if (!staged && !aside) continue;
    std::error_code e;
    if (aside && dash > 5) {
      fs::path target = packs_dir / name.substr(5, dash - 5);
      // Only a real folder is restored, and only when nothing has the target's name. If the target
      // exists the swap had finished, so the old pack falls through to removal, as it does when
      // the rename fails.
      if (!fs::exists(fs::symlink_status(target, e)) &&
          fs::is_directory(fs::symlink_status(p, e))) {
        fs::rename(p, target, e);
        if (!e) continue;
      }
    }
    fs::remove_all(p, e);
  }
}

std::optional<CinematicsPack> load_installed_pack(const fs::path& packs_dir,
                                                  const std::string& map) {
  auto text = read_text(packs_dir / map / "pack.json", kMaxManifest);
  if (!text) return std::nullopt;
  auto pack = parse_pack_manifest(*text);
  if (!pack) return std::nullopt;
  return *pack;
}

std::vector<std::string> installed_pack_maps(const fs::path& packs_dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(packs_dir, ec)) {
    // Names starting with a dot are skipped because the staging and set-aside folders live here
    // too. A folder is listed even if its pack.json would not load.
    std::string name = e.path().filename().string();
    if (!name.empty() && name[0] != '.' && e.is_directory(ec) && !e.is_symlink(ec))
      out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void CinematicsEngine::start(const std::string& name, std::int64_t dur, Playing::Kind kind,
                             std::int64_t now) {
  playing_ = Playing{name, now, dur, kind};
}

void CinematicsEngine::on_post(const Json& post, const CinematicsInputs& in, std::int64_t now) {
  // Damage to anyone ends a quiet moment.
  std::int64_t health = 0;
  if (auto all = post.find("allplayers"); all != post.end() && all->is_object())
    for (const auto& p : *all)
      if (p.is_object() && p.contains("state"))
        health += serverkit::clamped_int(p["state"], "health", 0);
  // total_health_ starts at -1, so the first post has nothing to compare with and is not damage.
  // Only a drop of the sum counts: 200 to 180 is damage, 180 back to 200 is not.
  bool damage = total_health_ >= 0 && health < total_health_;
  total_health_ = health;
  if (damage) last_damage_ = now;

  std::string round_phase;
  if (auto r = post.find("round");
      r != post.end() && r->is_object() && r->value("phase", Json()).is_string())
    round_phase = (*r)["phase"];
  bool quiet = quiet_phase(post);
  std::string phase = quiet ? "quiet" : round_phase;
  // Phase tracking runs before the enabled check below, so switching cinematics on in the middle
  // of a live round does not look like the round going live.
  bool went_live = phase == "live" && last_phase_ != "live";
  last_phase_ = phase;
  if (went_live) live_since_ = now;

  if (!in.enabled || !in.pack) {
    playing_.reset();
    return;
  }
  const CinematicsPack& pack = *in.pack;
  // Shots advance only when a post arrives, so one that ran out stays in playing_ until the next
  // post.
  bool ended = playing_ && now >= playing_->started_at + playing_->dur_ms;
  if (quiet) {
    // A base shot still running is kept across quiet posts; a route or in-round shot is cut at
    // once to make way for one.
    if (playing_ && (playing_->kind != Playing::base || ended)) playing_.reset();
    if (!playing_ && !pack.base.empty()) {
      auto order = base_order(pack);
      // The turn grows without being reset and is wrapped only here, so it carries over between
      // pauses and stays in range when a pack of another size is used.
      const CinematicShot* s = order[base_turn_++ % order.size()];
      start(s->name, s->dur_ms, Playing::base, now);
    }
    return;
  }
  if (phase != "live") {
    playing_.reset();
    return;
  }
  if (playing_ && playing_->kind == Playing::base) playing_.reset();  // back to the player
  std::int64_t window_ms = static_cast<std::int64_t>(pack.quiet_start_s * 1000);
  if (went_live && in.early && !pack.routes.empty() && window_ms > 0) {
    const CinematicRoute& r = pack.routes[route_turn_++ % pack.routes.size()];
    route_shot_ = 0;
    start(r.shots[0], std::min(r.shot_ms, window_ms), Playing::route, now);
    // Kept as an index, not a pointer, because the inputs may bring a different pack with the next
    // post; the index is checked against that pack's routes before use.
    active_route_ = &r - pack.routes.data();
    return;
  }
  if (playing_ && playing_->kind == Playing::route && ended) {
    const CinematicRoute* r =
        active_route_ < pack.routes.size() ? &pack.routes[active_route_] : nullptr;
    // What remains of the quiet start caps the shot. Live since 12000 with a 6000 ms window, a
    // post at 15000 leaves 3000 ms for the second shot, and one at 18000 leaves 0 and ends the
    // route.
    std::int64_t left = live_since_ + window_ms - now;
    if (r && ++route_shot_ < static_cast<int>(r->shots.size()) && left > 0)
      start(r->shots[route_shot_], std::min(r->shot_ms, left), Playing::route, now);
    else
      playing_.reset();
  }
  if (playing_ && playing_->kind == Playing::shot && (damage || ended)) {
    playing_.reset();
    last_shot_end_ = now;
  }
  bool ready = in.in_round && in.model_loaded && in.reader_connected && !pack.shots.empty();
  // Taking the larger of the two times keeps in-round shots out of the whole quiet start, even
  // when it is longer than kQuietMs.
  if (!playing_ && ready && now - last_damage_ >= kQuietMs &&
      now - live_since_ >= std::max(window_ms, kQuietMs) && now - last_shot_end_ >= kShotGapMs) {
    const CinematicShot& s = pack.shots[shot_turn_++ % pack.shots.size()];
    start(s.name, s.dur_ms, Playing::shot, now);
    // The planned end is stored in advance because a phase change can drop the shot without
    // passing through the branch above that records the real end. A 4000 ms shot started at 22000
    // sets 26000, so the next waits until at least 46000.
    last_shot_end_ = now + s.dur_ms;
  }
}

Json CinematicsEngine::active(std::int64_t now) const {
  // The end is tested against the clock here too, so an expired shot reads as null even before a
  // post clears it.
  if (!playing_ || now >= playing_->started_at + playing_->dur_ms) return nullptr;
  return {
      {"name", playing_->name}, {"startedAt", playing_->started_at}, {"durMs", playing_->dur_ms}};
}

Json CinematicsEngine::next(const CinematicsInputs& in) const {
  if (!in.enabled || !in.pack || in.pack->base.empty()) return {{"name", ""}};
  auto order = base_order(*in.pack);
  // Reads the turn without advancing it. on_post has already stepped past the shot it started, so
  // this names the one after it.
  return {{"name", order[base_turn_ % order.size()]->name}};
}

Json CinematicsEngine::in_round(const CinematicsInputs& in) const {
  Json shots = Json::array();
  if (in.pack)
    for (const auto& s : in.pack->shots) shots.push_back(s.name);
  // The first unmet condition wins, so the order of the tests decides which reason is reported
  // when several apply.
  const char* reason = !in.in_round           ? "off"
                       : !in.model_loaded     ? "no_model"
                       : !in.reader_connected ? "no_dll"
                       : in.map.empty()       ? "no_map"
                       : shots.empty()        ? "no_shots"
                                              : nullptr;
  return {{"ready", reason == nullptr},
          {"shots", shots},
          {"reason", reason ? Json(reason) : Json(nullptr)}};
}

Json CinematicsEngine::early(const CinematicsInputs& in) const {
  Json routes = Json::array();
  double seconds = in.pack ? in.pack->quiet_start_s : 0;
  if (in.pack)
    for (const auto& r : in.pack->routes) routes.push_back({{"name", r.name}, {"shots", r.shots}});
  // The pack is tested before the window because seconds is 0 without a pack, which would
  // otherwise be reported as "no_window".
  const char* reason = !in.early        ? "off"
                       : in.map.empty() ? "no_map"
                       : !in.pack       ? "no_shots"
                       : seconds <= 0   ? "no_window"
                       : routes.empty() ? "no_shots"
                                        : nullptr;
  return {{"ready", reason == nullptr},
          {"routes", routes},
          {"seconds", seconds},
          {"reason", reason ? Json(reason) : Json(nullptr)}};
}

}  // namespace tavrel
