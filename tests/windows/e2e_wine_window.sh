#!/usr/bin/env bash
# The Windows viewer of the runnable folder, under wine64 on the caller's X server (DISPLAY):
# waits for its window and for the records of LOG, takes a screenshot and checks that the grid
# shows rows of text, then closes it with Esc. The folder alone must be enough: no DLL
# path is given to wine.
#   e2e_wine_window.sh FOLDER LOG [SCREENSHOT]
set -euo pipefail
folder=$1
log=$2
shot=${3:-}
work=$(mktemp -d)
program_pid=""
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

windows_log="Z:${log//\//\\}"
env -u WINEPATH wine "$folder/deravizirud.exe" "$windows_log" >"$work/program.log" 2>&1 &
program_pid=$!

window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^DeRavIzirud \(' 2>/dev/null | head -1 || true)
  [[ -n $window ]] && break
  kill -0 "$program_pid" 2>/dev/null || { echo "the viewer ended early:"; cat "$work/program.log"; exit 1; }
  sleep 0.2
done
[[ -n $window ]] || { echo "no window appeared"; cat "$work/program.log"; exit 1; }
echo "window $window: $(xdotool getwindowname "$window")"

# The records are in when the grid's rows (an area below its header, left of the call stack)
# show text: a grid without records is blank there.
text=0
for _ in $(seq 100); do
  sleep 0.3
  import -window "$window" "$work/window.png"
  text=$(convert "$work/window.png" -crop 600x200+30+200 -colorspace gray -threshold 50% -format '%[fx:1-mean]' info:)
  awk -v t="$text" 'BEGIN { exit !(t > 0.01) }' && break
done
echo "share of text pixels in the grid's rows: $text"
awk -v t="$text" 'BEGIN { exit !(t > 0.01) }' || { echo "the grid shows no records"; exit 1; }
[[ -n $shot ]] && cp "$work/window.png" "$shot"

# Esc closes the window and the program ends by itself.
xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 100); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "the viewer did not exit after Esc"
  exit 1
fi
wait "$program_pid" && status=0 || status=$?
program_pid=""
echo "the viewer exited with status $status"
((status == 0))
