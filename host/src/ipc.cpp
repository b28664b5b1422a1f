#include "ipc.hpp"

#include <fmt/format.h>

namespace host {

bool label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& p : patterns) {
    if (!p.empty() && p.back() == '*') {
      std::string_view prefix(p.data(), p.size() - 1);
      if (label.substr(0, prefix.size()) == prefix) return true;
    } else if (p == label) {
      return true;
    }
  }
  return false;
}

bool is_app_origin(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

mokrel::Result<IpcMessage> check_message(std::string_view text, std::string_view view_uri,
                                         std::string_view window_label, const IpcPolicy& policy,
                                         double* id) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return mokrel::err("malformed IPC message");
  IpcMessage m;
  if (auto it = j.find("id"); it != j.end() && it->is_number()) {
    m.id = it->get<double>();
    if (id) *id = m.id;
  } else {
    return mokrel::err("malformed IPC message");
  }
  auto key = j.find("key");
  if (key == j.end() || !key->is_string() || key->get<std::string>() != policy.key)
    return mokrel::err("IPC key mismatch");
  if (!is_app_origin(view_uri)) return mokrel::err("IPC call from a page off the app origin");
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string()) return mokrel::err("malformed IPC message");
  m.cmd = cmd->get<std::string>();
  if (m.cmd.rfind("plugin:", 0) == 0) {
    bool allowed = false;
    for (const auto& op : policy.plugin_ops) allowed = allowed || op == m.cmd;
    if (!allowed || !label_matches(policy.command_windows, window_label))
      return mokrel::err(fmt::format("{} not allowed. Permissions associated with this command: "
                                     "none for window {}",
                                     m.cmd.substr(7), window_label));
  } else if (!label_matches(policy.command_windows, window_label)) {
    return mokrel::err(fmt::format("Command {} not allowed for window {}", m.cmd, window_label));
  }
  if (auto a = j.find("args"); a != j.end()) {
    if (a->is_object()) m.args = std::move(*a);
    else if (a->is_array() || a->is_string()) m.raw_payload = true;
    else if (!a->is_null()) return mokrel::err("malformed IPC message");
  }
  return m;
}

std::string bridge_script(const std::string& key) {
  // The key lives only in this closure; the page sees invoke/listen/unlisten.
  static const char* body = R"JS(
(function () {
  if (window.__mokrel || location.origin !== 'app://localhost' || window.top !== window) return;
  var KEY = %KEY%;
  var post = window.webkit.messageHandlers.mokrel;
  var next = 1, pending = new Map(), listeners = new Map(), nextListener = 1;
  function send(id, cmd, args) {
    post.postMessage(JSON.stringify({ key: KEY, id: id, cmd: cmd, args: args }));
  }
  // Byte arguments: typed arrays, buffers and blobs. Large ones go in pieces, a few side by
  // side, so a blob (a dropped file) is read a piece at a time while earlier pieces travel;
  // the web view cannot hand a blob itself to the host.
  var PIECE = 8 << 20, LANES = 4;
  function isBytes(v) {
    return v instanceof Uint8Array || v instanceof ArrayBuffer || v instanceof Blob;
  }
  function asArray(v) {
    if (!(v instanceof Blob)) return Promise.resolve(Array.from(new Uint8Array(v)));
    return v.arrayBuffer().then(function (b) { return Array.from(new Uint8Array(b)); });
  }
  function slice(v, from, to) {
    if (v instanceof Blob) return v.slice(from, to).arrayBuffer();
    return Promise.resolve((v instanceof Uint8Array ? v : new Uint8Array(v)).subarray(from, to));
  }
  function post1(id, k, body, headers) {
    headers['X-Mokrel-Key'] = KEY;
    return fetch('app://localhost/__ipc/' + id + '/' + encodeURIComponent(k), {
      method: 'POST', body: body, headers: headers
    }).then(function (r) { if (!r.ok) throw new Error('upload failed'); });
  }
  // Resolves once every piece is answered, rejects if any failed.
  function upload(id, k, v) {
    var total = v instanceof Blob ? v.size : v.byteLength;
    if (total <= PIECE) return slice(v, 0, total).then(function (b) { return post1(id, k, b, {}); });
    var at = 0, failed = null;
    function lane() {
      if (at >= total || failed) return Promise.resolve();
      var from = at, to = Math.min(total, at + PIECE);
      at = to;
      return slice(v, from, to).then(function (b) {
        return post1(id, k, b, { 'X-Mokrel-Offset': String(from), 'X-Mokrel-Total': String(total) });
      }).then(lane, function (e) { failed = e; });
    }
    var lanes = [];
    for (var i = 0; i < LANES; i++) lanes.push(lane());
    return Promise.all(lanes).then(function () { if (failed) throw failed; });
  }
  function sendBlobs(id, cmd, args) {
    var out = {}, uploads = [];
    Object.keys(args).forEach(function (k) {
      var v = args[k];
      if (isBytes(v)) {
        uploads.push(upload(id, k, v).then(function () {
          out[k] = { $blob: k };
        }, function () {
          return asArray(v).then(function (a) { out[k] = a; });
        }));
      } else {
        out[k] = v;
      }
    });
    Promise.all(uploads).then(function () { send(id, cmd, out); }, function (e) {
      api._reply(id, false, 'the bytes could not be read: ' + (e && e.message ? e.message : e));
    });
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      pending.set(id, { resolve: resolve, reject: reject });
      if (args instanceof Uint8Array) { send(id, cmd, Array.from(args)); return; }
      args = args == null ? {} : args;
      var hasBytes = typeof args === 'object' && Object.keys(args).some(function (k) {
        return isBytes(args[k]);
      });
      if (hasBytes) sendBlobs(id, cmd, args); else send(id, cmd, args);
    });
  }
  function listen(event, handler) {
    var id = nextListener++;
    listeners.set(id, { event: event, handler: handler });
    return id;
  }
  function unlisten(id) { listeners.delete(id); }
  var api = Object.freeze({
    invoke: invoke, listen: listen, unlisten: unlisten,
    _reply: function (id, ok, value) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value); else p.reject(value);
    },
    _emit: function (event, payload) {
      listeners.forEach(function (l) {
        if (l.event === event) { try { l.handler(payload); } catch (e) { console.error(e); } }
      });
    }
  });
  Object.defineProperty(window, '__mokrel', { value: api, writable: false, configurable: false });
})();
)JS";
  std::string s(body);
  std::string quoted = Json(key).dump();
  s.replace(s.find("%KEY%"), 5, quoted);
  return s;
}

}  // namespace host
