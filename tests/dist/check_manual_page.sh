#!/usr/bin/env bash
# A manual page formats without a warning from groff (any warning fails).
#   check_manual_page.sh PAGE.1
set -euo pipefail
command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }
warnings=$(groff -man -ww -z -K utf8 -Tutf8 "$1" 2>&1)
if [[ -n $warnings ]]; then
  echo "$warnings"
  exit 1
fi
echo "$1 formats cleanly"
