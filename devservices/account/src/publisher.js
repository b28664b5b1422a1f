"use strict";
(() => {
  const q = new URLSearchParams(location.search);
  const room = q.get("room") || "", token = q.get("token") || "", slot = q.get("slot") || "";
  const statusLine = document.getElementById("status");
  const preview = document.getElementById("preview");
  const peers = new Map(); // viewer peer id -> {pc, chain}
  let stream = null, iceServers = [], socket = null, refused = false, backoff = 1000;

  const TEXTS = {
    starting: "Starting the camera…",
    connecting: "Connecting to the production…",
    waiting: "Camera ready — waiting for the production to watch",
    live: "On air — the production sees your camera",
    reconnecting: "Connection lost — trying again…",
    refused: "This camera link no longer works. Ask the production for a new one.",
  };
  function show(state, text) {
    statusLine.dataset.state = state;
    statusLine.textContent = text || TEXTS[state];
  }
  function send(m) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(m));
  }
  function liveCount() {
    let n = 0;
    for (const { pc } of peers.values()) if (pc.connectionState === "connected") n++;
    return n;
  }
  function refresh() {
    if (refused || !socket || socket.readyState !== WebSocket.OPEN) return;
    show(liveCount() > 0 ? "live" : "waiting");
  }
  function drop(id) {
    const p = peers.get(id);
    if (!p) return;
    peers.delete(id);
    try { p.pc.close(); } catch {}
    refresh();
  }
  async function offerTo(id) {
    drop(id);
    const pc = new RTCPeerConnection({ iceServers });
    const entry = { pc, chain: Promise.resolve() };
    peers.set(id, entry);
    for (const track of stream.getTracks()) pc.addTrack(track, stream);
    pc.onicecandidate = (e) => { if (e.candidate) send({ type: "signal", to: id, data: { candidate: e.candidate.toJSON() } }); };
    pc.onconnectionstatechange = () => {
      if (pc.connectionState === "failed") drop(id);
      else refresh();
    };
    const offer = await pc.createOffer();
    await pc.setLocalDescription(offer);
    send({ type: "signal", to: id, data: { sdp: pc.localDescription.toJSON() } });
  }
  function onSignal(from, data) {
    const p = peers.get(from);
    if (!p || !data) return;
    p.chain = p.chain.then(async () => {
      if (data.sdp) await p.pc.setRemoteDescription(data.sdp);
      else if (data.candidate) await p.pc.addIceCandidate(data.candidate).catch(() => {});
    }).catch((e) => console.warn("signal", e));
  }
  function connect() {
    show(backoff > 1000 ? "reconnecting" : "connecting");
    socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/cams/ws");
    socket.onopen = () => send({ type: "join", roomId: room, token, slot, role: "publisher" });
    socket.onmessage = (ev) => {
      let m;
      try { m = JSON.parse(ev.data); } catch { return; }
      if (!m || typeof m !== "object") return;
      if (m.type === "joined") { backoff = 1000; refresh(); }
      else if (m.type === "peer" && m.event === "viewer-here") offerTo(m.peerId).catch((e) => console.warn("offer", e));
      else if (m.type === "peer" && m.event === "viewer-left") drop(m.peerId);
      else if (m.type === "signal") onSignal(m.from, m.data);
      else if (m.type === "error" && m.error !== "peer_not_found") {
        if (m.error !== "replaced") { refused = true; show("refused"); }
        else { refused = true; show("refused", "This camera is open in another window."); }
      }
    };
    socket.onclose = () => {
      for (const id of [...peers.keys()]) drop(id);
      socket = null;
      if (refused) return;
      show("reconnecting");
      setTimeout(connect, backoff);
      backoff = Math.min(backoff * 2, 15000);
    };
  }
  async function start() {
    show("starting");
    try {
      stream = await navigator.mediaDevices.getUserMedia({ video: { width: 1280, height: 720 }, audio: false });
    } catch (e) {
      show("no-camera", "The camera could not be opened: " + (e && e.message ? e.message : e));
      return;
    }
    preview.srcObject = stream;
    try {
      const r = await fetch("/cams/ice?" + new URLSearchParams({ room, token }));
      if (r.ok) {
        const j = await r.json();
        if (Array.isArray(j.iceServers)) iceServers = j.iceServers;
      }
    } catch {}
    connect();
  }
  start();
})();
