// The observer-toolkit page served at /hud/toolkit/: a small live view of the game state
// that the sidecar holds, fed by /ws.
#pragma once

#include <string_view>

namespace tavrel {

// The whole page is one raw string that ends at the html delimiter. Its script fetches /state once
// for a first picture, then redraws on each /ws message of type "state"; both pass through take(),
// which ignores anything without state.raw. render() empties and rebuilds both tables, leaving out
// players whose team is neither CT nor T. Slots are subtracted as numbers, so 9 comes before 10,
// and a missing slot counts as 99. Names go in through textContent, so markup in them is shown as
// text. When the socket closes, a new one is tried after 2.5 seconds.
inline constexpr std::string_view kToolkitPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Observer toolkit</title>
<style>
  body { margin: 0; font: 13px/1.4 system-ui, sans-serif; background: #101216; color: #e8eaf0; }
  header { display: flex; gap: 12px; align-items: center; padding: 10px 14px; background: #171a21; }
  #conn { padding: 2px 8px; border-radius: 999px; background: #3a2a2a; }
  #conn.open { background: #1f3a2a; }
  main { display: grid; grid-template-columns: 1fr 1fr; gap: 12px; padding: 12px 14px; }
  h2 { font-size: 12px; text-transform: uppercase; letter-spacing: .06em; color: #9aa3b5; margin: 0 0 6px; }
  table { width: 100%; border-collapse: collapse; }
  td { padding: 3px 6px; border-bottom: 1px solid #232733; }
  .CT { color: #6aa8ff; } .T { color: #f2b84e; } .dead { opacity: .4; }
</style>
</head>
<body>
<header><strong>Observer toolkit</strong><span id="conn">connecting</span><span id="map">—</span><span id="round"></span></header>
<main>
  <section><h2>Counter-terrorists</h2><table id="CT"></table></section>
  <section><h2>Terrorists</h2><table id="T"></table></section>
</main>
<script>
(function () {
  var conn = document.getElementById('conn');
  function text(v, d) { return v === undefined || v === null ? d : String(v); }
  function render(raw) {
    if (!raw || typeof raw !== 'object') return;
    var map = raw.map || {};
    document.getElementById('map').textContent = text(map.name, '—') + ' · ' + text(map.phase, '');
    document.getElementById('round').textContent = raw.round ? 'round ' + text(map.round, 0) + ' · ' + text(raw.round.phase, '') : '';
    var rows = { CT: [], T: [] };
    var all = raw.allplayers || {};
    Object.keys(all).forEach(function (id) {
      var p = all[id] || {};
      if (!rows[p.team]) return;
      rows[p.team].push(p);
    });
    ['CT', 'T'].forEach(function (team) {
      var table = document.getElementById(team);
      table.textContent = '';
      rows[team].sort(function (a, b) { return text(a.observer_slot, 99) - text(b.observer_slot, 99); });
      rows[team].forEach(function (p) {
        var tr = document.createElement('tr');
        var hp = p.state ? p.state.health : 0;
        tr.className = team + (hp > 0 ? '' : ' dead');
        [text(p.observer_slot, ''), text(p.name, 'Unknown'), text(hp, 0) + ' hp'].forEach(function (c) {
          var td = document.createElement('td'); td.textContent = c; tr.appendChild(td);
        });
        table.appendChild(tr);
      });
    });
  }
  function take(msg) { if (msg && msg.state && msg.state.raw) render(msg.state.raw); }
  fetch('/state').then(function (r) { return r.json(); }).then(take, function () {});
  function connect() {
    var ws = new WebSocket('ws://' + location.host + '/ws');
    ws.onopen = function () { conn.textContent = 'live'; conn.className = 'open'; };
    ws.onmessage = function (e) { try { var m = JSON.parse(e.data); if (m.type === 'state') take(m); } catch (_) {} };
    ws.onclose = function () { conn.textContent = 'reconnecting'; conn.className = ''; setTimeout(connect, 2500); };
  }
  connect();
})();
</script>
</body>
</html>
)html";

}  // namespace tavrel
