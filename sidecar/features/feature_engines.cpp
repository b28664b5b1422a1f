// The HTTP side of the observer, cinematics and x-ray engines, and the game inputs that feed
// them: Features' members for /aware, /ao2, /cinematics and /xray.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "features/features.hpp"
#include "game/hud_files.hpp"
#include "observers/observer_model.hpp"
#include "game/reader_prepare.hpp"
#include "platform/stored_file.hpp"
#include "serverkit/replies.hpp"

namespace tavrel {

namespace fs = std::filesystem;
using serverkit::query_value;

namespace {
// The model files' names under the store folder: load_model writes them and load_models reads them
// back, so both go through these constants.
const char* const kAwareModelFile = "aware-model.bin";
const char* const kAo2ModelFile = "ao2-model.bin";
// The most a cinematics pack's upload may hold.
constexpr std::size_t kPackUploadLimit = 256 * 1024 * 1024;

// "de_dust2" -> "dust2": the short map identifier the screens use.
std::string short_map(const std::string& name) {
  // The part before the underscore is dropped only when the first underscore sits at index 3 or
  // lower. "de_dust2" has it at index 2 and gives "dust2"; "dust_old" has it at index 4 and stays
  // whole.
  auto us = name.find('_');
  if (us != std::string::npos && us <= 3) return name.substr(us + 1);
  return name;
}

// One to 64 characters, lower-case only. Dots and slashes are refused because the name goes to
// install_pack together with the pack folder, and it must not carry a path of its own.
bool valid_map_id(std::string_view map) {
  if (map.empty() || map.size() > 64) return false;
  return std::all_of(map.begin(), map.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// A stored model: none when missing; one that is no regular file or over the upload's cap
// reads as nothing, which the model check then refuses.
std::optional<std::string> read_bytes(const fs::path& p) {
  // A missing file and an unreadable one must stay apart: load_models skips the first quietly and
  // reports the second as an invalid stored model.
  auto read = mokrel::platform::read_stored_file(p, kModelMaxBytes);
  if (read && read->missing) return std::nullopt;
  return read ? std::move(read->bytes) : std::string();
}

// The request's body in memory, its file read whole when it went to one: for a route whose
// cap is small enough to hold it (a model's).
mokrel::Result<std::string> body_in_memory(const FeatureRequest& req) {
  // The descriptor decides, not the length of `body`, which is empty for an upload that went to a
  // file.
  if (req.body_fd < 0) return std::string(req.body);
  std::string out;
  char piece[64 * 1024];
  // pread takes its own offset, so the descriptor's read position stays where the caller had it. A
  // short read only moves `at` by what came, an interrupted call is repeated at the same offset,
  // and 0 means the end of the file. The descriptor is not closed here, as it belongs to the
  // caller.
  for (off_t at = 0;;) {
    ssize_t n = ::pread(req.body_fd, piece, sizeof piece, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(std::string("read the upload: ") + std::strerror(errno));
    if (n == 0) return out;
    out.append(piece, static_cast<std::size_t>(n));
    at += n;
  }
}

// For an upload in a file the size has to come from the file. If fstat fails the body counts as
// not empty, and reading the pack then decides.
bool body_empty(const FeatureRequest& req) {
  if (req.body_fd < 0) return req.body.empty();
  struct stat st {};
  return ::fstat(req.body_fd, &st) == 0 && st.st_size == 0;
}

// Null stands for no switch made yet, so the page can tell it from a time of 0.
Json switch_time(const CameraSwitch* s) { return s ? Json(s->at_ms) : Json(nullptr); }
}  // namespace

// ---- models

void Features::load_models() {
  // Without a store folder no model can have been kept from an earlier run.
  if (store_dir_.empty()) return;
  for (auto [file, engine] : {std::pair{kAwareModelFile, ModelEngine::classic},
                              std::pair{kAo2ModelFile, ModelEngine::ao2}}) {
    // The three references pick the engine's own flag, error text and code, so the steps below
    // serve both engines and a bad file of one leaves the other alone.
    bool& loaded = engine == ModelEngine::classic ? aware_model_ : ao2_model_;
    Json& error = engine == ModelEngine::classic ? aware_model_error_ : ao2_model_error_;
    std::string& code = engine == ModelEngine::classic ? aware_model_code_ : ao2_model_code_;
    auto bytes = read_bytes(store_dir_ / file);
    // No file is no error. The flag stays as it was, and the status routes say "no model loaded"
    // themselves once the engine is enabled.
    if (!bytes) continue;
    auto model = read_observer_model(*bytes, engine);
    loaded = static_cast<bool>(model);
    error = model ? Json(nullptr) : Json("stored model: " + model.error());
    code = model ? "" : codes::kEngineModelInvalid;
    if (!model) continue;
    if (engine == ModelEngine::classic)
      classic_.set_model(*model);
    else
      ao2_.set_model(*model);
  }
}

// Serves both /aware/load and /ao2/load; a `which` other than "aware" means ao2. The order is
// check, store, put in force: a body that fails the check touches neither the stored file nor the
// running model, and a failed write leaves the running model in use.
FeatureReply Features::load_model(const char* which, const FeatureRequest& req) {
  bool classic = std::string_view(which) == "aware";
  ModelEngine engine = classic ? ModelEngine::classic : ModelEngine::ao2;
  Json& error = classic ? aware_model_error_ : ao2_model_error_;
  std::string& code = classic ? aware_model_code_ : ao2_model_code_;
  auto read = body_in_memory(req);
  // Failing to read back our own upload file is the server's trouble, hence 500 and not 400. The
  // model's error fields stay untouched, since nothing was learned about a model.
  if (!read) return error_reply(500, read.error());
  const std::string& body = *read;
  auto model = read_observer_model(body, engine);
  if (!model) {
    // The model in force, if any, stays.
    error = model.error();
    code = codes::kEngineModelInvalid;
    return error_reply(400, err(codes::kEngineModelInvalid, model.error()));
  }
  // Stored before set_model, so that the model in force is also the one the next start loads.
  // Without a store folder store_blob succeeds without writing, and the model lasts for this run
  // only.
  if (auto st = store_blob(classic ? kAwareModelFile : kAo2ModelFile, body); !st) {
    error = st.error();
    code = st.failure().code;
    return write_failed(st.failure());
  }
  // Clears what an earlier refused upload or load_models left; otherwise the status would go on
  // showing an error beside a working model.
  error = nullptr;
  code.clear();
  if (classic) {
    aware_model_ = true;
    classic_.set_model(*model);
  } else {
    ao2_model_ = true;
    ao2_.set_model(*model);
  }
  return reply(200, Json{{"ok", true}, {"bytes", body.size()}, {"name", model->name}});
}

// Appends the spectate command to `out` and says whether it did. It does not when the script is
// not connected or the Steam ID gives no command. Callers commit the switch to their engine only
// on true, so an engine does not count a cut that was never queued.
bool Features::send_switch(const CameraSwitch& s, const GameView& game,
                           std::vector<std::string>& out) {
  auto cmd = spectate_command(s.steam_id);
  if (!game.mirv_connected || !cmd) return false;
  out.push_back(mirv_message("exec", Json::array({*cmd})));
  return true;
}

// ---- classic

std::vector<FeatureRoute> Features::aware_routes() {
  auto status = [this](const FeatureRequest&, const GameView& game) {
    // get<bool> finds a boolean here: the default is one, and merge_checked refuses to replace it
    // with a value of another kind.
    bool enabled = settings_["aware"]["enabled"].get<bool>();
    const CameraSwitch* last = classic_.log().last();
    Json model_error = aware_model_error_;
    Json model_code = aware_model_code_.empty() ? Json(nullptr) : Json(aware_model_code_);
    // A recorded load error goes first. "no model loaded" fills in only when the engine is
    // enabled, has no model and has nothing more exact to report; a disabled engine without a
    // model is no error.
    if (model_error.is_null() && enabled && !aware_model_) {
      model_error = "no model loaded";
      model_code = codes::kEngineNoModel;
    }
    return reply(200, Json{{"enabled", enabled},
                           {"modelLoaded", aware_model_},
                           {"modelError", model_error},
                           {"modelErrorCode", model_code},
                           {"mirvConnected", game.mirv_connected},
                           {"switchesSent", classic_.log().sent()},
                           {"lastSwitchTarget", last ? Json(last->name) : Json(nullptr)},
                           {"lastSwitchTs", switch_time(last)}});
  };
  return {
      {"/aware/settings", false, "GET",
       [this](const FeatureRequest&, const GameView&) { return reply(200, settings_["aware"]); }},
      {"/aware/settings", false, "PUT",
       [this](const FeatureRequest& req, const GameView&) {
         FeatureReply r = put_section("aware", req.body);
         // Looked at only after put_section has accepted and saved the change. A refused request
         // therefore leaves the engine's state alone, while an accepted one that leaves the engine
         // disabled makes it let go of the camera.
         if (r.status == 200 && !settings_["aware"]["enabled"].get<bool>()) classic_.release();
         return r;
       }},
      {"/aware/status", false, "GET", status},
      {"/aware/load",
       false,
       "POST",
       [this](const FeatureRequest& req, const GameView&) { return load_model("aware", req); },
       {.upload_limit = kModelMaxBytes}},
  };
}

// ---- ao2

std::vector<FeatureRoute> Features::ao2_routes() {
  // put_section compares only JSON kinds, so the allowed values of pace and deathHold are checked
  // before it. A body that is no object passes both checks untouched and gets its 400 from
  // put_section.
  auto put_settings = [this](const FeatureRequest& req, const GameView& game) {
    auto patch = parse_body(req.body);
    if (patch.is_object() && patch.contains("pace")) {
      const auto& p = patch["pace"];
      if (!p.is_string() || (p != "calm" && p != "normal" && p != "fast"))
        return error_reply(400,
                           err(codes::kEngineSettingInvalid, "ao2.pace: one of calm, normal, fast",
                               {{"setting", "ao2.pace"}}));
    }
    if (patch.is_object() && patch.contains("deathHold")) {
      const auto& d = patch["deathHold"];
      // Both ends are allowed: 0 and 10 pass, 10.5 does not. is_number comes first because
      // get<double> throws on text.
      if (!d.is_number() || d.get<double>() < 0 || d.get<double>() > 10)
        return error_reply(400,
                           err(codes::kEngineSettingInvalid, "ao2.deathHold: seconds from 0 to 10",
                               {{"setting", "ao2.deathHold"}}));
    }
    // Read before put_section replaces the section, as the steps below depend on whether the
    // engine was just turned on or off.
    bool was_enabled = settings_["ao2"]["enabled"].get<bool>();
    FeatureReply r = put_section("ao2", req.body);
    if (r.status != 200) return r;
    bool enabled = settings_["ao2"]["enabled"].get<bool>();
    // Only the step from off to on takes the camera. Changing another ao2 setting while both
    // engines are on leaves the classic engine enabled.
    if (enabled && !was_enabled && settings_["aware"]["enabled"].get<bool>()) {
      // The ao2 engine takes the camera: the classic engine goes off.
      settings_["aware"]["enabled"] = false;
      // The ao2 section is already stored by put_section, so a failure to write this second change
      // is logged and the reply stays as it is.
      if (auto st = save(); !st) std::fprintf(stderr, "settings: %s\n", st.error().c_str());
      classic_.release();
    }
    if (!enabled) ao2_.release();
    // The script hears only of a change, and only when it is connected. One that connects later
    // gets the state from on_mirv_connected.
    if (enabled != was_enabled && game.mirv_connected)
      r.mirv_messages.push_back(mirv_message("ao2", Json::array({enabled})));
    return r;
  };
  auto status = [this](const FeatureRequest&, const GameView& game) {
    bool enabled = settings_["ao2"]["enabled"].get<bool>();
    // The reader's file is another sidecar's (the reader of a game started now reports there),
    // or its lock could not be made.
    const auto& refused = reader_file_.refused();
    // Stays an empty object when nothing was refused, so errorValues has the same JSON kind in
    // both cases.
    Json values = Json::object();
    if (refused)
      for (const auto& [name, value] : refused->values) values[name] = value;
    Json dll = {
        {"connected", game.harvester_connected},
        {"gameBuild", game.hello ? game.hello->game_build : 0},
        {"offsetsBuild", game.hello ? game.hello->offsets_build : 0},
        {"error", refused ? Json(refused->text) : Json(nullptr)},
        {"errorCode", refused && !refused->code.empty() ? Json(refused->code) : Json(nullptr)},
        {"errorValues", values}};
    // Version and missing offsets are known only from the reader's hello. Before it these two
    // members are absent and both build numbers read 0.
    if (game.hello) {
      dll["version"] = game.hello->version;
      dll["missing"] = game.hello->missing;
    }
    // The silence is counted from the later of the connection and the last events, so a script
    // that just connected gets its full 15 seconds. Connected at 100000 with no events yet, it is
    // reported after 115000; with events at 130000, after 145000.
    bool events_missing =
        enabled && game.mirv_connected &&
        game.now_ms - std::max(game.mirv_connected_at_ms, game.last_ao2_events_ms) > 15000;
    Json cuts = Json::array();
    for (const auto& c : ao2_.log().recent())
      cuts.push_back({{"name", c.name}, {"p", c.p}, {"at", c.at_ms}});
    // Left empty once the reader is gone, so that the page does not show probabilities that no
    // longer get updates.
    Json probs = Json::array();
    if (game.harvester_connected)
      for (const auto& p : ao2_.players())
        probs.push_back({{"name", p.name}, {"p", p.p}, {"alive", p.alive}, {"side", p.team}});
    std::string watched = ao2_.watched_name();
    Json error = nullptr, error_code = nullptr;
    // Kept apart from modelError, which tells why a load failed: this one says that the engine is
    // enabled and has nothing to run with. Both can be set at once.
    if (enabled && !ao2_model_) {
      error = "no model loaded";
      error_code = codes::kEngineNoModel;
    }
    auto latency = ao2_.latency_ms();
    // blockedByAware follows the same rule as on_harvester_line: with both engines enabled the
    // classic one holds the camera and the ao2 cuts are not sent. The latency is rounded to two
    // decimals, so 3.14159 becomes 314.159, then 314, then 3.14.
    return reply(
        200,
        Json{{"enabled", enabled},
             {"modelLoaded", ao2_model_},
             {"modelError", ao2_model_error_},
             {"modelErrorCode", ao2_model_code_.empty() ? Json(nullptr) : Json(ao2_model_code_)},
             {"error", error},
             {"errorCode", error_code},
             {"dll", dll},
             {"mirvConnected", game.mirv_connected},
             {"blockedByAware", enabled && settings_["aware"]["enabled"].get<bool>()},
             {"eventsMissing", events_missing},
             {"target", enabled && !watched.empty() ? Json{{"name", watched}} : Json(nullptr)},
             {"switchesSent", ao2_.log().sent()},
             {"cuts", cuts},
             {"map", game.map_name.empty() ? Json(nullptr) : Json(game.map_name)},
             {"visibility", false},
             {"geometry", "none"},
             {"probs", probs},
             {"latencyMs", latency ? Json(std::round(*latency * 100) / 100) : Json(nullptr)}});
  };
  auto prepare = [this](const FeatureRequest&, const GameView& game) {
    // The port and the secret are those of this request's GameView, so the prepared reader is set
    // up for the server that is running now.
    auto prepared = reader_file_.prepare(offsets_source(offsets_sources_), game.harvester_port,
                                         game.reader_secret);
    if (!prepared) return error_reply(503, prepared.failure());
    return reply(200,
                 Json{{"dllPath", prepared->dll_path.string()}, {"missing", prepared->missing}});
  };
  return {
      {"/ao2/settings", false, "GET",
       [this](const FeatureRequest&, const GameView&) { return reply(200, settings_["ao2"]); }},
      {"/ao2/settings", false, "PUT", put_settings},
      {"/ao2/status", false, "GET", status},
      {"/ao2/load",
       false,
       "POST",
       [this](const FeatureRequest& req, const GameView&) { return load_model("ao2", req); },
       {.upload_limit = kModelMaxBytes}},
      {"/ao2/prepare", false, "POST", prepare},
  };
}

// For a reader file prepared by an earlier run: prepares it again with the present port and
// secret. Returns the error text, or nothing both when there was nothing to do and when it went
// well.
std::optional<std::string> Features::follow_prepared_reader(const GameView& game) {
  if (!reader_file_.left_by_an_earlier_run()) return std::nullopt;
  std::error_code ec;
  // An exists check that itself fails also answers false, so that case takes the same way as a
  // missing offsets file.
  if (!fs::exists(reader_file_.offsets_path(), ec)) {
    // Only a write a kill cut short: taking the file clears it.
    if (auto st = reader_file_.take(); !st) return st.error();
    return std::nullopt;
  }
  auto prepared = reader_file_.prepare(offsets_source(offsets_sources_), game.harvester_port,
                                       game.reader_secret);
  if (!prepared) return prepared.error();
  return std::nullopt;
}

// ---- game inputs

bool Features::classic_reads_posts() const {
  // The setting alone is not enough: without a model the classic engine has nothing to judge a
  // post with.
  return settings_.at("aware").at("enabled").get<bool>() && aware_model_;
}
bool Features::cinematics_reads_posts() const {
  return settings_.at("cinematics").at("enabled").get<bool>();
}

// Feeds one game-state post to the engines that want it and returns the messages for the script's
// socket. Cinematics only takes the post in; the classic engine may answer with a camera switch.
std::vector<std::string> Features::on_gsi_post(std::string_view body, const GameView& game) {
  std::vector<std::string> out;
  bool classic_on = classic_reads_posts();
  bool cinematics_on = cinematics_reads_posts();
  // Checked before parsing, so a post costs next to nothing while neither engine reads it.
  if (!classic_on && !cinematics_on) return out;
  auto post = parse_body(body);
  // A body that is not JSON comes back as a discarded value, which is no object either, and is
  // dropped without a word.
  if (!post.is_object()) return out;
  if (cinematics_on) cinematics_.on_post(post, cinematics_inputs(game), game.now_ms);
  if (classic_on) {
    // Built anew from the settings for each post, so a change of tuning acts from the next post
    // on, without a restart.
    auto tuning = ClassicTuning::from_json(settings_["aware"]["autospec"]);
    // observe only proposes a switch. It is committed once its message is in `out`; with the
    // script away the proposal is simply not taken up.
    if (auto s = classic_.observe(post, tuning, game.now_ms); s && send_switch(*s, game, out))
      classic_.commit(*s);
  }
  return out;
}

std::vector<std::string> Features::on_harvester_line(const HarvesterMessage& m,
                                                     const GameView& game) {
  std::vector<std::string> out;
  // Rosters are passed on even while the ao2 engine is disabled or has no model, so the players
  // are already known when it gets turned on.
  if (m.kind == HarvesterKind::roster) {
    ao2_.on_roster(m.body);
    return out;
  }
  bool on = settings_["ao2"]["enabled"].get<bool>() && ao2_model_;
  if (m.kind != HarvesterKind::tick || !on || !m.body.is_object()) return out;
  // The tick is worked through even while the classic engine holds the camera, so the ao2 engine
  // keeps following the game. Only sending and committing its switch are held back.
  auto s = ao2_.on_tick(m.body, Ao2Rules::from_json(settings_["ao2"]), game.now_ms);
  // While the classic engine is on as well it holds the camera.
  if (s && !settings_["aware"]["enabled"].get<bool>() && send_switch(*s, game, out))
    ao2_.commit(*s);
  return out;
}

// With the script's socket closed no engine can move the camera, so both let go of what they held.
void Features::on_mirv_closed() {
  classic_.release();
  ao2_.release();
}

// ---- cinematics

void Features::load_packs() {
  // The folder decides which packs exist; the stored list only adds details such as version and
  // spawns. A pack whose name is not valid or that does not load is left out of both packs_ and
  // the list.
  packs_.clear();
  if (store_dir_.empty()) return;
  fs::path dir = store_dir_ / "cinematics";
  Json listed = settings_["cinematicsPacks"];
  Json packs = Json::array();
  for (const auto& map : installed_pack_maps(dir)) {
    if (!valid_map_id(map)) continue;
    auto pack = load_installed_pack(dir, map);
    if (!pack) continue;
    packs_[map] = *pack;
    // The entry for a pack found in the folder that the settings do not know. A stored entry for
    // the same map replaces it whole, and with several the last one wins.
    Json entry = {{"map", map}, {"manual", true}};
    for (const auto& p : listed)
      if (p.is_object() && p.value("map", "") == map) entry = p;
    packs.push_back(entry);
  }
  // Changed in memory only; the file gets the new list with the next save().
  settings_["cinematicsPacks"] = packs;
}

// Used by on_gsi_post and by the status route, so the engine and the page work from the same
// inputs. `pack` points into packs_: it holds until that entry is erased or the map is cleared, so
// the result should not be kept beyond the call that asked for it.
CinematicsInputs Features::cinematics_inputs(const GameView& game) const {
  const Json& s = settings_["cinematics"];
  CinematicsInputs in;
  in.enabled = s["enabled"].get<bool>();
  in.in_round = s["inRound"].get<bool>();
  in.early = s["early"].get<bool>();
  // Cinematics has no model of its own and goes by the ao2 one.
  in.model_loaded = ao2_model_;
  in.reader_connected = game.harvester_connected;
  in.map = game.map_name.empty() ? "" : short_map(game.map_name);
  // With no game map the key is empty and finds nothing, since each name put into packs_ has
  // passed valid_map_id, which refuses an empty one.
  if (auto it = packs_.find(in.map); it != packs_.end()) in.pack = &it->second;
  return in;
}

std::vector<FeatureRoute> Features::cinematics_routes() {
  auto status = [this](const FeatureRequest&, const GameView& game) {
    CinematicsInputs in = cinematics_inputs(game);
    return reply(200, Json{{"settings", settings_["cinematics"]},
                           {"map", in.map.empty() ? Json(nullptr) : Json(in.map)},
                           {"active", in.enabled ? cinematics_.active(game.now_ms) : Json(nullptr)},
                           {"next", cinematics_.next(in)},
                           {"error", nullptr},
                           {"packs", settings_["cinematicsPacks"]},
                           {"inRound", cinematics_.in_round(in)},
                           {"early", cinematics_.early(in)}});
  };
  // Name, body and store folder are checked before the pack is opened, so a request that cannot
  // succeed is refused before anything is written.
  auto install = [this](const FeatureRequest& req, const GameView&) {
    std::string map = query_value(req.query, "map");
    if (!valid_map_id(map)) return error_reply(400, err(codes::kCinematicsBadMap, "bad map name"));
    if (body_empty(req)) return error_reply(400, err(codes::kCinematicsEmptyPack, "empty pack"));
    if (store_dir_.empty())
      return error_reply(
          503, err(codes::kCinematicsNoDataFolder, "no data folder to install packs into"));
    std::string version = query_value(req.query, "version");
    Json spawns = Json::array();
    std::string spawns_text = query_value(req.query, "spawns");
    // `rest` is a view into spawns_text, which must stay alive and unchanged until the loop ends.
    std::string_view rest = spawns_text;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      // An empty item is skipped: "a,,b," gives "a" and "b". The last item has no comma, and
      // substr with npos then takes all that is left.
      if (comma != 0) spawns.push_back(std::string(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // Tells a failure of our disk, answered with 507 or 500, from a pack that is itself bad,
    // answered with 400.
    bool disk_failed = false;
    // An upload's pack is read where it lies in its file, never whole in memory.
    auto pack =
        install_pack(store_dir_ / "cinematics", map,
                     req.body_fd >= 0 ? open_pack(req.body_fd) : open_pack(req.body), &disk_failed);
    if (!pack && disk_failed)
      return write_failed(mokrel::err_within("cannot install the pack: ", pack.failure()));
    if (!pack) return error_reply(400, pack.failure());
    // In use from here on, in place of an earlier pack for the same map.
    packs_[map] = *pack;
    Json packs = Json::array();
    // The old entries for this map are left out, so installing again replaces the entry instead of
    // adding a second one.
    for (const auto& p : settings_["cinematicsPacks"])
      if (!(p.is_object() && p.value("map", "") == map)) packs.push_back(p);
    packs.push_back({{"map", map}, {"version", version}, {"manual", false}, {"spawns", spawns}});
    settings_["cinematicsPacks"] = packs;
    if (auto st = save(); !st) return write_failed(st.failure());
    return reply(200, Json{{"ok", true}, {"map", map}});
  };
  return {
      {"/cinematics/settings", false, "GET",
       [this](const FeatureRequest&, const GameView&) {
         return reply(200, settings_["cinematics"]);
       }},
      {"/cinematics/settings", false, "PUT",
       [this](const FeatureRequest& req, const GameView&) {
         return put_section("cinematics", req.body);
       }},
      {"/cinematics/status", false, "GET", status},
      {"/cinematics/install", false, "POST", install, {.upload_limit = kPackUploadLimit}},
  };
}

// ---- x-ray

Json Features::xray_record(const GameView&) const {
  // The stored settings plus two members worked out here. Clients may send them back, and the PUT
  // handler then strips them again.
  Json r = settings_["xray"];
  r["effective"] = xray_effective(settings_["xray"], huds_root_);
  r["lastAppliedAt"] = xray_applied_at_ ? Json(*xray_applied_at_) : Json(nullptr);
  return r;
}

// With only_when_enabled, as on a new connection, a disabled x-ray sends nothing. After a settings
// change the commands go out in either state, because turning x-ray off has to reach the game too.
std::vector<std::string> Features::xray_apply(const GameView& game, bool only_when_enabled) {
  std::vector<std::string> out;
  const Json& x = settings_["xray"];
  if (!game.mirv_connected || (only_when_enabled && !x["enabled"].get<bool>())) return out;
  Json eff = xray_effective(x, huds_root_);
  for (auto& cmd : xray_commands(x["enabled"].get<bool>(), eff["ctColor"].get<std::string>(),
                                 eff["tColor"].get<std::string>(), x["smokes"].get<bool>()))
    out.push_back(mirv_message("exec", Json::array({cmd})));
  // The time at which the commands were queued for the script. When there was nothing to send the
  // earlier time stays.
  if (!out.empty()) xray_applied_at_ = game.now_ms;
  return out;
}

std::vector<FeatureRoute> Features::xray_routes() {
  auto put_settings = [this](const FeatureRequest& req, const GameView& game) {
    // Parsed here for the value checks, then dumped again for put_section, which does its own
    // parsing, merging and saving.
    auto patch = parse_body(req.body);
    if (!patch.is_object())
      return error_reply(400, err(codes::kSettingsNotObject, "body must be a JSON object"));
    // Derived members a client sends back along with its copy are not settings.
    patch.erase("effective");
    // Left in, either member would make merge_checked refuse the whole patch as holding an unknown
    // member.
    patch.erase("lastAppliedAt");
    // For the merge any text is as good as another, so "red" would pass in place of "#5D9CEC"
    // without this check.
    for (const char* key : {"ctColor", "tColor"}) {
      if (patch.contains(key) &&
          !(patch[key].is_string() && is_hex_color(patch[key].get<std::string>())))
        return error_reply(400, err(codes::kXrayBadColor, std::string(key) + ": expected #rrggbb",
                                    {{"setting", key}}));
    }
    if (patch.contains("followHud") && patch["followHud"].is_string() &&
        !valid_slug(patch["followHud"].get<std::string>()))
      return error_reply(400, err(codes::kXrayBadHud, "followHud: not a HUD slug"));
    // Nullable members may take an object in merge_checked, so followHud has to refuse one here.
    // Null passes, and a number or a boolean is refused by the merge.
    if (patch.contains("followHud") && patch["followHud"].is_object())
      return error_reply(400, err(codes::kXrayBadHud, "followHud: wrong type"));
    if (auto put = put_section("xray", patch.dump()); put.status != 200) return put;
    FeatureReply r;
    // Applied before the record is made, so that lastAppliedAt in the reply already tells of this
    // change. The status has to be set by hand, since a fresh FeatureReply starts at 404.
    r.mirv_messages = xray_apply(game, false);
    r.status = 200;
    r.body = xray_record(game);
    return r;
  };
  return {
      {"/xray/settings", false, "GET",
       [this](const FeatureRequest&, const GameView& game) {
         return reply(200, xray_record(game));
       }},
      {"/xray/settings", false, "PUT", put_settings},
  };
}

// Brings a newly connected script up to the present settings, with the hello first. The ao2
// message is sent only when that engine is enabled; later changes come from the settings routes.
std::vector<std::string> Features::on_mirv_connected(const GameView& game) {
  std::vector<std::string> out;
  out.push_back(mirv_message("hello", Json::array()));
  if (settings_["ao2"]["enabled"].get<bool>())
    out.push_back(mirv_message("ao2", Json::array({true})));
  for (auto& m : xray_apply(game, true)) out.push_back(std::move(m));
  return out;
}

}  // namespace tavrel
