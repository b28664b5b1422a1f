// The statistics recorder fed by the memory reader: its rosters and its ticks (positions,
// sight, flashes, grenades in flight, money and inventories).
#include <algorithm>
#include <cmath>

#include "serverkit/json_fields.hpp"
#include "stats/stats_recorder.hpp"
#include "stats/stats_recording.hpp"

namespace tavrel {

using serverkit::int_field;
using serverkit::number_field;
using serverkit::text_field;
using namespace recording;

namespace {

constexpr double kDropWindow = 3.0;  // s from one player losing a weapon to a mate gaining it
// Turns tick counts into seconds: tick 640 is t = 10.0. Every time this file stores or compares is
// on that scale.
constexpr double kTickSeconds = 1.0 / 64;
constexpr std::size_t kMaxFlightPoints = 24;

}  // namespace

// A message with "tk" is handled as a tick alone, even if it also carries a roster. Rosters are
// what tie slots to SteamIDs, and reader_tick skips any slot no roster has named.
void StatsRecorder::on_reader(const Json& msg) {
  if (!msg.is_object()) return;
  if (msg.contains("tk")) {
    reader_tick(msg);
  } else if (msg.contains("roster") && msg["roster"].is_array() && live_) {
    for (const Json& p : msg["roster"]) {
      std::string sid = text_field(p, "sid");
      int slot = int_field(p, "i");
      // Slots count from 1, which the sight mask in reader_tick relies on; a missing "i" must not
      // claim an entry.
      if (sid.empty() || slot <= 0) continue;
      live_->slot_sid[slot] = sid;
      see_player(sid, int_field(p, "t"), text_field(p, "n"));
    }
  }
}

// Each player's state is compared with what Live kept from his previous tick, so the stored value
// is replaced only after the comparison.
void StatsRecorder::reader_tick(const Json& tick) {
  MapRecord* m = live_map();
  auto tk = number_field(tick, "tk");
  // A tick never begins a map: without a live one it is dropped before ensure_round could make
  // one.
  if (!m || !tk || *tk < 0) return;
  // With a map live, ensure_round can add a round but not a map, so m stays valid.
  RoundRecord* r = ensure_round();
  if (!r) return;
  m->dll = true;
  Live& L = *live_;
  double t = *tk * kTickSeconds;
  // Points into tick rather than copying; when a slot comes twice, the last entry wins.
  std::map<int, const Json*> by_slot;
  if (tick.contains("p") && tick["p"].is_array())
    for (const Json& p : tick["p"]) by_slot[int_field(p, "i")] = &p;
  for (const auto& [slot, pj] : by_slot) {
    const Json& p = *pj;
    auto known = L.slot_sid.find(slot);
    if (known == L.slot_sid.end()) continue;
    const std::string& sid = known->second;
    see_player(sid, int_field(p, "t"), "");
    // see_player adds nobody whose side is neither T nor CT, so such players end here.
    if (!r->players.count(sid)) continue;
    RoundPlayer& rp = r->players[sid];
    bool up = int_field(p, "al") == 1;
    // Money only goes down by buying.
    int money = int_field(p, "m", -1);
    bool bought = false;
    if (money >= 0) {
      auto prev = L.money.find(sid);
      // The first reading only sets the baseline. After that, 4000 followed by 1300 adds 2700 to
      // spent.
      if (prev != L.money.end() && money < prev->second) {
        rp.spent += prev->second - money;
        bought = true;
      }
      L.money[sid] = money;
    }
    if (auto fl = number_field(p, "fl")) {
      auto& h = L.flash[sid];
      // Three seconds of samples outlast the 0.3 s a pending flash waits below, so flash_at still
      // finds those around the flash.
      h.emplace_back(t, *fl);
      while (!h.empty() && h.front().first < t - 3) h.pop_front();
    }
    // Who sees him: one bit per slot of the players that spot him.
    std::set<std::string> viewers;
    if (p.contains("sp") && p["sp"].is_array() && p["sp"].size() == 2 && p["sp"][0].is_number() &&
        p["sp"][1].is_number()) {
      // Two 32-bit halves, low one first; bit 0 is slot 1, so the lowest bit of the second half is
      // bit 32, slot 33.
      std::uint64_t mask =
          p["sp"][0].get<std::uint64_t>() | (p["sp"][1].get<std::uint64_t>() << 32);
      for (int bit = 0; bit < 64; ++bit) {
        if (!(mask >> bit & 1)) continue;
        auto v = L.slot_sid.find(bit + 1);
        if (v != L.slot_sid.end()) viewers.insert(v->second);
      }
    }
    // Keys are (viewer, seen). Once a viewer loses sight of him the entry goes, so the next
    // sighting gets a new start time. The reacted entry goes first, while the iterator's key is
    // still there.
    for (auto it = L.seen_at.begin(); it != L.seen_at.end();) {
      if (it->first.second == sid && !viewers.count(it->first.first)) {
        L.reacted.erase(it->first);
        it = L.seen_at.erase(it);
      } else {
        ++it;
      }
    }
    if (up && r->started() && !r->end_t)
      for (const auto& v : viewers) {
        // A viewer whose life state is not known yet counts as alive. The emplace below keeps the
        // time of first sight while he stays in view.
        bool viewer_up = L.alive.count(v) ? L.alive[v] : true;
        if (viewer_up && r->players.count(v) && r->players[v].side != rp.side)
          L.seen_at.emplace(std::pair{v, sid}, t);
      }
    // Weapons handed to a team mate: one loses a gun, a mate gains it without paying.
    if (up && p.contains("inv") && p["inv"].is_array()) {
      std::vector<std::string> inv;
      for (const Json& w : p["inv"])
        if (w.is_string()) inv.push_back(w.get<std::string>());
      auto had = L.inventory.find(sid);
      // Without an earlier inventory there is nothing to compare, so a player's first one records
      // neither losses nor gains.
      if (had != L.inventory.end()) {
        std::multiset<std::string> before, after;
        for (const auto& w : had->second)
          if (is_gun(w)) before.insert(w);
        for (const auto& w : inv)
          if (is_gun(w)) after.insert(w);
        for (const auto& w : before)
          if (after.count(w) < before.count(w) &&
              std::none_of(L.losses.begin(), L.losses.end(), [&](const auto& l) {
                return l.sid == sid && l.weapon == w && l.t == t;
              }))
            L.losses.push_back({sid, w, t});
        for (const auto& w : after) {
          // Any spending in this tick rules out all its gains as handed over.
          if (before.count(w) >= after.count(w) || bought) continue;
          auto loss = std::find_if(L.losses.begin(), L.losses.end(), [&](const auto& l) {
            return l.weapon == w && l.sid != sid && t - l.t <= kDropWindow &&
                   r->players.count(l.sid) && r->players[l.sid].side == rp.side;
          });
          if (loss != L.losses.end()) {
            r->players[loss->sid].drops += 1;
            // A loss is used up by the gain it explains, so one dropped gun earns one drop.
            L.losses.erase(loss);
          }
        }
      }
      L.inventory[sid] = std::move(inv);
    }
    if (auto pos = pos_of(p.value("pos", Json()))) {
      L.pos[sid] = *pos;
      offer_position(sid, t, *pos, up);
    }
  }
  L.losses.erase(std::remove_if(L.losses.begin(), L.losses.end(),
                                [&](const auto& l) { return t - l.t > kDropWindow; }),
                 L.losses.end());
  // Grenades in flight, for the paths drawn on the heat map.
  if (tick.contains("nd") && tick["nd"].is_array())
    for (const Json& g : tick["nd"]) {
      auto pos = pos_of(g.value("pos", Json()));
      if (!pos) continue;
      auto& track = L.grenades[int_field(g, "i", -1)];
      track.by = int_field(g, "by");
      // Points are stored as a flat run of numbers, hence the factor 3; once full, the track keeps
      // its earliest part.
      if (track.points.size() < kMaxFlightPoints * 3)
        track.points.insert(track.points.end(), pos->begin(), pos->end());
    }
  // Flashes are judged once the reader has had time to show their victims blinded.
  for (auto it = L.pending_blinds.begin(); it != L.pending_blinds.end();) {
    // A flash at 10.0 waits until t reaches 10.3; close_round judges those still waiting when the
    // round closes.
    if (t < it->t + 0.3) {
      ++it;
      continue;
    }
    double fl = L.flash_at(it->victim, it->t);
    if (fl > 0) {
      RoundPlayer& f = player(*r, it->flasher);
      f.blinded += 1;
      f.blind_s += fl;
    }
    // Removed whether or not the victim was blinded, so no flash is counted twice.
    it = L.pending_blinds.erase(it);
  }
}

}  // namespace tavrel
