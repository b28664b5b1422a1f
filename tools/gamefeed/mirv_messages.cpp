// The messages our mirv script sends for the match's game events. The rules follow the
// script (desktop/game/mirv_script.cpp): a kill goes out at once as onGameEvent with the three
// players' SteamIDs and names added; while the sidecar has switched them on, the observer
// events are batched as ao2ev and the statistics events as statsev, sent at the next frame
// start, with a statssnap of every player every 0.25 s of game time.
#include <cmath>
#include <set>

#include "channels.hpp"

namespace gamefeed {

namespace {

const std::set<std::string> kAo2Events = {"player_hurt", "weapon_fire", "player_death",
                                          "bomb_planted"};
const std::set<std::string> kStatsEvents = {
    "player_death",           "player_hurt",       "weapon_fire",        "grenade_thrown",
    "player_blind",           "item_purchase",     "flashbang_detonate", "hegrenade_detonate",
    "smokegrenade_detonate",  "inferno_startburn", "bomb_planted",       "bomb_defused",
    "bomb_exploded",          "round_freeze_end",  "round_end",          "cs_pre_restart",
    "round_officially_ended", "cs_win_panel_match"};
constexpr int kNoSlot = 0xffff;

std::string json_text(const std::string& s) { return OJson(s).dump(); }

// values_json goes in as it is and has to be finished JSON; event_name is not escaped either, so
// it must not need it.
std::string message(const char* event_name, const std::string& values_json) {
  return std::string(R"({"eventName":")") + event_name + R"(","values":)" + values_json + "}";
}

// The SteamID and name of the controller at a slot of an event, as the script looks them up.
OJson who(const GameState& s, const OJson& slot, bool want_name) {
  if (!slot.is_number()) return nullptr;
  double n = slot.get<double>();
  if (n == kNoSlot) return nullptr;
  // Events count slots from 0 and players from 1, so event slot 4 is player 5. A fraction such as
  // 4.5 fails the comparison in the player lookup below and gives null.
  int index = int(n) + 1;
  if (index == kObserverSlot)
    return want_name ? OJson(kObserverName) : OJson(std::to_string(kObserverSteamId));
  const Player* p = double(int(n)) == n ? s.player(index) : nullptr;
  if (!p) return nullptr;
  // The SteamID goes out as text because it exceeds 2^53, above which a JavaScript number is no
  // longer exact.
  return want_name ? OJson(p->name) : OJson(std::to_string(p->steam_id));
}

std::string enriched_death(const GameState& s, const std::string& data) {
  // Data that cannot be parsed is returned unchanged, while valid JSON that is not an object is
  // replaced by an empty one and gets six null fields.
  OJson ev = OJson::parse(data, nullptr, false);
  if (ev.is_discarded()) return data;
  if (!ev.is_object()) ev = OJson::object();
  OJson attacker = ev.contains("attacker") ? ev["attacker"] : OJson();
  OJson user = ev.contains("userid") ? ev["userid"] : OJson();
  OJson assister = ev.contains("assister") ? ev["assister"] : OJson();
  ev["attacker_steamid"] = who(s, attacker, false);
  ev["attacker_name"] = who(s, attacker, true);
  ev["user_steamid"] = who(s, user, false);
  ev["user_name"] = who(s, user, true);
  ev["assister_steamid"] = who(s, assister, false);
  ev["assister_name"] = who(s, assister, true);
  return ev.dump();
}

std::string stats_snapshot(const Frame& f) {
  std::string out = "{\"t\":" + js_number(f.cur_time) + ",\"p\":[";
  bool first = true;
  for (const auto& p : f.state.players) {
    if (!first) out += ',';
    first = false;
    // Rounds halves upwards, as JavaScript's Math.round does: 2.5 gives 3 and -2.5 gives -2.
    auto round = [](double v) { return js_number(std::floor(v + 0.5)); };
    out += "{\"i\":" + std::to_string(p.slot) +
           ",\"sid\":" + json_text(std::to_string(p.steam_id)) + ",\"n\":" + json_text(p.name) +
           ",\"t\":" + std::to_string(side_team_number(p.team)) +
           ",\"hp\":" + std::to_string(p.health) + ",\"pos\":[" + round(p.pos.x) + "," +
           round(p.pos.y) + "," + round(p.pos.z) + "]}";
  }
  return out + "]}";
}

}  // namespace

// The low 32 bits of a 64-bit SteamID are the account number. If no player has it, the spectated
// slot stays as it was.
void spectate_account(GameState& state, std::uint32_t account) {
  for (const auto& p : state.players)
    if ((p.steam_id & 0xffffffffull) == account) state.spectated = p.slot;
}

namespace {
// The account number of a spectate command, as the game's console reads it.
std::optional<std::uint32_t> spectate_command_account(const std::string& cmd) {
  constexpr std::string_view kCommand = "spec_player_by_accountid ";
  if (cmd.size() <= kCommand.size() || cmd.compare(0, kCommand.size(), kCommand) != 0)
    return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = kCommand.size(); i < cmd.size(); ++i) {
    // Checking v before each multiplication keeps it far below the 64-bit limit. The check after
    // the loop covers the last digit: 4294967295 passes and 4294967296 is refused.
    if (cmd[i] < '0' || cmd[i] > '9' || v > 0xffffffffull) return std::nullopt;
    v = v * 10 + std::uint64_t(cmd[i] - '0');
  }
  if (v > 0xffffffffull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}
}  // namespace

// Every text is queued for frame(), where the ao2 and stats switches take effect; only a spectate
// command is acted on here. Text that fails to parse is not an object and ends at the first test.
void MirvScript::receive(std::string_view text) {
  incoming_.emplace_back(text);
  // A console command runs as it arrives.
  OJson msg = OJson::parse(text, nullptr, false);
  if (!msg.is_object() || msg.value("eventName", OJson()) != "exec") return;
  const OJson& values = msg.contains("values") ? msg["values"] : OJson();
  if (!values.is_array() || values.empty() || !values[0].is_string()) return;
  if (auto account = spectate_command_account(values[0].get<std::string>()))
    spectated_account_ = account;
}

// The order matters: switches first, then the batches filled by earlier calls, then this frame's
// events. Collecting last is what holds batched events back until the next frame, while a kill
// goes out in the same call.
std::vector<std::string> MirvScript::frame(const Frame& f) {
  std::vector<std::string> out;
  for (const auto& item : incoming_) {
    OJson msg = OJson::parse(item, nullptr, false);
    if (!msg.is_object() || !msg.contains("eventName") || !msg["eventName"].is_string()) continue;
    std::string name = msg["eventName"];
    OJson values =
        msg.contains("values") && msg["values"].is_array() ? msg["values"] : OJson::array();
    bool on = !values.empty() && values[0].is_boolean() && values[0].get<bool>();
    if (name == "ao2") {
      ao2_ = on;
      // A switch message drops the events still waiting, even when it repeats the current setting.
      ao2_batch_.clear();
    } else if (name == "stats") {
      stats_ = on;
      stats_batch_.clear();
      // Makes a snapshot due in this same call if the statistics were switched on.
      next_snap_ = 0;
    }
  }
  incoming_.clear();

  if (!ao2_batch_.empty()) {
    std::string values = "[";
    for (std::size_t i = 0; i < ao2_batch_.size(); ++i)
      values += (i ? ",[" : "[") + json_text(ao2_batch_[i].first) + "," +
                json_text(ao2_batch_[i].second) + "]";
    out.push_back(message("ao2ev", values + "]"));
    ao2_batch_.clear();
  }
  if (stats_) {
    double now = f.cur_time;
    // A clock more than 1 s behind the due time has jumped back, so the snapshot becomes due at
    // once: with 500.25 due, a time of 30 resets it, while 499.5 just waits.
    if (now < next_snap_ - 1) next_snap_ = 0;
    if (now >= next_snap_) {
      next_snap_ = now + 0.25;
      out.push_back(message("statssnap", "[" + stats_snapshot(f) + "]"));
    }
    if (!stats_batch_.empty()) {
      std::string values = "[";
      for (std::size_t i = 0; i < stats_batch_.size(); ++i)
        values += (i ? "," : "") + stats_batch_[i];
      out.push_back(message("statsev", values + "]"));
      stats_batch_.clear();
    }
  }

  for (const auto& e : f.events) {
    // A death can leave by three routes: at once with the players' names added, and through both
    // batches with the event's data as it came.
    if (e.name == "player_death")
      out.push_back(message("onGameEvent", "[" + std::to_string(e.id) + "," + json_text(e.name) +
                                               "," + json_text(enriched_death(f.state, e.data)) +
                                               "]"));
    if (ao2_ && kAo2Events.count(e.name)) ao2_batch_.emplace_back(e.name, e.data);
    // Each entry carries the time of its own frame, since it is sent in a later one.
    if (stats_ && kStatsEvents.count(e.name))
      stats_batch_.push_back("[" + json_text(e.name) + "," + json_text(e.data) + "," +
                             js_number(f.cur_time) + "]");
  }
  return out;
}

}  // namespace gamefeed
