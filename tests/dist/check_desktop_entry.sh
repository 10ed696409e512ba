#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate without an error, a warning or a hint.
#   check_desktop_entry.sh deravizirud.desktop
set -euo pipefail
command -v desktop-file-validate >/dev/null || { echo "skipped: desktop-file-validate is not installed"; exit 77; }
status=0
report=$(desktop-file-validate "$1" 2>&1) || status=$?
if [[ $status -ne 0 || -n $report ]]; then
  echo "desktop-file-validate ($status): $report"
  exit 1
fi
echo "$1 is valid"
