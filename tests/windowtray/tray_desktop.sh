#!/usr/bin/env bash
# Runs a test program on a small real desktop of its own: an X server with a window manager
# (openbox), a private D-Bus session, a notification daemon (dunst), a StatusNotifier watcher
# and a tray host, so that the program's notification-area icon is registered, its window is
# minimized and maximized by the window manager, and its balloons reach the daemon.
#   tray_desktop.sh PROGRAM [ARGUMENTS...]
# The program runs with QT_QPA_PLATFORM=xcb, and talks to the daemons over the session bus itself.
# Exit status: the program's, or 77 (skipped) when a tool is missing.
set -euo pipefail

for tool in Xvfb xwininfo xprop openbox dbus-run-session dunst status-notifier-watcher gtk-sni-tray-standalone gdbus; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# Everything below runs inside a D-Bus session of its own, which ends with this script.
if [[ -z "${DVZ_TRAY_DESKTOP_SESSION:-}" ]]; then
  export DVZ_TRAY_DESKTOP_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  local status=$?
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if ((status != 0 && status != 77)); then
    for log in "$work"/*.log; do
      [[ -s $log ]] && { echo "--- $(basename "$log")"; tail -n 30 "$log"; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# An X server on a free display number.
source "$(dirname "$0")/../tools/start_xvfb.sh"
start_xvfb 150 199 "$work/xvfb.log" || exit 1
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 200 wm_running || { echo "the window manager did not start"; exit 1; }

# Every notification is kept apart and goes to the history once it is closed. The error icon
# is found under its name, so the history tells which icon a balloon asked for.
mkdir -p "$work/icons"
cp "$(dirname "$0")/../../src/mainwindow/resources/DeRavIzirud-32.png" "$work/icons/dialog-error.png"
cat >"$work/dunstrc" <<EOF
[global]
    icon_path = $work/icons
    notification_limit = 0
    stack_duplicates = false
    history_length = 1000
    sticky_history = yes
    idle_threshold = 0
    show_age_threshold = -1
EOF
dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
pids+=($!)
gdbus wait --session --timeout 20 org.freedesktop.Notifications || { echo "the notification daemon did not start"; exit 1; }

status-notifier-watcher >"$work/watcher.log" 2>&1 &
pids+=($!)
gdbus wait --session --timeout 20 org.kde.StatusNotifierWatcher || { echo "the StatusNotifier watcher did not start"; exit 1; }

gtk-sni-tray-standalone --bottom >"$work/tray.log" 2>&1 &
pids+=($!)
host_registered() {
  gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered |
    grep -q true
}
wait_for 300 host_registered || { echo "the tray host did not register"; exit 1; }

export QT_QPA_PLATFORM=xcb
"$@" >"$work/program.log" 2>&1 &
program=$!
pids=("$program" "${pids[@]}")
status=0
wait "$program" || status=$?
cat "$work/program.log"
exit "$status"
