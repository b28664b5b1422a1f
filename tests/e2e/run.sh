#!/usr/bin/env bash
# Runs the end-to-end files one after the other, each in a network namespace of its own
# (scripts/isolated), so the fixed ports never meet another run or a running program. Each
# file gets a temporary folder of its own (TMPDIR), removed after it.
#
# Without a DISPLAY the files run under an Xvfb of their own, ended at the end.
#
# Usage: tests/e2e/run.sh [file.test.mjs ...]      (default: every *.test.mjs in this folder)
# (npm test -- <file> runs in this folder, so a bare file name works there.)
source "$(dirname "$0")/../../scripts/lib.sh"
set +e  # a failing file is counted, and the next one still runs
files=()
for f in "$@"; do files+=("$(realpath "$f")"); done  # named from where the caller stands
cd "$(dirname "$0")"
isolated="$ROOT/scripts/isolated"
[ ${#files[@]} -gt 0 ] || files=(*.test.mjs)

failed=()
tmp=""
trap '[ -n "$tmp" ] && rm -rf "$tmp"; [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null' EXIT
ensure_display
for f in "${files[@]}"; do
  tmp="$(mktemp -d "${TMPDIR:-/tmp}/mokrel-e2e.XXXXXX")"
  # The file's own session bus, its socket in the file's folder: a bus the programs started
  # themselves would leave its socket in /tmp when the namespace's processes are ended.
  # HOME is the file's folder too: the browsers the tests start (WebKit's driver, Chromium)
  # keep profiles and crash folders under it.
  mkdir -p "$tmp/home"
  # shellcheck disable=SC2016 # expanded inside the namespace
  HOME="$tmp/home" XDG_CONFIG_HOME="" XDG_DATA_HOME="" XDG_CACHE_HOME="" \
    TMPDIR="$tmp" DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/bus" "$isolated" sh -c \
    'dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --fork --nopidfile >/dev/null && exec "$@"' \
    bus node --test --test-timeout=120000 "$f" || failed+=("$f")
  rm -rf "$tmp"
  tmp=""
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "end-to-end files failed: ${failed[*]}" >&2
  exit 1
fi
