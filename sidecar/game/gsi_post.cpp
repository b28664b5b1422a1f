/*
 * Reads a game-state post in one streaming pass and decides whether to accept it. read_gsi_post
 * hands the body to the JSON parser, which calls PostReader for each key, value and bracket;
 * PostReader keeps the current location in `path`, and the value callbacks compare it with the
 * members they want. The token may come anywhere in the body, so fields are collected before it is
 * checked, and they reach the result only once it matches.
 */
#include "game/gsi_post.hpp"

#include <optional>
#include <vector>

#include "base/json.hpp"
#include "serverkit/network_json.hpp"

namespace tavrel {

bool same_secret(std::string_view a, std::string_view b) {
  // Differences are only ever OR-ed in, so the 1 set for unequal lengths cannot be cleared:
  // "vinto" against "vintor" fails although its five bytes match. The loop runs over the whole of
  // `a`, here the posted token, and a zero stands in past the end of `b`.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  return diff == 0;
}

namespace {

// Walks the post once without building it, picking up the members we read.
// The whole text is still checked to be JSON, and to nest no deeper than the network allows.
struct PostReader {
  using Json = mokrel::Json;
  std::vector<std::string> path;  // one entry per open container: the current key, or "[" in a list
  // `object` becomes true only when the first thing in the text is an opening brace.
  bool started = false, object = false;
  // Empty until a string is met at auth.token, so a post without one differs from a post with "".
  std::optional<std::string> token;
  GsiGame game;

  bool at(const char* a, const char* b) const {
    return path.size() == 2 && path[0] == a && path[1] == b;
  }
  bool at(const char* a, const char* b, const char* c) const {
    return path.size() == 3 && path[0] == a && path[1] == b && path[2] == c;
  }
  // map.round_wins.<round>: "ct_win_elimination", "t_win_bomb", ...
  void round_win(const std::string& v) {
    if (path.size() != 3 || path[0] != "map" || path[1] != "round_wins") return;
    const std::string& key = path[2];
    // Four digits at most keeps std::stoi within range: "12345" and "x" are skipped here, "0" by
    // the next test.
    if (key.empty() || key.size() > 4 || key.find_first_not_of("0123456789") != std::string::npos)
      return;
    int n = std::stoi(key);
    if (n < 1) return;
    // A value with neither prefix, such as "draw", leaves the round out of the map.
    if (v.rfind("ct_", 0) == 0)
      game.round_wins[n] = "CT";
    else if (v.rfind("t_", 0) == 0)
      game.round_wins[n] = "T";
  }
  PostPlayer own;  // the `player` node
  // The player a member under `player` or `allplayers.<id>` belongs to, and the member's path
  // below him; null elsewhere.
  PostPlayer* player_at(std::size_t& below) {
    // For player.state.health `below` is 1, for allplayers.<id>.state.health it is 2, so under()
    // can test the same tail for both. The [] on the map creates the player at his first integer
    // or string, even one that is not kept.
    if (path.size() >= 2 && path[0] == "player") return below = 1, &own;
    if (path.size() >= 3 && path[0] == "allplayers") return below = 2, &game.players[path[1]];
    return nullptr;
  }
  bool under(std::size_t below, const char* a, const char* b = nullptr) const {
    // The exact length is tested first, which keeps the indexing in bounds and stops deeper
    // members with the same beginning from matching.
    if (path.size() != below + (b ? 2 : 1) || path[below] != a) return false;
    return !b || path[below + 1] == b;
  }
  void player_integer(std::int64_t v) {
    std::size_t below = 0;
    PostPlayer* p = player_at(below);
    if (!p) return;
    if (under(below, "state", "health")) p->health = v;
    if (under(below, "state", "round_kills")) p->round_kills = v;
    if (under(below, "state", "round_killhs")) p->round_killhs = v;
    if (under(below, "match_stats", "kills")) p->kills = v;
    if (under(below, "match_stats", "assists")) p->assists = v;
    if (under(below, "match_stats", "deaths")) p->deaths = v;
  }
  void player_string(const std::string& v) {
    std::size_t below = 0;
    PostPlayer* p = player_at(below);
    if (!p) return;
    if (under(below, "name")) p->name = v;
    if (under(below, "team")) p->team = v;
  }
  void integer(std::int64_t v) {
    player_integer(v);
    if (at("map", "round")) game.round = v;
    if (at("map", "team_ct", "score")) game.score_ct = v;
    if (at("map", "team_t", "score")) game.score_t = v;
    if (at("map", "team_ct", "matches_won_this_series")) game.series_ct = v;
    if (at("map", "team_t", "matches_won_this_series")) game.series_t = v;
    if (at("map", "num_matches_to_win_series")) game.series_to_win = v;
  }
  // Called by everything but start_object, so that in [{}] the list counts as the first value and
  // the inner object cannot set `object`.
  void value_starts() {
    if (!started) started = true;
  }
  bool null() { return value_starts(), true; }
  bool boolean(bool) { return value_starts(), true; }
  bool number_integer(Json::number_integer_t v) {
    value_starts();
    integer(v);
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    value_starts();
    // The parser reports non-negative integers here, so ordinary scores take this path too. The
    // fields are signed; a value above INT64_MAX is stored as 0.
    integer(v > static_cast<Json::number_unsigned_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(v));
    // Large ids sometimes come unquoted; their digits are the id.
    if (at("player", "steamid")) game.player_steam_id = std::to_string(v);
    if (at("provider", "steamid")) game.provider_id = std::to_string(v);
    return true;
  }
  bool number_float(Json::number_float_t, const Json::string_t&) { return value_starts(), true; }
  bool string(Json::string_t& v) {
    value_starts();
    // Assignment overwrites, so when a key is repeated the last string wins.
    if (at("auth", "token")) token = v;
    if (at("provider", "steamid")) game.provider_id = v;
    round_win(v);
    if (at("map", "name")) game.map_name = v;
    if (at("map", "phase")) game.map_phase = v;
    if (at("map", "team_ct", "name")) game.team_ct_name = v;
    if (at("map", "team_t", "name")) game.team_t_name = v;
    if (at("round", "phase")) game.round_phase = v;
    if (at("round", "win_team")) game.round_win_team = v;
    if (at("phase_countdowns", "phase")) game.countdown_phase = v;
    if (at("player", "activity")) game.player_activity = v;
    player_string(v);
    if (at("player", "steamid")) game.player_steam_id = v;
    if (at("player", "name")) game.player_name = v;
    if (at("player", "team")) game.player_team = v;
    if (path.size() == 3 && path[0] == "allplayers" && path[2] == "team") game.teams[path[1]] = v;
    return true;
  }
  bool binary(Json::binary_t&) { return value_starts(), true; }
  bool opens_within_depth() const { return path.size() < serverkit::kMaxJsonDepth; }
  bool start_object(std::size_t) {
    if (!started) started = object = true;
    // Tested before the push, so at most kMaxJsonDepth containers are open at once. Returning
    // false stops the parse and makes sax_parse fail.
    if (!opens_within_depth()) return false;
    // An empty slot that key() fills before each member's value; siblings reuse it, and end_object
    // removes it.
    path.emplace_back();
    return true;
  }
  bool key(Json::string_t& k) {
    path.back() = k;
    return true;
  }
  bool end_object() {
    path.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    value_starts();
    if (!opens_within_depth()) return false;
    // This entry lengthens the path, so a token inside a list, as in
    // {"auth":{"token":["vintor"]}}, does not match auth.token.
    path.emplace_back("[");
    return true;
  }
  bool end_array() {
    path.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
};

}  // namespace

GsiPost read_gsi_post(std::string_view body, std::string_view expected_token) {
  GsiPost p;
  // The parser would skip a byte-order mark, but the body goes out to every subscriber byte
  // for byte, where no JSON parser takes one.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    p.error = "body is not a JSON object (byte-order mark)";
    return p;
  }
  // Nor a NUL byte: the parser stops there and would pass what follows on unread.
  if (body.find('\0') != std::string_view::npos) {
    p.error = "body is not a JSON object (NUL byte)";
    return p;
  }
  PostReader r;
  // The last argument asks for strict parsing: text after the closing brace is an error.
  bool ok = mokrel::Json::sax_parse(body.begin(), body.end(), &r,
                                    nlohmann::json::input_format_t::json, true);
  // A lone string such as "vintor" parses well but leaves `object` false.
  if (!ok || !r.object) {
    p.error = "body is not a JSON object";
    return p;
  }
  // The first test must precede the dereference of r.token. An empty expected token refuses every
  // post, even one whose token is "".
  if (!r.token || expected_token.empty() || !same_secret(*r.token, expected_token)) {
    p.status = 401;
    p.error = "missing or wrong auth token";
    return p;
  }
  p.status = 200;
  // Done after the parse because members come in any order: the steamid or an allplayers list may
  // follow the player's other fields.
  if (r.game.players.empty() && !r.game.player_steam_id.empty() && !r.own.team.empty())
    r.game.players[r.game.player_steam_id] = r.own;
  p.game = std::move(r.game);
  return p;
}

}  // namespace tavrel
