#!/usr/bin/env bash
# Runs the end-to-end files, each in a network namespace of its own (scripts/isolated), so the
# fixed ports never meet another run or a running program. Each file gets a temporary folder of
# its own (TMPDIR, HOME), removed after it.
#
# Files run three at a time, or MOKREL_E2E_JOBS at a time: a file spends most of its time
# waiting on the program, not computing (about 40% of one core), so three lanes keep two cores
# busy. Each lane has an Xvfb of its own, so keys, the pointer, the keyboard layout and the
# clipboard of one file never reach another. With one lane (one file named, or
# MOKREL_E2E_JOBS=1) and a DISPLAY already set, the files run on that display. A file's output is
# printed when it ends.
# With more than one lane, each lane runs the programs from a program folder of its own: the
# first sidecar started from a program folder holds the memory reader's offsets file beside it, so
# a launch with the reader would fail while another lane's sidecar held the build's.
#
# Usage: tests/e2e/run.sh [file.test.mjs ...]      (default: every *.test.mjs in this folder)
# (npm test -- <file> runs in this folder, so a bare file name works there.)
source "$(dirname "$0")/../../scripts/lib.sh"
set +e  # a failing file is counted, and the next one still runs
files=()
for f in "$@"; do files+=("$(realpath "$f")"); done  # named from where the caller stands
cd "$(dirname "$0")"
isolated="$ROOT/scripts/isolated"
if [ ${#files[@]} -eq 0 ]; then
  # The longest files first, so the lanes end close together; then the rest by name.
  longest=(failures_ru.test.mjs failures_de.test.mjs replays.test.mjs huds.test.mjs brackets.test.mjs
    dependencies.test.mjs tournaments.test.mjs settings.test.mjs)
  for f in "${longest[@]}"; do [ -f "$f" ] && files+=("$PWD/$f"); done
  for f in *.test.mjs; do
    [[ " ${longest[*]} " == *" $f "* ]] || files+=("$PWD/$f")
  done
fi
jobs_wanted="${MOKREL_E2E_JOBS:-3}"
[ "$jobs_wanted" -ge 1 ] 2>/dev/null || jobs_wanted=1
[ "$jobs_wanted" -le "${#files[@]}" ] || jobs_wanted=${#files[@]}

work="$(mktemp -d "${TMPDIR:-/tmp}/mokrel-e2e-run.XXXXXX")"
xvfb_pids=()
cleanup() {
  for p in "${xvfb_pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# One display per lane.
displays=()
if [ "$jobs_wanted" -eq 1 ] && [ -n "${DISPLAY:-}" ]; then
  displays=("$DISPLAY")
else
  for _ in $(seq "$jobs_wanted"); do
    start_xvfb
    xvfb_pids+=("$XVFB_PID")
    displays+=("$XVFB_DISPLAY")
  done
fi

# One program folder per lane when lanes run side by side: the programs hard-linked (a program
# finds its neighbours from where it was started), lib/ copied without its lock, and everything
# else of the build (HUD packages, samples, tools) reached through links.
build="${MOKREL_BUILD_DIR:-$ROOT/build}"
program_dirs=()
for i in "${!displays[@]}"; do
  if [ "$jobs_wanted" -eq 1 ]; then
    program_dirs+=("$build")
    continue
  fi
  dir="$work/program-$i"
  mkdir -p "$dir"
  cp -al "$build/bin" "$dir/bin"
  mkdir -p "$dir/lib"
  find "$build/lib" -maxdepth 1 -type f ! -name '*.lock' -exec cp -p {} "$dir/lib/" \;
  for entry in "$build"/*; do
    name="$(basename "$entry")"
    [ "$name" = bin ] || [ "$name" = lib ] || ln -s "$entry" "$dir/$name"
  done
  program_dirs+=("$dir")
done

# Runs one file on one display; its output goes to $work/<index>.log, its status to .rc.
run_file() {
  local f="$1" display="$2" out="$3" program_dir="$4"
  local tmp
  tmp="$(mktemp -d "${TMPDIR:-/tmp}/mokrel-e2e.XXXXXX")"
  # The file's own session bus, its socket in the file's folder: a bus the programs started
  # themselves would leave its socket in /tmp when the namespace's processes are ended.
  # HOME is the file's folder too: the browsers the tests start (WebKit's driver, Chromium)
  # keep profiles and crash folders under it.
  mkdir -p "$tmp/home"
  local start=$SECONDS
  # shellcheck disable=SC2016 # expanded inside the namespace
  MOKREL_BUILD_DIR="$program_dir" DISPLAY="$display" HOME="$tmp/home" XDG_CONFIG_HOME="" XDG_DATA_HOME="" XDG_CACHE_HOME="" \
    TMPDIR="$tmp" DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/bus" "$isolated" sh -c \
    'dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --fork --nopidfile >/dev/null && exec "$@"' \
    bus node --test --test-timeout=300000 "$f" >"$out.log" 2>&1
  echo "$? $((SECONDS - start))" >"$out.rc"
  rm -rf "$tmp"
}

failed=()
declare -A lane_of_pid=() index_of_pid=()
free_lanes=()
for i in "${!displays[@]}"; do free_lanes+=("$i"); done
report() {
  local i="$1" rc secs
  read -r rc secs <"$work/$i.rc"
  echo "--- $(basename "${files[$i]}") (${secs} s)"
  cat "$work/$i.log"
  [ "$rc" = 0 ] || failed+=("${files[$i]}")
}
# Waits for one running file to end and frees its lane.
reap_one() {
  local pid
  wait -n -p pid "${!lane_of_pid[@]}"
  free_lanes+=("${lane_of_pid[$pid]}")
  report "${index_of_pid[$pid]}"
  unset "lane_of_pid[$pid]" "index_of_pid[$pid]"
}
for i in "${!files[@]}"; do
  [ ${#free_lanes[@]} -gt 0 ] || reap_one
  lane="${free_lanes[0]}"
  free_lanes=("${free_lanes[@]:1}")
  run_file "${files[$i]}" "${displays[$lane]}" "$work/$i" "${program_dirs[$lane]}" &
  lane_of_pid[$!]="$lane"
  index_of_pid[$!]="$i"
done
while [ ${#lane_of_pid[@]} -gt 0 ]; do reap_one; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "end-to-end files failed: ${failed[*]}" >&2
  exit 1
fi
