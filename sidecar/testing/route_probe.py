#!/usr/bin/env python3
"""A fixed set of hostile and ordinary requests to a running sidecar, one line each.

Every route under every method, unknown paths, prefixes with extra segments, preflights with
and without an Origin, HUD pages' and foreign origins, a foreign Host, cross-site fetches,
oversized bodies and uploads, the game's posts and the WebSocket upgrades. Each line gives the
request, then the status, the headers that matter (CORS among them) and the body. Two builds
run against fresh folders print the same lines when they route and refuse alike:

    route_probe.py [port] > probes.txt

The sidecar changes state under some probes (settings written, clips cleared): start each run
on a folder of its own; the probes run in a fixed order.
"""
import hashlib
import socket
import sys

PORT = int(sys.argv[1]) if len(sys.argv) > 1 else 9940
SELF = "http://127.0.0.1:%d" % PORT
TOKEN = "vintor"

HEADERS_KEPT = (
    "access-control-allow-origin", "access-control-allow-methods",
    "access-control-allow-headers", "access-control-max-age", "vary", "content-type",
    "content-length", "cache-control", "location", "retry-after", "x-content-type-options",
    "allow", "connection", "upgrade", "sec-websocket-accept",
)


def send(method, path, headers=(), body=b"", host=None, declared_length=None):
    """Sends one request on a connection of its own; returns the reply's summary."""
    lines = ["%s %s HTTP/1.1" % (method, path)]
    if host is not False:
        lines.append("Host: %s" % (host or "127.0.0.1:%d" % PORT))
    for name, value in headers:
        lines.append("%s: %s" % (name, value))
    if body or declared_length is not None or method in ("POST", "PUT", "PATCH", "DELETE"):
        lines.append("Content-Length: %d" % (declared_length if declared_length is not None
                                             else len(body)))
    if not any(n == "Connection" for n, _ in headers):
        lines.append("Connection: close")
    raw = ("\r\n".join(lines) + "\r\n\r\n").encode() + body
    s = socket.create_connection(("127.0.0.1", PORT), timeout=10)
    try:
        s.sendall(raw)
        if declared_length is not None and declared_length > len(body):
            s.shutdown(socket.SHUT_WR)
        data = b""
        while True:
            try:
                piece = s.recv(65536)
            except socket.timeout:
                return "TIMEOUT after %d bytes" % len(data)
            except ConnectionResetError:
                data += b"<reset>"
                break
            if not piece:
                break
            data += piece
            if b"\r\n\r\n" in data and method == "GET" and any(
                    n == "Upgrade" for n, _ in headers):
                break  # a WebSocket stays open: its handshake is what is read
    finally:
        s.close()
    return summary(method, data)


def summary(method, data):
    head, _, body = data.partition(b"\r\n\r\n")
    head_lines = head.decode("latin-1").split("\r\n")
    status = head_lines[0] if head_lines else ""
    kept = []
    for line in head_lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() in HEADERS_KEPT:
            kept.append("%s=%s" % (name.strip().lower(), value.strip()))
    kept.sort()
    if status.split(" ")[1:2] == ["101"]:
        body = b""  # what a WebSocket sends first races the handshake's reading
    if len(body) > 300 or b"\n" in body:
        shown = "sha256:%s len %d" % (hashlib.sha256(body).hexdigest()[:16], len(body))
    else:
        shown = body.decode("utf-8", "replace")
    return "%s | %s | %s" % (status, " ".join(kept), shown)


ORIGINS = [
    ("no origin", []),
    ("app", [("Origin", "app://localhost")]),
    ("hud page", [("Origin", SELF)]),
    ("localhost page", [("Origin", "http://localhost:%d" % PORT)]),
    ("foreign", [("Origin", "http://evil.example")]),
    ("other port", [("Origin", "http://127.0.0.1:1")]),
    ("empty origin", [("Origin", "")]),
    ("null origin", [("Origin", "null")]),
    ("cross-site", [("Sec-Fetch-Site", "cross-site")]),
    ("app cross-site", [("Origin", "app://localhost"), ("Sec-Fetch-Site", "cross-site")]),
]
METHODS = ["GET", "HEAD", "POST", "PUT", "DELETE", "PATCH"]
PATHS = [
    "/status", "/status/x", "/gsi", "/gsi/", "/state", "/statex",
    "/hud", "/hud/", "/hud/demo", "/hud/demo/", "/hud/demo/index.html", "/hud/demo/style.css",
    "/hud/demo/missing.js", "/hud/demo/../../etc/passwd", "/hud/nope/", "/hud/toolkit",
    "/hud/toolkit/", "/hud/toolkit/index.html", "/hud/toolkit/x", "/hudx",
    "/api/hud/demo/action", "/api/hud//action", "/api/hud/demo/action/x", "/api/hud/demo",
    "/api/hud/demo/other", "/api/hud/", "/api/hud/a/b/action", "/api/hud/bad%20slug/action",
    "/api", "/stats", "/stats/maps", "/stats/maps/", "/stats/maps/x", "/stats/maps/x/heat",
    "/stats/mapsx", "/stats/other",
    "/aware", "/aware/", "/aware/settings", "/aware/settings/x", "/aware/status", "/aware/load",
    "/aware/other",
    "/ao2/", "/ao2/settings", "/ao2/status", "/ao2/load", "/ao2/prepare", "/ao2/x",
    "/cinematics/", "/cinematics/settings", "/cinematics/status", "/cinematics/install",
    "/cinematics/install?map=mirage", "/cinematics/x",
    "/xray", "/xray/", "/xray/settings", "/xray/settings/x",
    "/cameras", "/cameras/session", "/cameras/session/x",
    "/replays", "/replays/", "/replays/status", "/replays/settings",
    "/replays/obs/start-buffer", "/replays/obs/create-scene", "/replays/obs/",
    "/replays/vmix/find", "/replays/play-last", "/replays/play-last/x", "/replays/play/",
    "/replays/play/nosuch-1", "/replays/play/a/b", "/replays/play", "/replays/stop",
    "/replays/clear", "/replays/other",
    "/ws", "/mirv", "/mirv/x", "/nothing", "/", "*",
]


def probes():
    """Yields (name, thunk) in a fixed order."""
    for path in PATHS:
        for method in METHODS:
            for oname, headers in ORIGINS:
                body = b"{}" if method in ("POST", "PUT", "PATCH", "DELETE") else b""
                yield ("%s %s [%s]" % (method, path, oname),
                       lambda m=method, p=path, h=headers, b=body: send(m, p, h, b))
    # Preflights, with and without the method asked for.
    for path in ["/status", "/aware/settings", "/gsi", "/api/hud/demo/action", "/nothing",
                 "/replays/play-last", "/hud/demo/index.html", "/mirv"]:
        for oname, headers in ORIGINS:
            for asked in ([], [("Access-Control-Request-Method", "PUT"),
                               ("Access-Control-Request-Headers", "content-type")]):
                yield ("OPTIONS %s [%s]%s" % (path, oname, " asking" if asked else ""),
                       lambda p=path, h=headers + asked: send("OPTIONS", p, h))
    # Host headers: only loopback names.
    for host in ["localhost:%d" % PORT, "[::1]:%d" % PORT, "127.0.0.1", "evil.example",
                 "127.0.0.1.evil.example", "", False]:
        for path in ["/status", "/aware/settings"]:
            yield ("GET %s [host %r]" % (path, host),
                   lambda p=path, hh=host: send("GET", p, [("Origin", "app://localhost")], host=hh))
    # The game's posts.
    gsi = ('{"provider":{"name":"Counter-Strike: Global Offensive","appid":730},'
           '"auth":{"token":"%s"},"map":{"name":"de_dust2","phase":"live","round":3,'
           '"team_ct":{"score":2},"team_t":{"score":1}}}')
    for oname, headers in ORIGINS:
        for token in [TOKEN, "wrong"]:
            yield ("POST /gsi token %s [%s]" % (token, oname),
                   lambda h=headers, t=token: send("POST", "/gsi", h, (gsi % t).encode()))
    yield ("POST /gsi not json", lambda: send("POST", "/gsi", [], b"{"))
    yield ("GET /state after posts", lambda: send("GET", "/state", [("Origin", "app://localhost")]))
    # Bodies over a route's limit, told by their length before they are sent.
    big = [("/aware/load", 16 * 1024 * 1024 + 1), ("/ao2/load", 16 * 1024 * 1024 + 1),
           ("/cinematics/install?map=mirage", 256 * 1024 * 1024 + 1),
           ("/aware/settings", 2 * 1024 * 1024 + 1), ("/status", 2 * 1024 * 1024 + 1),
           ("/gsi", 2 * 1024 * 1024 + 1), ("/api/hud/demo/action", 2 * 1024 * 1024 + 1),
           ("/nothing", 2 * 1024 * 1024 + 1), ("/aware/load", 3 * 1024 * 1024)]
    for path, length in big:
        for method in ["POST", "PUT", "GET"]:
            for oname, headers in ORIGINS[:3]:
                yield ("%s %s declared %d [%s]" % (method, path, length, oname),
                       lambda m=method, p=path, n=length, h=headers:
                       send(m, p, h, b"", declared_length=n))
    # Small uploads: refused by what they hold, not by their size.
    for path in ["/aware/load", "/ao2/load", "/cinematics/install?map=mirage",
                 "/cinematics/install?map=BAD!", "/cinematics/install"]:
        for oname, headers in ORIGINS[:3]:
            yield ("POST %s small [%s]" % (path, oname),
                   lambda p=path, h=headers: send("POST", p, h, b"not a model"))
    # HUD actions with bodies.
    for body in [b'{"name":"next","value":1}', b'{"value":1}', b"[]", b"not json", b""]:
        for oname, headers in ORIGINS[:4]:
            yield ("POST /api/hud/demo/action %r [%s]" % (body, oname),
                   lambda b=body, h=headers: send("POST", "/api/hud/demo/action", h, b))
    # WebSocket upgrades.
    ws = [("Upgrade", "websocket"), ("Connection", "Upgrade"),
          ("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="), ("Sec-WebSocket-Version", "13")]
    for path in ["/ws", "/ws?hud=demo", "/ws?hud=../x", "/mirv", "/mirv/x", "/nothing",
                 "/status"]:
        for oname, headers in ORIGINS:
            yield ("UPGRADE %s [%s]" % (path, oname),
                   lambda p=path, h=headers: send("GET", p, ws + h))


def main():
    count = 0
    for name, thunk in probes():
        try:
            result = thunk()
        except OSError as e:
            result = "ERROR %s" % type(e).__name__
        print("%s => %s" % (name, result))
        count += 1
    print("probes: %d" % count, file=sys.stderr)


if __name__ == "__main__":
    main()
