(function () {
  if (window.__mokrel || location.origin !== 'app://localhost' || window.top !== window) return;
  var KEY = __MOKREL_KEY__;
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
