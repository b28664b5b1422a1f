#!/usr/bin/env bash
# Runs the route probes (route_probe.py) against one sidecar binary started on fresh folders
# with a small HUD, and prints their lines. Run it inside scripts/isolated, so the sidecar's
# fixed ports meet no other run:
#
#   scripts/isolated sidecar/testing/route_probe.sh build/bin/tavrel > new.txt
set -euo pipefail
tavrel=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/media/huds/demo"
printf '<!doctype html><title>demo</title>\n' > "$work/media/huds/demo/index.html"
printf 'body{}\n' > "$work/media/huds/demo/style.css"
MOKREL_MEDIA_DIR="$work/media" HOME="$work" "$tavrel" > "$work/tavrel.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  if python3 -c 'import socket; socket.create_connection(("127.0.0.1", 9940), 1)' 2>/dev/null; then
    break
  fi
  sleep 0.1
done
python3 "$here/route_probe.py" 9940
