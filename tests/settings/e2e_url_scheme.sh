#!/usr/bin/env bash
# A link of the viewer's own scheme reaches the viewer: a first run registers the scheme with
# the desktop (a desktop entry and the default handler); then xdg-open of a link starts the
# viewer with the link as its first argument, and the viewer loads the linked file (which it
# names as its most recent file when it closes).
#   e2e_url_scheme.sh DERAVIZIRUD
# Everything happens in an X server and a home folder of the test's own.
# Exit status 77 (skipped) when Xvfb, xdotool or xdg-utils is missing.
set -euo pipefail
program=$1
for tool in Xvfb xdotool xdg-open xdg-mime; do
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

# A desktop of no particular kind: xdg-open then reads the desktop entries itself.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID WAYLAND_DISPLAY BROWSER
unset DERAVIZIRUD_LOG_SHARE DERAVIZIRUD_APPSRV_SHARE DERAVIZIRUD_SYSTEM_PROFILE
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_RUNTIME_DIR=$work/run
# No desktop entry installed with the program (an installed viewer on this machine would be
# the registration, and the first run would write none).
export XDG_DATA_DIRS=$work/system
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

source "$(dirname "$0")/../tools/start_xvfb.sh"
source "$(dirname "$0")/../tools/viewer_window.sh"
start_xvfb 90 140 "$work/xvfb.log" || exit 1

# 1. A first run registers the scheme.
"$program" >"$work/first.log" 2>&1 &
first_pid=$!
pids=("$first_pid" "${pids[@]}")
window=$(wait_window) || { echo "no window at the first run"; cat "$work/first.log"; exit 1; }
close_window "$window" "$first_pid"
entry=$XDG_DATA_HOME/applications/deravizirud.desktop
[[ -f $entry ]] || { echo "no desktop entry was written"; exit 1; }
grep -q '^MimeType=x-scheme-handler/deravizirud;$' "$entry"
handler=$(xdg-mime query default x-scheme-handler/deravizirud)
echo "default handler: $handler"
[[ $handler == deravizirud.desktop ]] || { echo "the viewer is not the scheme's handler"; cat "$entry"; exit 1; }

# 2. A link opens the viewer on its file: blanks as they are and as %20.
log="$work/logs dir/a b.log"
mkdir -p "$work/logs dir"
printf '10.10.2012\t08:00:27.418\tMain(5100)\tD1\tuser\t\t\tlinked record\txr.exe\t7.10\t\tc#k\tDOM\\user\tFalse\r\n' >"$log"
link="deravizirud://${work}/logs%20dir/a b.log"
echo "opening: $link"
xdg-open "$link" >"$work/open.log" 2>&1 &
pids=("$!" "${pids[@]}")
window=$(wait_window) || { echo "xdg-open started no viewer"; cat "$work/open.log"; exit 1; }
pid=$(xdotool getwindowpid "$window")
argument=$(tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n 2p)
echo "the viewer's first argument: $argument"
[[ $argument == "$link" ]] || { echo "the link did not arrive whole"; exit 1; }
close_window "$window" "$pid"

recent=$(sed -n 's/^Recent_0=//p' "$XDG_CONFIG_HOME/DeRavIzirud.ini")
echo "most recent file: $recent"
[[ $recent == "$log" ]] || { echo "the viewer did not load the linked file"; exit 1; }
echo "the link opened the viewer on $log"
