#!/usr/bin/env bash
# Figures of the grid view over a synthetic model (offscreen platform): the view's heap,
# paging and slider drags with a repaint each, and 10 rows taken in at the top, at 50 rows
# and at 50 million rows; a QTableView over 50 and 5 million rows in the same run for
# reference (it keeps one header item per row).
#   bench/view.sh
set -euo pipefail
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
build=${BUILD_DIR:-$top/build}
[[ -x "$build/bench/bench_view" ]] || BUILD_DIR="$build" "$top/scripts/build.sh"
for rows in 50 50000000; do
  QT_QPA_PLATFORM=offscreen "$build/bench/bench_view" "$rows" 2>/dev/null
  echo
done
for rows in 50 5000000; do
  QT_QPA_PLATFORM=offscreen "$build/bench/bench_view" --table "$rows" 2>/dev/null
  echo
done
