#!/usr/bin/env bash
# The viewer as `cmake --install` places it, with its desktop entry the only registration of
# the scheme: the icons have their sizes; xdg-open of a link starts the installed viewer with
# the link as its first argument, the viewer loads the linked file, and it writes no desktop
# entry and no default handler of its own.
#   e2e_installed_url_scheme.sh BUILD-DIR
# Everything happens in a prefix, an X server and a home folder of the test's own.
# Exit status 77 (skipped) when Xvfb, xdotool or xdg-utils is missing.
set -euo pipefail
build=$1
for tool in Xvfb xdotool xdg-open xdg-mime file; do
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

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x$size/apps/deravizirud.png
  file "$icon" | grep -q "PNG image data, $size x $size," || { echo "wrong icon: $(file "$icon")"; exit 1; }
done

# A desktop of no particular kind: xdg-open then reads the desktop entries itself. The prefix
# is the only data folder, and its programs come first on the path.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID WAYLAND_DISPLAY BROWSER
unset DERAVIZIRUD_LOG_SHARE DERAVIZIRUD_APPSRV_SHARE DERAVIZIRUD_SYSTEM_PROFILE
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_RUNTIME_DIR=$work/run
export XDG_DATA_DIRS=$prefix/share
export PATH=$prefix/bin:$PATH
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

source "$(dirname "$0")/../tools/start_xvfb.sh"
source "$(dirname "$0")/../tools/viewer_window.sh"
start_xvfb 90 140 "$work/xvfb.log" || exit 1

handler=$(xdg-mime query default x-scheme-handler/deravizirud)
echo "default handler: $handler"
[[ $handler == deravizirud.desktop ]] || { echo "the installed entry is not the scheme's handler"; exit 1; }

log="$work/logs dir/a b.log"
mkdir -p "$work/logs dir"
printf '10.10.2012\t08:00:27.418\tMain(5100)\tD1\tuser\t\t\tlinked record\txr.exe\t7.10\t\tc#k\tDOM\\user\tFalse\r\n' >"$log"
link="deravizirud://${work}/logs%20dir/a b.log"
echo "opening: $link"
xdg-open "$link" >"$work/open.log" 2>&1 &
pids=("$!" "${pids[@]}")
window=$(wait_window) || { echo "xdg-open started no viewer"; cat "$work/open.log"; exit 1; }
pid=$(xdotool getwindowpid "$window")
pids=("$pid" "${pids[@]}")
program=$(readlink "/proc/$pid/exe")
argument=$(tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n 2p)
echo "started: $program $argument"
[[ $program == "$prefix/bin/deravizirud" ]] || { echo "not the installed viewer"; exit 1; }
[[ $argument == "$link" ]] || { echo "the link did not arrive whole"; exit 1; }
close_window "$window" "$pid"

recent=$(sed -n 's/^Recent_0=//p' "$XDG_CONFIG_HOME/DeRavIzirud.ini")
echo "most recent file: $recent"
[[ $recent == "$log" ]] || { echo "the viewer did not load the linked file"; exit 1; }
written=$(find "$HOME" -name '*.desktop' -o -name 'mimeapps.list')
[[ -z $written ]] || { echo "the viewer registered the scheme again: $written"; exit 1; }
echo "the installed entry opened the installed viewer on $log and nothing was registered"
