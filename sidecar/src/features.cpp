/*
 * Answers the HTTP requests for feature settings, model and pack uploads, status and the camera
 * session. handle picks a section by path; the section checks method and body, changes settings_
 * and returns a reply that may carry mirv messages. Settings start as defaults that double as the
 * schema, and load lays the stored file over them. A settings change that cannot be saved is
 * undone in memory. Call load before handling requests, or the first save writes a file built from
 * the defaults alone.
 */
#include "features.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "hud_files.hpp"
#include "serverkit/replies.hpp"

namespace tavrel {

namespace fs = std::filesystem;
using serverkit::query_value;

namespace {

// These defaults are also the schema: merge_checked refuses a member that is absent here unless
// its object is open, and handlers read members with get<bool>() unchecked, relying on the key and
// its kind. A new setting must be added here first.
Json default_settings() {
  return Json{
      {"aware",
       {{"enabled", false},
        {"autospec",
         {{"switchMargin", 0.12},
          {"minHoldMs", 1500},
          {"switchConfirmFrames", 4},
          {"holdOverrideProbability", 0.85},
          {"combatLockMs", 1200},
          {"duelDistanceThreshold", 800}}}}},
      {"ao2",
       {{"enabled", false},
        {"mapsDir", ""},
        {"sightLock", true},
        {"avoidSmokes", true},
        {"duelLock", true},
        {"deathHold", 0.9},
        {"avoidKiller", true},
        {"pace", "normal"}}},
      {"cinematics", {{"enabled", false}, {"inRound", false}, {"early", false}, {"cs2Dir", ""}}},
      {"cinematicsPacks", Json::array()},
      {"xray",
       {{"enabled", false},
        {"followHud", nullptr},
        {"ctColor", "#5D9CEC"},
        {"tColor", "#F2B84E"},
        {"smokes", false}}},
      {"replays", Replays::default_settings()},
  };
}

// Also the base of each PUT in cameras, so members a client leaves out fall back to these values.
Json empty_camera_session() {
  return Json{{"room", nullptr}, {"assignments", Json::array()}, {"delayMs", 0}};
}

// Full dotted paths as merge_checked builds them, section name first. xray.followHud starts as
// null, which by kind alone would accept nothing but null.
const std::set<std::string> kNullable = {"xray.followHud", "replays.peer"};
// Looked up by the path of the containing object, so direct children of aware.autospec may be new,
// while existing ones must keep their kind.
const std::set<std::string> kOpen = {"aware.autospec"};

// The JSON library gives signed, unsigned and floating numbers different types, so by type alone a
// deathHold of 0.9 could not be replaced by 1.
bool same_kind(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}

// Lays `patch` over `target`. Each member must already exist with the same JSON kind;
// nullable members also take null, text or an object; open objects take new members.
mokrel::Status merge_checked(Json& target, const Json& patch, const std::string& where) {
  // target changes as the loop runs, so an error can leave earlier members already merged. Callers
  // therefore pass a copy and adopt it on success.
  if (!patch.is_object()) return mokrel::err(where + ": expected a JSON object");
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    std::string path = where + "." + it.key();
    auto cur = target.find(it.key());
    if (cur == target.end()) {
      if (kOpen.count(where)) {
        target[it.key()] = it.value();
        continue;
      }
      return mokrel::err("unknown member " + path);
    }
    if (kNullable.count(path)) {
      if (!(it->is_null() || it->is_string() || it->is_object()))
        return mokrel::err(path + ": wrong type");
      *cur = *it;
    } else if (cur->is_object() && it->is_object()) {
      // Nested objects are merged, not replaced, so members the patch omits keep their values. The
      // path grows on the way down, so an error can read aware.autospec.minHoldMs: wrong type.
      if (auto st = merge_checked(*cur, *it, path); !st) return st;
    } else if (same_kind(*cur, *it)) {
      *cur = *it;
    } else {
      return mokrel::err(path + ": wrong type");
    }
  }
  return {};
}

// "de_dust2" -> "dust2": the short map identifier the screens use.
std::string short_map(const std::string& name) {
  // A prefix counts when the underscore is at index 3 or lower: de_dust2 has it at 2 and loses
  // de_, while train_night has it at 5 and stays whole.
  auto us = name.find('_');
  if (us != std::string::npos && us <= 3) return name.substr(us + 1);
  return name;
}

// The id becomes part of a file name such as cinematics/dust2.pack, so slashes and dots are
// excluded. Capitals are refused, not folded.
bool valid_map_id(std::string_view map) {
  if (map.empty() || map.size() > 64) return false;
  return std::all_of(map.begin(), map.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::optional<Json> read_json_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions off a syntax error yields a discarded value, so an unreadable file and invalid
  // JSON both come back as nullopt.
  auto j = Json::parse(ss.str(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace

// Short forms such as #fff fail. xray_commands cuts two-digit pieces at fixed positions and relies
// on this length.
bool is_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::vector<std::string> xray_commands(bool enabled, std::string_view ct, std::string_view t,
                                       bool smokes) {
  // A malformed colour gives no commands, and xray_apply then sends nothing and leaves the applied
  // time alone. load checks stored colours for kind only, so one can get this far.
  if (!is_hex_color(ct) || !is_hex_color(t)) return {};
  auto rgb = [](std::string_view hex) {
    // Piece i starts at 1 + 2 * i, just after the #: #5D9CEC splits into 5D, 9C and EC and becomes
    // 93 156 236.
    auto part = [&](int i) {
      return std::to_string(std::strtol(std::string(hex.substr(1 + 2 * i, 2)).c_str(), nullptr, 16));
    };
    return part(0) + " " + part(1) + " " + part(2);
  };
  return {
      std::string("xray_enable ") + (enabled ? "1" : "0"),
      "xray_color_ct " + rgb(ct),
      "xray_color_t " + rgb(t),
      std::string("xray_smokes ") + (smokes ? "1" : "0"),
  };
}

std::string mirv_message(std::string_view event_name, const Json& values) {
  // Values that are not an array are replaced by an empty list, so the member is an array in each
  // message.
  Json m = {{"eventName", event_name}, {"values", values.is_array() ? values : Json::array()}};
  // Replacing invalid UTF-8 keeps dump from throwing on such text; the indent of -1 keeps the
  // message on one line.
  return m.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The defaults are in force from construction; nothing touches the disk until load.
Features::Features(fs::path store_dir, fs::path huds_root, fs::path dll_path)
    : store_dir_(std::move(store_dir)),
      huds_root_(std::move(huds_root)),
      dll_path_(std::move(dll_path)),
      settings_(default_settings()),
      camera_session_(empty_camera_session()) {}

mokrel::Status Features::load() {
  // An empty store folder means memory only; save and store_blob then succeed without writing.
  if (store_dir_.empty()) return {};
  // Looked up before the settings are read, so a broken settings file does not hide a stored
  // model.
  aware_model_ = blob_exists("aware-model.bin");
  ao2_model_ = blob_exists("ao2-model.bin");
  fs::path file = store_dir_ / "settings.json";
  std::error_code ec;
  // No file yet is a normal first start, not an error.
  if (!fs::exists(file, ec)) return {};
  auto stored = read_json_file(file);
  if (!stored || !stored->is_object()) {
    // Kept aside rather than overwritten by the next change; we go on with the defaults.
    fs::path aside = file;
    // The suffix is appended, giving settings.json.broken. On POSIX the rename replaces an earlier
    // file of that name.
    aside += ".broken";
    fs::rename(file, aside, ec);
    return mokrel::err("read " + file.string() + ": not a JSON object" +
                       (ec ? "" : "; kept as " + aside.string() + ", using the defaults"));
  }
  // Members we no longer know, or of the wrong kind, are dropped one by one rather than
  // losing the whole file.
  for (auto it = stored->begin(); it != stored->end(); ++it) {
    if (!settings_.contains(it.key())) continue;
    // This section is a list, which merge_checked would refuse, so it is taken whole. Its entries
    // are not checked here, hence the is_object tests where they are read.
    if (it.key() == "cinematicsPacks") {
      if (it->is_array()) settings_["cinematicsPacks"] = *it;
      continue;
    }
    // Merging into a copy makes the section the unit of loss: one wrong member in the stored ao2
    // leaves all of ao2 at its defaults, while the other sections still load.
    Json candidate = settings_[it.key()];
    if (merge_checked(candidate, *it, it.key())) settings_[it.key()] = candidate;
  }
  return {};
}

namespace {
// Our files are replaced whole (temp, fsync, rename) and readable by the user only.
mokrel::Status replace_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  // Blob names may hold a subfolder, as cinematics/dust2.pack does, so the parent is created on
  // each write. An existing folder is no error.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return mokrel::err("create " + path.parent_path().string() + ": " + ec.message());
  if (auto st = mokrel::platform::write_file_atomic(path, bytes, 0600); !st)
    return mokrel::err("write " + path.string() + ": " + st.error());
  return {};
}
}  // namespace

// Writes all sections, not just the changed one. Callers restore the old value in settings_ when
// this fails.
mokrel::Status Features::save() {
  if (store_dir_.empty()) return {};
  return replace_file(store_dir_ / "settings.json", settings_.dump(2));
}

mokrel::Status Features::store_blob(const std::string& name, std::string_view bytes) {
  if (store_dir_.empty()) return {};
  return replace_file(store_dir_ / name, bytes);
}

// The error code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool Features::blob_exists(const std::string& name) const {
  std::error_code ec;
  return !store_dir_.empty() && fs::is_regular_file(store_dir_ / name, ec);
}

// nullopt means the path belongs to no section here. A known prefix with an unknown rest, such as
// /ao2/foo, gets a 404 from its section instead.
std::optional<FeatureReply> Features::handle(const FeatureRequest& req, const GameView& game) {
  auto starts = [&](std::string_view prefix) { return req.path.substr(0, prefix.size()) == prefix; };
  if (starts("/aware/")) return aware(req, game);
  if (starts("/ao2/")) return ao2(req, game);
  if (starts("/cinematics/")) return cinematics(req, game);
  if (req.path == "/xray/settings") return xray(req, game);
  if (req.path == "/cameras/session") return cameras(req);
  // Replays gets its current settings and a callback that sends its patches through put_section,
  // so they share the same checks, save and rollback.
  if (starts("/replays/"))
    return replays_.handle(req, game, settings_["replays"],
                           [this](const Json& patch) { return put_section("replays", patch.dump()); });
  return std::nullopt;
}

// The body is a patch: omitted members keep their values, and the reply carries the full section
// after the merge.
FeatureReply Features::put_section(const std::string& section, std::string_view body) {
  auto patch = parse_body(body);
  if (!patch.is_object()) return error_reply(400, "body must be a JSON object");
  Json next = settings_[section];
  if (auto st = merge_checked(next, patch, section); !st) return error_reply(400, st.error());
  // After this swap next holds the old section, so a second swap is enough to restore it.
  std::swap(settings_[section], next);
  if (auto st = save(); !st) {
    std::swap(settings_[section], next);  // what is in force is what is on disk
    return error_reply(500, st.error());
  }
  return reply(200, settings_[section]);
}

FeatureReply Features::aware(const FeatureRequest& req, const GameView& game) {
  if (req.path == "/aware/settings") {
    if (req.method == "GET") return reply(200, settings_["aware"]);
    if (req.method != "PUT") return method_not_allowed();
    return put_section("aware", req.body);
  }
  if (req.path == "/aware/status") {
    if (req.method != "GET") return method_not_allowed();
    return reply(200, Json{{"enabled", settings_["aware"]["enabled"]},
                           {"modelLoaded", aware_model_},
                           {"modelError", nullptr},
                           {"mirvConnected", game.mirv_connected},
                           {"switchesSent", 0},
                           {"lastSwitchTarget", nullptr},
                           {"lastSwitchTs", nullptr}});
  }
  if (req.path == "/aware/load") {
    if (req.method != "POST") return method_not_allowed();
    if (req.body.empty()) return error_reply(400, "empty model");
    if (auto st = store_blob("aware-model.bin", req.body); !st) return error_reply(500, st.error());
    // Set only after the blob was stored, so a failed write leaves the flag as it was. load
    // derives the same flag from the file at the next start.
    aware_model_ = true;
    return reply(200, Json{{"ok", true}, {"bytes", req.body.size()}});
  }
  return error_reply(404, "not found");
}

FeatureReply Features::ao2(const FeatureRequest& req, const GameView& game) {
  if (req.path == "/ao2/settings") {
    if (req.method == "GET") return reply(200, settings_["ao2"]);
    if (req.method != "PUT") return method_not_allowed();
    auto patch = parse_body(req.body);
    // merge_checked compares kinds only and would take any text as pace, so the allowed words are
    // checked first. A body that is not an object falls through to put_section, which refuses it.
    if (patch.is_object() && patch.contains("pace")) {
      const auto& p = patch["pace"];
      if (!p.is_string() || (p != "calm" && p != "normal" && p != "fast"))
        return error_reply(400, "ao2.pace: one of calm, normal, fast");
    }
    // Read before the change, so a PUT that leaves enabled as it was sends no message.
    bool was_enabled = settings_["ao2"]["enabled"].get<bool>();
    FeatureReply r = put_section("ao2", req.body);
    if (r.status != 200) return r;
    bool enabled = settings_["ao2"]["enabled"].get<bool>();
    // Without a connection nothing is queued; on_mirv_connected announces an enabled ao2 later.
    if (enabled != was_enabled && game.mirv_connected)
      r.mirv_messages.push_back(mirv_message("ao2", Json::array({enabled})));
    return r;
  }
  if (req.path == "/ao2/status") {
    if (req.method != "GET") return method_not_allowed();
    bool enabled = settings_["ao2"]["enabled"].get<bool>();
    Json dll = {{"connected", game.harvester_connected},
                {"gameBuild", game.hello ? game.hello->game_build : 0},
                {"offsetsBuild", game.hello ? game.hello->offsets_build : 0},
                {"error", nullptr}};
    // Without a hello both builds read 0, and version and missing are absent from the reply.
    if (game.hello) {
      dll["version"] = game.hello->version;
      dll["missing"] = game.hello->missing;
    }
    // The 15 seconds run from the later of connection and last event, so a new connection gets its
    // full wait: connected at 100000 with an older last event, this is false at 115000 and true at
    // 115001.
    bool events_missing = enabled && game.mirv_connected &&
                          game.now_ms - std::max(game.mirv_connected_at_ms, game.last_ao2_events_ms) > 15000;
    return reply(200, Json{{"enabled", enabled},
                           {"modelLoaded", ao2_model_},
                           {"modelError", nullptr},
                           {"error", nullptr},
                           {"dll", dll},
                           {"mirvConnected", game.mirv_connected},
                           {"blockedByAware", enabled && settings_["aware"]["enabled"].get<bool>()},
                           {"eventsMissing", events_missing},
                           {"target", nullptr},
                           {"switchesSent", 0},
                           {"cuts", Json::array()},
                           {"map", game.map_name.empty() ? Json(nullptr) : Json(game.map_name)},
                           {"visibility", false},
                           {"geometry", "none"},
                           {"probs", Json::array()},
                           {"latencyMs", nullptr}});
  }
  if (req.path == "/ao2/load") {
    if (req.method != "POST") return method_not_allowed();
    if (req.body.empty()) return error_reply(400, "empty model");
    if (auto st = store_blob("ao2-model.bin", req.body); !st) return error_reply(500, st.error());
    ao2_model_ = true;
    return reply(200, Json{{"ok", true}, {"bytes", req.body.size()}});
  }
  if (req.path == "/ao2/prepare") {
    if (req.method != "POST") return method_not_allowed();
    std::error_code ec;
    // Checked on each request, so a library that appears or vanishes while running is noticed.
    if (!fs::is_regular_file(dll_path_, ec))
      return error_reply(503, "memory reader library not found: " + dll_path_.string());
    Json missing = Json::array();
    if (game.hello) {
      std::string_view m = game.hello->missing;
      // Splits on comma and space, so "a, b" gives a and b. For the last piece sep is npos and
      // substr takes the rest; a trailing separator adds no empty entry.
      while (!m.empty()) {
        auto sep = m.find(", ");
        missing.push_back(std::string(m.substr(0, sep)));
        if (sep == std::string_view::npos) break;
        m.remove_prefix(sep + 2);
      }
    }
    return reply(200, Json{{"dllPath", dll_path_.string()}, {"missing", missing}});
  }
  return error_reply(404, "not found");
}

FeatureReply Features::cinematics(const FeatureRequest& req, const GameView& game) {
  if (req.path == "/cinematics/settings") {
    if (req.method == "GET") return reply(200, settings_["cinematics"]);
    if (req.method != "PUT") return method_not_allowed();
    return put_section("cinematics", req.body);
  }
  if (req.path == "/cinematics/status") {
    if (req.method != "GET") return method_not_allowed();
    const Json& s = settings_["cinematics"];
    // Packs are matched on the short form: with de_dust2 running, the entry sought has the map
    // dust2. Empty stands for no known map.
    std::string map = game.map_name.empty() ? "" : short_map(game.map_name);
    bool has_pack = false;
    for (const auto& p : settings_["cinematicsPacks"])
      if (p.is_object() && p.value("map", "") == map) has_pack = true;
    // The first unmet condition names the reason, so the order matters: with neither model nor map
    // the answer is no_model.
    std::string in_round_reason = !s["inRound"].get<bool>() ? "off"
                                  : !ao2_model_              ? "no_model"
                                  : !game.harvester_connected ? "no_dll"
                                  : map.empty()              ? "no_map"
                                                             : "no_shots";
    std::string early_reason = !s["early"].get<bool>() ? "off"
                               : map.empty()           ? "no_map"
                                                       : "no_shots";
    Json error = nullptr;
    // A missing pack counts as an error only while the feature is enabled and the map is known.
    if (s["enabled"].get<bool>() && !map.empty() && !has_pack) error = "no pack installed for " + map;
    return reply(200, Json{{"settings", s},
                           {"map", map.empty() ? Json(nullptr) : Json(map)},
                           {"active", nullptr},
                           {"next", {{"name", ""}}},
                           {"error", error},
                           {"packs", settings_["cinematicsPacks"]},
                           {"inRound", {{"ready", false}, {"shots", Json::array()}, {"reason", in_round_reason}}},
                           {"early",
                            {{"ready", false},
                             {"routes", Json::array()},
                             {"seconds", 0},
                             {"reason", early_reason}}}});
  }
  if (req.path == "/cinematics/install") {
    if (req.method != "POST") return method_not_allowed();
    std::string map = query_value(req.query, "map");
    if (!valid_map_id(map)) return error_reply(400, "bad map name");
    if (req.body.empty()) return error_reply(400, "empty pack");
    std::string version = query_value(req.query, "version");
    Json spawns = Json::array();
    std::string spawns_text = query_value(req.query, "spawns");
    std::string_view rest = spawns_text;
    // A comma at position 0 marks an empty piece, which is skipped: a,,b gives a and b. Text
    // without a comma is one entry.
    while (!rest.empty()) {
      auto comma = rest.find(',');
      if (comma != 0) spawns.push_back(std::string(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // Stored before the list changes, so a failed write leaves the settings as they were.
    if (auto st = store_blob("cinematics/" + map + ".pack", req.body); !st)
      return error_reply(500, st.error());
    // Rebuilding the list without this map's earlier entry makes a reinstall replace it instead of
    // adding a duplicate.
    Json packs = Json::array();
    for (const auto& p : settings_["cinematicsPacks"])
      if (!(p.is_object() && p.value("map", "") == map)) packs.push_back(p);
    packs.push_back({{"map", map}, {"version", version}, {"manual", false}, {"spawns", spawns}});
    // put_section takes objects only, so the list repeats its save and rollback by hand.
    Json old = settings_["cinematicsPacks"];
    settings_["cinematicsPacks"] = packs;
    if (auto st = save(); !st) {
      settings_["cinematicsPacks"] = old;
      return error_reply(500, st.error());
    }
    return reply(200, Json{{"ok", true}, {"map", map}});
  }
  return error_reply(404, "not found");
}

// Colours come from the HUD's overrides, then its defaults, then the user's own settings. Unless
// the HUD supplies defaults for both sides, the user's colours are returned with an empty fromHud.
Json Features::xray_effective() const {
  const Json& x = settings_["xray"];
  Json eff = {{"fromHud", ""}, {"ctColor", x["ctColor"]}, {"tColor", x["tColor"]}};
  if (!x["followHud"].is_string()) return eff;
  std::string slug = x["followHud"].get<std::string>();
  // Checked here as well as on PUT, because load accepts any text for followHud and the slug
  // becomes a folder name.
  if (!valid_slug(slug)) return eff;
  auto colors = read_json_file(huds_root_ / slug / "colors.json");
  // Indexing this mutable copy adds null for an absent member, so is_array also covers a missing
  // list. The ct and t lookups below work the same way.
  if (!colors || !colors->is_object() || !(*colors)["colors"].is_array()) return eff;
  std::string ct, t;
  for (const auto& c : (*colors)["colors"]) {
    if (!c.is_object()) continue;
    Json key = c.value("key", Json()), def = c.value("default", Json());
    // Unusable entries are skipped one by one; if a key repeats, its last usable value wins.
    if (!key.is_string() || !def.is_string() || !is_hex_color(def.get<std::string>())) continue;
    if (key == "ct") ct = def.get<std::string>();
    if (key == "t") t = def.get<std::string>();
  }
  // One side alone is not mixed with the user's colour for the other.
  if (ct.empty() || t.empty()) return eff;
  // Each side is overridden on its own: a file with a valid ct and no t keeps the default t.
  if (auto over = read_json_file(huds_root_ / slug / "_colors.json"); over && over->is_object()) {
    if ((*over)["ct"].is_string() && is_hex_color((*over)["ct"].get<std::string>())) ct = (*over)["ct"];
    if ((*over)["t"].is_string() && is_hex_color((*over)["t"].get<std::string>())) t = (*over)["t"];
  }
  return {{"fromHud", slug}, {"ctColor", ct}, {"tColor", t}};
}

Json Features::xray_record(const GameView&) const {
  // A copy, so the two derived members never enter settings_ or the saved file.
  Json r = settings_["xray"];
  r["effective"] = xray_effective();
  r["lastAppliedAt"] = xray_applied_at_ ? Json(*xray_applied_at_) : Json(nullptr);
  return r;
}

// A PUT passes false for only_when_enabled, so switching off still sends xray_enable 0. A new
// connection passes true and is sent nothing while the feature is off.
std::vector<std::string> Features::xray_apply(const GameView& game, bool only_when_enabled) {
  std::vector<std::string> out;
  const Json& x = settings_["xray"];
  if (!game.mirv_connected || (only_when_enabled && !x["enabled"].get<bool>())) return out;
  Json eff = xray_effective();
  for (auto& cmd : xray_commands(x["enabled"].get<bool>(), eff["ctColor"].get<std::string>(),
                                 eff["tColor"].get<std::string>(), x["smokes"].get<bool>()))
    out.push_back(mirv_message("exec", Json::array({cmd})));
  // Marks when messages were built for sending, not a confirmation that they took effect.
  if (!out.empty()) xray_applied_at_ = game.now_ms;
  return out;
}

FeatureReply Features::xray(const FeatureRequest& req, const GameView& game) {
  if (req.method == "GET") return reply(200, xray_record(game));
  if (req.method != "PUT") return method_not_allowed();
  auto patch = parse_body(req.body);
  if (!patch.is_object()) return error_reply(400, "body must be a JSON object");
  // Derived members a client sends back along with its copy are not settings.
  patch.erase("effective");
  patch.erase("lastAppliedAt");
  // merge_checked would accept any text as a colour or slug, and an object for the nullable
  // followHud. These checks narrow that before anything is saved.
  for (const char* key : {"ctColor", "tColor"}) {
    if (patch.contains(key) && !(patch[key].is_string() && is_hex_color(patch[key].get<std::string>())))
      return error_reply(400, std::string(key) + ": expected #rrggbb");
  }
  if (patch.contains("followHud") && patch["followHud"].is_string() &&
      !valid_slug(patch["followHud"].get<std::string>()))
    return error_reply(400, "followHud: not a HUD slug");
  if (patch.contains("followHud") && patch["followHud"].is_object())
    return error_reply(400, "followHud: wrong type");
  // put_section takes text, so the trimmed patch is dumped and parsed again there.
  if (auto put = put_section("xray", patch.dump()); put.status != 200) return put;
  FeatureReply r;
  // Runs after the save so that the commands use the new settings, and before xray_record so that
  // lastAppliedAt includes this send.
  r.mirv_messages = xray_apply(game, false);
  r.status = 200;
  r.body = xray_record(game);
  return r;
}

// PUT replaces the session whole: it is built up from an empty one and adopted at the end, so a
// refused body leaves the current session in place. Nothing goes to disk.
FeatureReply Features::cameras(const FeatureRequest& req) {
  if (req.method == "GET") return reply(200, camera_session_);
  if (req.method == "DELETE") {
    camera_session_ = empty_camera_session();
    return reply(200, camera_session_);
  }
  if (req.method != "PUT") return method_not_allowed();
  auto body = parse_body(req.body);
  if (!body.is_object()) return error_reply(400, "body must be a JSON object");
  Json session = empty_camera_session();
  if (body.contains("delayMs")) {
    if (!body["delayMs"].is_number() || body["delayMs"].get<double>() < 0)
      return error_reply(400, "delayMs: expected a number of milliseconds");
    session["delayMs"] = body["delayMs"];
  }
  if (body.contains("assignments")) {
    if (!body["assignments"].is_array()) return error_reply(400, "assignments: expected a list");
    for (const auto& a : body["assignments"]) {
      // value gives null for a missing slotId, so absent and non-text ids fail alike. Other
      // members of an assignment are kept unchecked.
      if (!a.is_object() || !a.value("slotId", Json()).is_string())
        return error_reply(400, "assignments: each needs a slotId");
    }
    session["assignments"] = body["assignments"];
  }
  // roomId decides whether there is a room: with it server and token are required, without it they
  // are ignored and room stays null.
  if (body.contains("roomId")) {
    for (const char* key : {"server", "roomId", "token"})
      if (!body.value(key, Json()).is_string()) return error_reply(400, std::string(key) + ": expected text");
    session["room"] = {{"server", body["server"]}, {"roomId", body["roomId"]}, {"token", body["token"]}};
  }
  camera_session_ = session;
  return reply(200, camera_session_);
}

void Features::on_kill(const Json& death, const GameView& game) {
  replays_.on_kill(death, settings_["replays"], game);
}

// Brings a new connection up to date, since changes made while disconnected queued nothing: hello
// first, then ao2 and xray if they are enabled.
std::vector<std::string> Features::on_mirv_connected(const GameView& game) {
  std::vector<std::string> out;
  out.push_back(mirv_message("hello", Json::array()));
  if (settings_["ao2"]["enabled"].get<bool>()) out.push_back(mirv_message("ao2", Json::array({true})));
  for (auto& m : xray_apply(game, true)) out.push_back(std::move(m));
  return out;
}

}  // namespace tavrel
