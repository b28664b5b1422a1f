/*
 * Turns kills into a list of clips held in memory and answers the requests that show, play and
 * clear them. No timer runs here: a clip leaves "recording" only when settle sees a later game
 * clock, so the route wrapper and on_kill call it before they use the list. Settings arrive with
 * each call as a complete record, and the settings PUT changes them through the callback it is
 * handed. Clips, playback and the simulated OBS flags are plain members shared by the handlers
 * with no locking here, so the caller has to keep calls from overlapping.
 */
#include "features/replays.hpp"

#include <algorithm>
#include <random>

#include "serverkit/json_fields.hpp"

namespace tavrel {

using serverkit::flag_field;
using serverkit::id_field;
using serverkit::whole_within;

namespace {

constexpr std::size_t kMaxClips = 500;  // a production's worth
// The error texts in checked_patch spell out this limit and the next, so number and text must
// change together.
constexpr std::int64_t kMaxTimingMs = 60000;
constexpr std::int64_t kMaxCstvDelayMs = 600000;

// Indexing a const Json needs the key to exist, so these helpers take the complete settings record
// and not a patch.
bool is_two_pcs(const Json& s) { return s["pcs"] == 2; }
bool is_replay_observer(const Json& s) { return is_two_pcs(s) && s["role"] == "replay"; }
bool has_address(const Json& conn) { return !conn["host"].get<std::string>().empty(); }

// A host name or address as typed: no blanks, no control characters.
bool valid_host(const Json& v) {
  // An empty string passes: it is how an address is removed, after which has_address is false.
  if (!v.is_string()) return false;
  const auto& h = v.get_ref<const std::string&>();
  return h.size() <= 255 && std::none_of(h.begin(), h.end(), [](char c) {
           // Without the cast, bytes above 0x7f would be negative where char is signed and would
           // count as blanks.
           return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
         });
}

// Edits conn in place, so it must be given the copy that will be stored. Absent fields pass
// because a patch is partial, and keys not named here stay in it unchecked. The argument where
// only prefixes the error texts.
mokrel::Status check_connection(Json& conn, const std::string& where, bool vmix) {
  if (!conn.is_object()) return mokrel::err(where + ": expected a JSON object");
  if (conn.contains("host") && !valid_host(conn["host"]))
    return mokrel::err(where + ".host: a host name or address without blanks");
  if (conn.contains("port") && !whole_within(conn["port"], 1, 65535))
    return mokrel::err(where + ".port: a whole number from 1 to 65535");
  if (conn.contains("password")) {
    if (!conn["password"].is_string()) return mokrel::err(where + ".password: expected text");
    // The mask we hand out coming back means "keep the stored password".
    if (conn["password"] == kPasswordMask) conn.erase("password");
  }
  if (vmix) {
    for (const char* tab : {"mainTab", "archiveTab"})
      if (conn.contains(tab) && !whole_within(conn[tab], 1, 20))
        return mokrel::err(where + "." + tab + ": a whole number from 1 to 20");
  }
  return {};
}

// Starts at 20 and adds 10 for each special circumstance: a headshot through smoke gives 20 + 10 +
// 10 = 40, and all five together give 70.
int kill_score(const Json& death) {
  int score = 20;
  for (const char* key : {"headshot", "noscope", "thrusmoke", "attackerblind"})
    if (flag_field(death, key)) score += 10;
  // Unlike the flags above, this is read as a number. Any positive value adds 10 once, however
  // large; a string or an absent member adds nothing.
  auto pen = death.find("penetrated");
  if (pen != death.end() && pen->is_number() && pen->get<double>() > 0) score += 10;
  return score;
}

// The separator is added only once out holds text, so an empty first part would leave no separator
// behind it. Victims and weapons are not empty here, because on_kill puts "?" in their place.
std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

// Spelled-out ASCII ranges keep the answer independent of the locale. The ids on_kill builds, four
// characters, a dash and a counter such as "k3x9-12", fit this form.
bool valid_clip_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

Replays::Replays() {
  // Ids differ from one run to the next, so a play request for a clip of an earlier run
  // never plays a new clip that happens to carry its number.
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device rd;
  // 36 is the length of kDigits without its terminating zero, so the two must change together.
  // Four digits give 36^4 = 1,679,616 possible prefixes.
  for (int i = 0; i < 4; ++i) id_prefix_ += kDigits[rd() % 36];
}

// The other methods index settings without testing for presence, so a key they read has to have a
// default here.
Json Replays::default_settings() {
  return Json{
      {"setupDone", false},
      {"enabled", false},
      {"pcs", 1},
      {"role", "main"},
      {"output", "obs"},
      {"obs", {{"host", ""}, {"port", 4455}, {"password", ""}}},
      {"vmix", {{"host", ""}, {"port", 8088}, {"password", ""}, {"mainTab", 1}, {"archiveTab", 2}}},
      {"timings",
       {{"preRollMs", 1000},
        {"postRollMs", 2000},
        {"joinWindowMs", 3000},
        {"switchLeadMs", 800},
        {"minSwitchIntervalMs", 800},
        {"crossfadeMs", 400}}},
      {"cstvDelayMs", 0},
      {"peer", nullptr}};
}

// Masks a copy, so the stored record keeps its real passwords. An empty password stays empty,
// which lets a form tell "none set" from "hidden".
Json Replays::shown(const Json& settings) {
  Json out = settings;
  for (const char* conn : {"obs", "vmix"}) {
    Json& pw = out[conn]["password"];
    if (pw.is_string() && !pw.get_ref<const std::string&>().empty())
      pw = std::string(kPasswordMask);
  }
  return out;
}

// Works on a copy because check_connection may drop a password from it. The first bad field ends
// the check, and as nothing is stored here, a refused patch has no partial effect.
mokrel::Result<Json> Replays::checked_patch(const Json& patch) {
  if (!patch.is_object()) return mokrel::err("body must be a JSON object");
  Json out = patch;
  if (out.contains("pcs") && !whole_within(out["pcs"], 1, 2)) return mokrel::err("pcs: 1 or 2");
  // Comparing the Json value itself also refuses other types: a number or null equals neither
  // word.
  if (out.contains("role") && out["role"] != "main" && out["role"] != "replay")
    return mokrel::err("role: \"main\" or \"replay\"");
  if (out.contains("output") && out["output"] != "obs" && out["output"] != "vmix")
    return mokrel::err("output: \"obs\" or \"vmix\"");
  for (const char* conn : {"obs", "vmix"}) {
    if (!out.contains(conn)) continue;
    if (auto st = check_connection(out[conn], conn, std::string_view(conn) == "vmix"); !st)
      return std::move(st).take_error();
  }
  if (out.contains("timings")) {
    if (!out["timings"].is_object()) return mokrel::err("timings: expected a JSON object");
    // The range applies to whatever key is sent, known or not. 60000 passes; 60001 and 1.5 are
    // refused.
    for (auto& [k, v] : out["timings"].items())
      if (!whole_within(v, 0, kMaxTimingMs))
        return mokrel::err("timings." + k + ": whole milliseconds from 0 to 60000");
  }
  if (out.contains("cstvDelayMs") && !whole_within(out["cstvDelayMs"], 0, kMaxCstvDelayMs))
    return mokrel::err("cstvDelayMs: whole milliseconds from 0 to 600000");
  // A record without a name makes value return null, which fails the string test instead of
  // throwing. An explicit null is accepted and clears the peer.
  if (out.contains("peer") &&
      !(out["peer"].is_null() ||
        (out["peer"].is_object() && out["peer"].value("name", Json()).is_string())))
    return mokrel::err("peer: null or a record with a name");
  return out;
}

// Each flag is combined with up, so without an address the buffer and scene read as off whatever
// the members hold.
Json Replays::obs_json(const Json& s) const {
  bool up = has_address(s["obs"]);
  return {{"connected", up},
          {"error", up ? Json(nullptr) : Json("no address set")},
          {"errorCode", up ? Json(nullptr) : Json(codes::kReplayNoAddress)},
          {"version", up ? "5.4.2" : ""},
          {"replayBuffer", up && obs_buffer_},
          {"sceneReady", up && obs_scene_},
          {"simulated", true}};
}

Json Replays::vmix_json(const Json& s) const {
  bool up = has_address(s["vmix"]);
  return {{"connected", up},
          {"error", up ? Json(nullptr) : Json("no address set")},
          {"errorCode", up ? Json(nullptr) : Json(codes::kReplayNoAddress)},
          {"edition", up ? "4K" : ""},
          {"version", up ? "27.0.0.49" : ""},
          {"replayInput", up ? Json(1) : Json(nullptr)},
          {"simulated", true}};
}

// The address is tested before the buffer, so the reported reason is the first thing to put right.
// A missing scene is no problem here: it is needed to play a clip, not to save one, and play
// checks it.
Replays::Problem Replays::output_problem(const Json& s) const {
  if (s["output"] == "vmix")
    return has_address(s["vmix"]) ? Problem{}
                                  : Problem{codes::kReplayVmixOffline, "vMix not connected"};
  if (!has_address(s["obs"])) return {codes::kReplayObsOffline, "OBS not connected"};
  if (!obs_buffer_) return {codes::kReplayBufferOff, "the OBS replay buffer is off"};
  return {};
}

// The output is judged when the clip is settled, not when the kill happened, so a buffer started
// in between still saves the clip. A kill at 1,000,000 with a post-roll of 2000 is over at exactly
// 1,002,000.
void Replays::settle(const Json& s, const GameView& game) {
  // The + 1 gives the same round numbering as on_kill uses for clips. Taking the maximum keeps the
  // mark from moving back, so an archived clip does not return to the main tab.
  if (game.round_phase == "live") live_round_ = std::max(live_round_, game.round + 1);
  for (auto& c : clips_) {
    if (c.status != "recording" || game.now_ms < c.end_ms) continue;
    auto problem = output_problem(s);
    c.error = problem.text;
    c.error_code = problem.code;
    c.status = c.error.empty() ? "ready" : "failed";
  }
}

// Walks the playlist, taking each clip's span off the elapsed time. Every clip but the last gives
// up the crossfade, because the next one starts that much earlier. Two clips of 3000 with a
// crossfade of 500 span 2500 and 3000: at 2499 the first is on, at 2500 the second, and at 5500
// the playback is dropped. A crossfade longer than its clip gives a span of 0, and the clip is
// passed over.
std::string Replays::playing_id(std::int64_t now_ms) {
  if (!playing_) return {};
  std::int64_t t = now_ms - playing_->started_ms;
  for (std::size_t i = 0; i < playing_->ids.size(); ++i) {
    bool last = i + 1 == playing_->ids.size();
    std::int64_t span =
        last ? playing_->lengths[i]
             : std::max<std::int64_t>(0, playing_->lengths[i] - playing_->crossfade_ms);
    if (t < span) return playing_->ids[i];
    t -= span;
  }
  playing_.reset();  // played to its end
  return {};
}

// Needs at least one kill in the clip; on_kill adds the first before it stores the clip.
Json Replays::clip_json(const Clip& c, const Json& s) const {
  std::vector<std::string> parts;
  std::vector<std::string> victims, weapons;
  const std::string& attacker = c.kills.front().attacker;  // a clip holds one attacker's kills
  int headshots = 0, score = 0;
  for (const auto& k : c.kills) {
    victims.push_back(k.victim);
    // A weapon is listed once however many kills it made, while victims are listed per kill.
    if (std::find(weapons.begin(), weapons.end(), k.weapon) == weapons.end())
      weapons.push_back(k.weapon);
    headshots += k.headshot ? 1 : 0;
    score += k.score;
  }
  // Each kill after the first adds 10 to the sum of the kill scores. A headshot and a plain kill
  // give 30 + 20 + 10 = 60; the cap of 100 holds for long streaks.
  score = std::min<int>(100, score + 10 * (static_cast<int>(c.kills.size()) - 1));
  if (c.kills.size() == 1) {
    parts = {"kill", attacker + " \u2192 " + victims[0], weapons[0]};
    if (headshots) parts.push_back("headshot");
  } else {
    parts = {"multi", attacker + " " + std::to_string(c.kills.size()) + "K", joined(victims, ", "),
             joined(weapons, ", ")};
    if (headshots)
      parts.push_back(std::to_string(headshots) + (headshots == 1 ? " headshot" : " headshots"));
  }
  Json j = {{"id", c.id},
            {"round", c.round},
            {"status", c.status},
            {"score", score},
            {"lengthMs", c.length_ms},
            {"label", joined(parts, " \u00b7 ")},
            {"side", c.side},
            {"error", c.error},
            {"errorCode", c.error_code.empty() ? Json(nullptr) : Json(c.error_code)}};
  // A missed clip was not recorded, so it has no tab. A clip of round 3 stays in "main" until
  // round 4 has been seen live.
  if (s["output"] == "vmix" && c.status != "missed")
    j["tab"] = c.round < live_round_ ? "archive" : "main";
  return j;
}

// The address is kept beside the flags so that restore_output can tell whether they belong to the
// OBS configured at the next start.
Json Replays::output_state(const Json& s) const {
  return {{"obs", {{"host", s["obs"]["host"]}, {"port", s["obs"]["port"]}}},
          {"replayBuffer", obs_buffer_},
          {"sceneReady", obs_scene_},
          {"clips", !clips_.empty()}};
}

// On the lost path the flags keep their initial false, so buffer and scene have to be set up
// again. With nothing stored, as on a first run, no notice is raised.
void Replays::restore_output(const std::optional<Json>& stored, bool lost, const Json& s) {
  if (lost) {
    restore_ = "lost";
    return;
  }
  if (!stored || !stored->is_object()) return;
  const Json& obs = stored->value("obs", Json());
  // A stored record without a host or port yields null here, which does not match the configured
  // values, so its flags are ignored.
  bool same_obs = obs.is_object() && obs.value("host", Json()) == s["obs"]["host"] &&
                  obs.value("port", Json()) == s["obs"]["port"];
  obs_buffer_ = same_obs && flag_field(*stored, "replayBuffer");
  obs_scene_ = same_obs && flag_field(*stored, "sceneReady");
  // Independent of the address: the clips are gone even when the settings now name another OBS.
  clips_lost_ = flag_field(*stored, "clips");
  if (obs_buffer_ || obs_scene_ || clips_lost_) restore_ = "kept";
}

Json Replays::status(const Json& s, const GameView& game) {
  // This can end a finished playback, which is why status is not const.
  std::string on_air = playing_id(game.now_ms);
  Json clips = Json::array();
  for (const auto& c : clips_) clips.push_back(clip_json(c, s));
  Json out = {
      {"settings", shown(s)},
      {"obs", obs_json(s)},
      {"vmix", vmix_json(s)},
      {"mirvConnected", game.mirv_connected},
      {"playing", on_air.empty() ? Json(nullptr) : Json{{"clipId", on_air}}},
      {"clips", clips},
      {"following", following_},
      {"restore",
       restore_.empty() ? Json(nullptr) : Json{{"state", restore_}, {"clipsLost", clips_lost_}}}};
  // No second PC runs here: the link is reported down.
  if (is_two_pcs(s))
    out["link"] = {{"connected", false}, {"peerName", nullptr}, {"peerStatus", nullptr}};
  return out;
}

// The pointers lead into clips_, so the list must not change during the call. Ids and lengths are
// copied into the playback, which therefore survives later removals from the list. Every refusal
// comes before playing_ is assigned, so a refused request leaves the current playback running.
FeatureReply Replays::play(std::vector<const Clip*> clips, const Json& s, const GameView& game) {
  if (is_replay_observer(s))
    return error_reply(409,
                       err(codes::kReplayObserverPlaysNone, "the replay observer plays no clips"));
  if (s["output"] == "vmix") {
    if (!has_address(s["vmix"]))
      return error_reply(409, err(codes::kReplayVmixOffline, "vMix not connected"));
  } else {
    if (!has_address(s["obs"]))
      return error_reply(409, err(codes::kReplayObsOffline, "OBS not connected"));
    if (!obs_scene_)
      return error_reply(409, err(codes::kReplaySceneMissing,
                                  "the \u201cmokrel Replay\u201d scene is missing in OBS"));
  }
  if (clips.empty()) return error_reply(409, err(codes::kReplayNoClip, "no clip is ready to play"));
  // play_last passes ready clips only; this test is for play_one, which passes whatever clip has
  // the id.
  for (const Clip* c : clips)
    if (c->status != "ready")
      return error_reply(409, err(codes::kReplayClipNotReady,
                                  "clip " + c->id + " is not ready (" + c->status + ")",
                                  {{"clip", c->id}, {"status", c->status}}));
  Playback p;
  p.started_ms = game.now_ms;
  // Read once at the start, so a later change of the timings does not shift a playback already
  // under way.
  p.crossfade_ms = s["timings"]["crossfadeMs"].get<std::int64_t>();
  for (const Clip* c : clips) {
    p.ids.push_back(c->id);
    p.lengths.push_back(c->length_ms);
  }
  playing_ = std::move(p);
  return reply(200, Json{{"ok", true}, {"clipId", clips.front()->id}});
}

std::vector<ReplaysRoute> Replays::routes() {
  // Every route first settles the clips to the moment of the request.
  using Body = std::function<FeatureReply(const FeatureRequest&, const GameView&, const Json&,
                                          const ReplaysPut&)>;
  // Wraps a body so that settle runs first. A row added without it would show or play clips with a
  // stale status.
  auto row = [this](const char* path, bool prefix, const char* methods, Body body,
                    serverkit::RoutePolicy policy = {}) -> ReplaysRoute {
    return {path, prefix, methods,
            [this, body = std::move(body)](const FeatureRequest& req, const GameView& game,
                                           const Json& s, const ReplaysPut& put) {
              settle(s, game);
              return body(req, game, s, put);
            },
            policy};
  };
  auto put_settings = [this](const FeatureRequest& req, const GameView&, const Json& s,
                             const ReplaysPut& put) {
    auto patch = checked_patch(parse_body(req.body));
    if (!patch) return error_reply(400, err(codes::kReplaySettingsInvalid, patch.error()));
    // The comparisons below read s as the record after the put, so the old values must be copied
    // first.
    Json before = s;
    FeatureReply r = put(*patch);
    // A failed store returns before the flags or the playback are touched.
    if (r.status != 200) return r;
    // Another OBS is another program: its buffer and scene are its own.
    if (s["obs"]["host"] != before["obs"]["host"] || s["obs"]["port"] != before["obs"]["port"])
      obs_buffer_ = obs_scene_ = false;
    // A playback belongs to the output and role it was started under. A new address alone does not
    // end it.
    if (s["output"] != before["output"] || s["pcs"] != before["pcs"] || s["role"] != before["role"])
      playing_.reset();
    // put answers with the whole stored record, real passwords included, so it has to be masked
    // before it leaves.
    r.body = shown(r.body);
    return r;
  };
  // Builds both set-up handlers; buffer picks the flag that is set. A "lost" notice goes once both
  // steps are done, in either order, while "kept" is left alone.
  auto obs_step = [this](bool buffer) {
    return [this, buffer](const FeatureRequest&, const GameView&, const Json& s,
                          const ReplaysPut&) {
      if (!has_address(s["obs"]))
        return error_reply(409, err(codes::kReplayObsOffline, "OBS not connected: no address set"));
      (buffer ? obs_buffer_ : obs_scene_) = true;
      if (restore_ == "lost" && obs_buffer_ && obs_scene_) restore_.clear();  // set up again
      return reply(200, buffer ? Json{{"restartObs", false}} : Json{{"ok", true}});
    };
  };
  auto play_last = [this](const FeatureRequest&, const GameView& game, const Json& s,
                          const ReplaysPut&) {
    std::vector<const Clip*> round;
    // Goes from the newest clip back, skips those not ready and stops at the first ready one of
    // another round. With two ready clips of round 3 and one of round 4 still recording, it plays
    // the two of round 3. Inserting at the front restores the order in which they happened.
    for (auto it = clips_.rbegin(); it != clips_.rend(); ++it) {
      if (it->status != "ready") continue;
      if (!round.empty() && it->round != round.front()->round) break;
      round.insert(round.begin(), &*it);
    }
    return play(round, s, game);
  };
  // Used both as the route's path and to cut the id from a request. The view covers a whole
  // literal, so its data() is zero-terminated, as row needs.
  constexpr std::string_view kPlay = "/replays/play/";
  auto play_one = [this, kPlay](const FeatureRequest& req, const GameView& game, const Json& s,
                                const ReplaysPut&) {
    // Relies on the route being matched by this prefix; substr would throw on a shorter path.
    std::string_view id = req.path.substr(kPlay.size());
    if (!valid_clip_id(id)) return error_reply(400, "bad clip id");
    for (const auto& c : clips_)
      if (c.id == id) return play({&c}, s, game);
    return error_reply(404, err(codes::kReplayNoSuchClip, "no such clip"));
  };
  // Clearing ends the playback too, so no removed clip is still reported as playing. next_id_ is
  // not reset, so a cleared clip's id is not given out again in this run.
  auto stop = [this](bool clear) {
    return [this, clear](const FeatureRequest&, const GameView&, const Json&, const ReplaysPut&) {
      playing_.reset();
      if (clear) {
        clips_.clear();
        restore_.clear();
      }
      return reply(200, Json{{"ok", true}});
    };
  };
  return {
      row("/replays/status", false, "GET",
          [this](const FeatureRequest&, const GameView& game, const Json& s, const ReplaysPut&) {
            return reply(200, status(s, game));
          }),
      row("/replays/settings", false, "GET",
          [](const FeatureRequest&, const GameView&, const Json& s, const ReplaysPut&) {
            return reply(200, shown(s));
          }),
      row("/replays/settings", false, "PUT", put_settings),
      row("/replays/obs/start-buffer", false, "POST", obs_step(true)),
      row("/replays/obs/create-scene", false, "POST", obs_step(false)),
      // A canned answer: the search never touches the network.
      row("/replays/vmix/find", false, "GET",
          [](const FeatureRequest&, const GameView&, const Json&, const ReplaysPut&) {
            return reply(200, Json{{"found", Json::array({{{"host", "127.0.0.1"},
                                                           {"edition", "4K"},
                                                           {"version", "27.0.0.49"}}})}});
          }),
      // A stream deck's "Website" button sends a GET.
      row("/replays/play-last", false, "GET POST", play_last, {.reads_act = true}),
      row(kPlay.data(), true, "POST", play_one),
      row("/replays/stop", false, "POST", stop(false)),
      row("/replays/clear", false, "POST", stop(true)),
  };
}

// Settling first closes clips whose time is up, so this kill cannot join one of them. The kill
// then extends the newest clip or starts a new one.
void Replays::on_kill(const Json& death, const Json& s, const GameView& game) {
  if (!death.is_object() || s["enabled"] != true) return;
  settle(s, game);
  Kill k;
  k.attacker_id = id_field(death, "attacker_steamid");
  k.victim_id = id_field(death, "user_steamid");
  k.attacker = id_field(death, "attacker_name");
  k.victim = id_field(death, "user_name");
  k.weapon = id_field(death, "weapon");
  k.headshot = flag_field(death, "headshot");
  k.score = kill_score(death);
  // The world's kills and suicides make no replay.
  if (k.attacker.empty() || (!k.attacker_id.empty() && k.attacker_id == k.victim_id)) return;
  if (k.victim.empty()) k.victim = "?";
  if (k.weapon.empty()) k.weapon = "?";

  const std::int64_t now = game.now_ms;
  // Clips listed before the switch to this role stay in the list; only new ones are no longer
  // made.
  if (is_replay_observer(s)) {
    following_ = {{"name", k.attacker}, {"at", now}};
    return;
  }
  const std::string& watched = game.spectated_steam_id;
  std::string assister = id_field(death, "assister_steamid");
  // Without the test for empty, a death lacking one of these ids would match whenever nobody is
  // being watched.
  bool on_air = !watched.empty() &&
                (watched == k.attacker_id || watched == k.victim_id || watched == assister);
  bool recorded = is_two_pcs(s) || on_air;
  const Json& t = s["timings"];
  std::int64_t pre = t["preRollMs"].get<std::int64_t>(), post = t["postRollMs"].get<std::int64_t>();
  std::int64_t round = game.round + 1;

  // Only the newest clip can be joined, so a kill by someone else in between ends the run.
  if (!clips_.empty()) {
    Clip& c = clips_.back();
    // Recorded and missed kills do not mix in one clip, even when the attacker is the same.
    bool open = recorded ? c.status == "recording" : c.status == "missed";
    // The name decides only when the kill carries no attacker id.
    bool same_attacker = !k.attacker_id.empty() ? c.kills.front().attacker_id == k.attacker_id
                                                : c.kills.front().attacker == k.attacker;
    // The window counts from the clip's latest kill, not its first. A recorded clip must also
    // still be recording, so the shorter of window and post-roll decides: by default a kill 1999
    // ms later joins and one 2000 ms later does not. A missed clip has no such end and can be
    // joined up to 3000 ms.
    if (open && same_attacker && c.round == round &&
        now - c.last_ms <= t["joinWindowMs"].get<std::int64_t>()) {
      c.kills.push_back(std::move(k));
      c.last_ms = now;
      c.end_ms = now + post;
      // Kills 1500 ms apart give 1000 + 1500 + 2000 = 4500 with the default timings.
      c.length_ms = pre + (c.last_ms - c.first_ms) + post;
      return;
    }
  }
  Clip c;
  c.id = id_prefix_ + "-" + std::to_string(next_id_++);
  c.round = round;
  c.status = recorded ? "recording" : "missed";
  // An attacker not in the game's team list leaves the side empty.
  auto team = game.teams.find(k.attacker_id);
  c.side = team != game.teams.end() ? team->second : "";
  c.first_ms = c.last_ms = now;
  c.end_ms = now + post;
  c.length_ms = pre + post;
  c.kills.push_back(std::move(k));
  clips_.push_back(std::move(c));
  if (restore_ == "kept") restore_.clear();  // the list goes on from here
  // One clip is added per call, so removing the oldest one is enough to keep the limit.
  if (clips_.size() > kMaxClips) clips_.erase(clips_.begin());
}

}  // namespace tavrel
