/*
 * Keeps the engines' settings, the camera session and the replay output in memory and on disk, and
 * joins the routes of all engines into one table. Loading lays the stored files over built-in
 * defaults, and a file that cannot be used is set aside while the rest goes on. A settings change
 * is merged into a copy of its section, put in force, saved, and taken back if the save fails.
 * Without a store folder the writing steps succeed and do nothing, so everything works from memory
 * for that run.
 */
#include "features/features.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "platform/set_aside.hpp"
#include "platform/stored_file.hpp"
#include "game/hud_files.hpp"
#include "serverkit/replies.hpp"
#include "serverkit/json_fields.hpp"

namespace tavrel {

namespace fs = std::filesystem;
using serverkit::query_value;

namespace {

// These are the defaults and also the schema: outside the open objects merge_checked takes only
// members found here, and only with the same JSON kind. A new setting must be added here first,
// and one whose default is null must be listed in kNullable too, or it could take nothing but
// null.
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

// What a session is before a push and after a DELETE, and the base that camera_session_of fills
// in, so members left out of a push fall back to these values.
Json empty_camera_session() {
  return Json{{"room", nullptr}, {"assignments", Json::array()}, {"delayMs", 0}};
}

// A pushed camera session, checked member by member.
mokrel::Result<Json> camera_session_of(const Json& body) {
  // Only the members checked below are copied into the result, so unknown ones are dropped without
  // an error.
  if (!body.is_object()) return mokrel::err("body must be a JSON object");
  Json session = empty_camera_session();
  if (body.contains("delayMs")) {
    if (!body["delayMs"].is_number() || body["delayMs"].get<double>() < 0)
      return mokrel::err("delayMs: expected a number of milliseconds");
    session["delayMs"] = body["delayMs"];
  }
  if (body.contains("assignments")) {
    if (!body["assignments"].is_array()) return mokrel::err("assignments: expected a list");
    for (const auto& a : body["assignments"]) {
      // value() with a null default turns a missing slotId into one that is no text, so a single
      // test covers both. The other members of an assignment are kept as they came.
      if (!a.is_object() || !a.value("slotId", Json()).is_string())
        return mokrel::err("assignments: each needs a slotId");
    }
    session["assignments"] = body["assignments"];
  }
  // roomId decides whether there is a room. With it, server and token must be text as well;
  // without it those two are ignored and the room stays null.
  if (body.contains("roomId")) {
    for (const char* key : {"server", "roomId", "token"})
      if (!body.value(key, Json()).is_string())
        return mokrel::err(std::string(key) + ": expected text");
    session["room"] = {
        {"server", body["server"]}, {"roomId", body["roomId"]}, {"token", body["token"]}};
  }
  return session;
}

// The stored form is the pushed form.
Json camera_push_form(const Json& session) {
  // Lays the room's members flat beside the others, because camera_session_of looks for them there
  // when the file is read back. Without a room the three keys are absent, which reads back as
  // null.
  Json out = {{"delayMs", session["delayMs"]}, {"assignments", session["assignments"]}};
  if (session["room"].is_object())
    for (const char* key : {"server", "roomId", "token"}) out[key] = session["room"][key];
  return out;
}

// Paths are written as merge_checked builds them, section first. kNullable names the member
// itself, kOpen the object that may take new members.
const std::set<std::string> kNullable = {"xray.followHud", "replays.peer"};
const std::set<std::string> kOpen = {"aware.autospec"};

// The JSON library keeps signed, unsigned and floating numbers as separate types, so without the
// first test a deathHold of 1 could not replace 0.9.
bool same_kind(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}

// Lays `patch` over `target`. Each member must already exist with the same JSON kind;
// nullable members also take null, text or an object; open objects take new members.
mokrel::Status merge_checked(Json& target, const Json& patch, const std::string& where) {
  // On an error `target` may already hold part of the patch, so callers merge into a copy and take
  // it over only on success.
  if (!patch.is_object()) return mokrel::err(where + ": expected a JSON object");
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    std::string path = where + "." + it.key();
    auto cur = target.find(it.key());
    if (cur == target.end()) {
      // A new member of an open object is taken with whatever kind it has. From then on it exists,
      // and later patches must keep to that kind.
      if (kOpen.count(where)) {
        target[it.key()] = it.value();
        continue;
      }
      return mokrel::err("unknown member " + path);
    }
    // Comes before the kind checks: followHud starts as null, and same_kind would refuse text in
    // its place.
    if (kNullable.count(path)) {
      if (!(it->is_null() || it->is_string() || it->is_object()))
        return mokrel::err(path + ": wrong type");
      *cur = *it;
    } else if (cur->is_object() && it->is_object()) {
      // Objects are merged and not replaced, so a patch with only aware.autospec.minHoldMs keeps
      // the other tuning values.
      if (auto st = merge_checked(*cur, *it, path); !st) return st;
    } else if (same_kind(*cur, *it)) {
      *cur = *it;
    } else {
      return mokrel::err(path + ": wrong type");
    }
  }
  return {};
}

}  // namespace

std::string mirv_message(std::string_view event_name, const Json& values) {
  Json m = {{"eventName", event_name}, {"values", values.is_array() ? values : Json::array()}};
  // Bytes that are not valid UTF-8, as a text from the game might hold, are replaced; the default
  // handler would throw.
  return m.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Starts from the defaults. Stored settings and state come in only with load().
Features::Features(fs::path store_dir, fs::path huds_root, fs::path dll_path,
                   std::vector<fs::path> offsets_sources)
    : store_dir_(std::move(store_dir)),
      huds_root_(std::move(huds_root)),
      reader_file_(std::move(dll_path)),
      offsets_sources_(std::move(offsets_sources)),
      settings_(default_settings()),
      camera_session_(empty_camera_session()) {}

// The settings go first: restoring the replay output needs settings_["replays"], and load_packs
// matches the folder against the stored pack list. A failure in one step does not stop the others.
mokrel::Status Features::load() {
  auto st = load_settings();
  auto state = load_state();
  load_models();
  load_packs();
  // Each file set aside is said, the settings' and the state's alike.
  if (st && state) return {};
  if (st) return state;
  if (state) return st;
  return mokrel::err(st.error() + "; " + state.error());
}

// No value with `lost` false means there was nothing stored; with `lost` true there was a file
// that could not be used. `problem` gathers the texts of several calls, joined by "; ".
std::optional<Json> Features::read_state(const char* name, bool& lost, std::string& problem) {
  // Reset on each call, since load_state uses one flag for both of its files.
  lost = false;
  if (store_dir_.empty()) return std::nullopt;
  fs::path file = store_dir_ / name;
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  auto stored = mokrel::platform::read_stored_json(file, mokrel::platform::kStateFileCap);
  if (stored && stored->is_object()) return stored;
  lost = true;
  auto aside = mokrel::platform::set_aside(file);
  if (aside) kept_aside_.push_back({file, *aside});
  if (!problem.empty()) problem += "; ";
  problem += "read " + file.string() + ": not a JSON object" +
             (aside ? "; kept as " + aside->string() : "");
  return std::nullopt;
}

mokrel::Status Features::load_state() {
  std::string problem;
  bool lost = false;
  if (auto stored = read_state("cameras.json", lost, problem)) {
    // Read through the same checks as a push; what fails them is lost.
    auto session = camera_session_of(*stored);
    lost = !session;
    // An empty session, such as a DELETE stores, counts as nothing to restore, so camera_restore_
    // stays empty.
    if (session && (!(*session)["room"].is_null() || !(*session)["assignments"].empty())) {
      camera_session_ = std::move(*session);
      camera_restore_ = "kept";
    }
  }
  // Has to come before the next read_state, which resets `lost`.
  if (lost) camera_restore_ = "lost";
  auto output = read_state("replays.json", lost, problem);
  replays_.restore_output(output, lost, settings_["replays"]);
  if (!problem.empty()) return mokrel::err(problem);
  return {};
}

mokrel::Status Features::load_settings() {
  if (store_dir_.empty()) return {};
  fs::path file = store_dir_ / "settings.json";
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  auto stored = mokrel::platform::read_stored_json(file, mokrel::platform::kStateFileCap);
  if (!stored || !stored->is_object()) {
    // Kept aside rather than overwritten by the next change; we go on with the defaults.
    auto aside = mokrel::platform::set_aside(file);
    if (aside) kept_aside_.push_back({file, *aside});
    return mokrel::err("read " + file.string() + ": not a JSON object" +
                       (aside ? "; kept as " + aside->string() + ", using the defaults" : ""));
  }
  // Members we no longer know, or of the wrong kind, are dropped one by one rather than
  // losing the whole file.
  for (auto it = stored->begin(); it != stored->end(); ++it) {
    // Sections missing from the defaults are skipped, and the next save() leaves them out of the
    // file.
    if (!settings_.contains(it.key())) continue;
    if (it.key() == "cinematicsPacks") {
      // A list cannot go through merge_checked, which wants an object, so it is taken whole.
      // load_packs later keeps only entries whose pack is in the folder.
      if (it->is_array()) settings_["cinematicsPacks"] = *it;
      continue;
    }
    // Merged into a copy, so a section is taken whole or not at all: one wrong member in "ao2"
    // leaves all of ao2 at its defaults, while the other sections still load.
    Json candidate = settings_[it.key()];
    if (merge_checked(candidate, *it, it.key())) settings_[it.key()] = candidate;
  }
  return {};
}

namespace {
// Our files are replaced whole (temp, fsync, rename) and readable by the user only.
// A failure keeps the code of a full disk or a place that cannot be written, with the file.
mokrel::Status replace_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  // A folder that already exists sets no error, so this can run before each write.
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return mokrel::err_within("create " + path.parent_path().string() + ": ",
                              mokrel::platform::write_error(ec.value(), path));
  if (auto st = mokrel::platform::write_file_atomic(path, bytes, 0600); !st)
    return mokrel::err_within("write " + path.string() + ": ", std::move(st).take_error());
  return {};
}
}  // namespace

// Writes all sections at once, whichever of them changed. Without a store folder it reports
// success, so callers need no case of their own for that.
mokrel::Status Features::save() {
  if (store_dir_.empty()) return {};
  return replace_file(store_dir_ / "settings.json", settings_.dump(2));
}

mokrel::Status Features::store_blob(const std::string& name, std::string_view bytes) {
  if (store_dir_.empty()) return {};
  return replace_file(store_dir_ / name, bytes);
}

// Also false without a store folder and when the file system gives an error, which the call with
// `ec` reports without throwing.
bool Features::blob_exists(const std::string& name) const {
  std::error_code ec;
  return !store_dir_.empty() && fs::is_regular_file(store_dir_ / name, ec);
}

// The handlers hold `this`, so the Features object must stay in place and outlive the table made
// from these rows.
std::vector<FeatureRoute> Features::routes() {
  std::vector<FeatureRoute> all;
  for (auto rows : {aware_routes(), ao2_routes(), cinematics_routes(), xray_routes(),
                    cameras_routes(), replays_routes()})
    for (auto& r : rows) all.push_back(std::move(r));
  return all;
}

// Wraps each replay handler so that it gets the replay settings and a way to change them, and so
// that its output state is stored after it has run.
std::vector<FeatureRoute> Features::replays_routes() {
  std::vector<FeatureRoute> rows;
  for (auto& r : replays_.routes()) {
    rows.push_back(
        {std::move(r.path), r.prefix, std::move(r.methods),
         [this, handler = std::move(r.handler)](const FeatureRequest& req, const GameView& game) {
           // Taken before the handler runs; store_replays_output compares with it to see whether
           // there is anything to write.
           Json before = replays_.output_state(settings_["replays"]);
           // A handler's change of settings goes through put_section, with the same checks, the
           // same save and the same way back on failure as a PUT.
           auto reply = handler(req, game, settings_["replays"], [this](const Json& patch) {
             return put_section("replays", patch.dump());
           });
           // A change the file could not take is no success: the request fails with
           // the reason.
           if (auto st = store_replays_output(before);
               !st && reply.status >= 200 && reply.status < 300)
             return write_failed(st.failure());
           return reply;
         },
         r.policy});
  }
  return rows;
}

mokrel::Status Features::store_replays_output(const Json& before) {
  Json now = replays_.output_state(settings_["replays"]);
  // Most calls change nothing, and comparing the two states spares the disk a write for each kill
  // or request.
  if (now == before || store_dir_.empty()) return {};
  if (auto st = store_blob("replays.json", now.dump()); !st) {
    std::printf("replays: %s\n", st.error().c_str());
    // A full disk or a folder that cannot be written is said as such, anything else as the
    // change not stored.
    return mokrel::with_code(mokrel::err_within("replays.json not saved: ", st.failure()),
                             codes::kReplayNotSaved);
  }
  return {};
}

FeatureReply Features::put_section(const std::string& section, std::string_view body) {
  auto patch = parse_body(body);
  if (!patch.is_object())
    return error_reply(400, err(codes::kSettingsNotObject, "body must be a JSON object"));
  // A copy, so that a patch refused halfway leaves the section in force untouched.
  Json next = settings_[section];
  if (auto st = merge_checked(next, patch, section); !st)
    return error_reply(400, err(codes::kSettingsInvalid, st.error()));
  // save() writes settings_ itself, so the new section must be in place before it. The swap leaves
  // the old one in `next`, ready to be put back.
  std::swap(settings_[section], next);
  if (auto st = save(); !st) {
    std::swap(settings_[section], next);  // what is in force is what is on disk
    return write_failed(st.failure());
  }
  return reply(200, settings_[section]);
}

std::vector<FeatureRoute> Features::cameras_routes() {
  auto shown = [this] {
    // How the session came through the last start is shown beside it but never stored, as
    // camera_push_form does not copy it.
    Json out = camera_session_;
    out["restore"] = camera_restore_.empty() ? Json(nullptr) : Json(camera_restore_);
    return out;
  };
  // What is in force is what is on disk.
  auto keep = [this, shown](Json session) {
    // Written first: on a failure the old session stays in memory, as it does on disk.
    if (auto st = store_blob("cameras.json", camera_push_form(session).dump()); !st)
      return write_failed(st.failure());
    camera_session_ = std::move(session);
    // A push or a DELETE replaces whatever was restored or lost at the start, so the note about it
    // ends here.
    camera_restore_.clear();
    return reply(200, shown());
  };
  return {
      {"/cameras/session", false, "GET",
       [shown](const FeatureRequest&, const GameView&) { return reply(200, shown()); }},
      {"/cameras/session", false, "PUT",
       [keep](const FeatureRequest& req, const GameView&) {
         auto session = camera_session_of(parse_body(req.body));
         if (!session) return error_reply(400, session.error());
         return keep(std::move(*session));
       }},
      {"/cameras/session", false, "DELETE",
       [keep](const FeatureRequest&, const GameView&) { return keep(empty_camera_session()); }},
  };
}

void Features::on_kill(const Json& death, const GameView& game) {
  // Only an object has the two Steam IDs to read. The replays get the event in whatever form it
  // came.
  if (death.is_object())
    ao2_.on_kill(serverkit::text_field(death, "user_steamid"),
                 serverkit::text_field(death, "attacker_steamid"));
  // Taken before the replays see the kill, so that the file is written only when the kill changed
  // their output state.
  Json before = replays_.output_state(settings_["replays"]);
  replays_.on_kill(death, settings_["replays"], game);
  (void)store_replays_output(before);  // logged; the next change tries again
}

}  // namespace tavrel
