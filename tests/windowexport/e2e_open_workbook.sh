#!/usr/bin/env bash
# After an export the workbook opens in the desktop's program for workbooks: under a real X
# server, with a recording handler registered for the workbook type in a private home.
#   e2e_open_workbook.sh OPEN_WORKBOOK_PROGRAM CLI LOG
set -u
opener=$1
cli=$2
log=$3
for tool in Xvfb xdg-open xdg-mime; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
record="$work/opened.txt"
cat > "$work/record.sh" <<REC
#!/bin/sh
printf '%s\n' "\$1" >> "$record"
REC
chmod +x "$work/record.sh"
cat > "$XDG_DATA_HOME/applications/record-workbook.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Record workbook
Exec=$work/record.sh %f
MimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;
DESK
xdg-mime default record-workbook.desktop application/vnd.openxmlformats-officedocument.spreadsheetml.sheet

for display in $(seq 120 160); do
  [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] && continue
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  kill -0 "$xvfb_pid" 2>/dev/null && break
  xvfb_pid=
done
[[ -n "$xvfb_pid" ]] || { echo "SKIP: no free display for Xvfb"; exit 77; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION

"$cli" export "$log" "$work/Отчёт экспорта.xlsx" || { echo "FAIL: the export failed"; exit 1; }
"$opener" "$work/Отчёт экспорта.xlsx" || { echo "FAIL: opening was refused"; exit 1; }
for _ in $(seq 1 100); do
  [[ -s "$record" ]] && break
  sleep 0.1
done
if [[ "$(cat "$record" 2>/dev/null)" != "$work/Отчёт экспорта.xlsx" ]]; then
  echo "FAIL: the handler recorded '$(cat "$record" 2>/dev/null)'"
  exit 1
fi
echo "PASS: the workbook was handed to the desktop's handler"
