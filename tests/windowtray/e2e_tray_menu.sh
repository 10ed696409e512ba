#!/usr/bin/env bash
# The real viewer in the notification area, run inside tray_desktop.sh: minimizing hides its
# window, "Восстановить" in the icon's menu brings it back, and "Выход" there ends the
# program while its window is hidden.
#   tray_desktop.sh bash e2e_tray_menu.sh DERAVIZIRUD LOG
# Exit status 77 (skipped) when xdotool is missing.
set -euo pipefail
program=$1
log=$2
command -v xdotool >/dev/null || { echo "skipped: xdotool is not installed"; exit 77; }

"$program" "$log" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# Polls up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the viewer ended early"; exit 1; }
    sleep 0.1
  done
  return 1
}
shown() { [[ -n $(xdotool search --onlyvisible --name '^DeRavIzirud \(' 2>/dev/null) ]]; }
hidden() { ! shown; }

wait_for 200 shown || { echo "no window appeared"; exit 1; }
window=$(xdotool search --onlyvisible --name '^DeRavIzirud \(' | head -1)

# The viewer's icon as the tray host knows it: the registered item owned by the viewer.
item=""
find_item() {
  local items name owner
  items=$(gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems)
  for name in $(grep -o ':[0-9]*\.[0-9]*' <<<"$items"); do
    owner=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
    [[ $owner == "$pid" ]] && { item=$name; return 0; }
  done
  return 1
}
wait_for 200 find_item || { echo "the viewer's icon is not registered"; exit 1; }
menu=$(gdbus call --session -d "$item" -o /StatusNotifierItem \
  -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu | grep -o "'/[^']*'" | tr -d "'")
layout=$(gdbus call --session -d "$item" -o "$menu" -m com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []')
echo "the icon's menu: $layout"
# Clicks the menu entry labelled $1, as the tray host does.
click() {
  local id
  id=$(grep -o "([0-9]*, {[^}]*'label': <'$1'>" <<<"$layout" | grep -o '^([0-9]*' | tr -d '(')
  [[ -n $id ]] || { echo "no entry \"$1\" in the icon's menu"; exit 1; }
  gdbus call --session -d "$item" -o "$menu" -m com.canonical.dbusmenu.Event -- "$id" clicked '<"">' 0 >/dev/null
}

xdotool windowminimize "$window"
wait_for 200 hidden || { echo "minimizing did not hide the window"; exit 1; }
echo "minimized: hidden to the notification area"

click 'Восстановить'
wait_for 200 shown || { echo "\"Восстановить\" did not show the window"; exit 1; }
echo "\"Восстановить\": shown again"
# A window manager's late word on the earlier minimizing is not taken for a new one: a user
# minimizing again does so a moment later.
sleep 1

xdotool windowminimize "$window"
wait_for 200 hidden || { echo "minimizing did not hide the window"; exit 1; }
click 'Выход'
for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the viewer did not end after \"Выход\" in the icon's menu"
  exit 1
fi
status=0
wait "$pid" || status=$?
echo "\"Выход\" while hidden: the viewer ended with status $status"
exit "$status"
