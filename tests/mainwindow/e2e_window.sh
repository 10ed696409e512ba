#!/usr/bin/env bash
# Starts the viewer on a log in its own X server, waits for its window and for the
# records, takes a screenshot and checks that it shows more than a blank window.
#   e2e_window.sh DERAVIZIRUD LOG [SCREENSHOT]
# Exit status 77 (skipped) when Xvfb, xdotool or ImageMagick is missing.
set -euo pipefail
program=$1
log=$2
shot=${3:-}
for tool in Xvfb xdotool import identify; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# An X server on a free display number.
source "$(dirname "$0")/../tools/start_xvfb.sh"
start_xvfb 90 140 "$work/xvfb.log" || exit 1

# Settings and the desktop entry of the viewer's links go to the run's own folder.
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
  "$program" "$log" >"$work/program.log" 2>&1 &
program_pid=$!
pids=("$program_pid" "${pids[@]}")

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^DeRavIzirud \(' 2>/dev/null | head -1 || true)
  [[ -n $window ]] && break
  kill -0 "$program_pid" 2>/dev/null || { echo "the viewer ended early:"; cat "$work/program.log"; exit 1; }
  sleep 0.2
done
[[ -n $window ]] || { echo "no window appeared"; cat "$work/program.log"; exit 1; }
echo "window $window: $(xdotool getwindowname "$window")"

# The records are in when the screenshot shows many colours besides the window
# background; poll until then.
colours=0
for _ in $(seq 50); do
  sleep 0.2
  import -window "$window" "$work/window.png"
  colours=$(identify -format '%k' "$work/window.png")
  ((colours > 200)) && break
done
echo "distinct colours in the screenshot: $colours"
((colours > 200)) || { echo "the window looks empty"; exit 1; }
size=$(identify -format '%wx%h' "$work/window.png")
echo "screenshot size: $size"
[[ -n $shot ]] && cp "$work/window.png" "$shot"

# Esc closes the window and the program ends by itself.
xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 50); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "the viewer did not exit after Esc"
  exit 1
fi
wait "$program_pid"
echo "the viewer exited with status $?"
