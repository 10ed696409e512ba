#!/usr/bin/env bash
# Figures of the grid's filter and sort on a loaded 1 GiB application log (the loader and the
# model, without the window), each next to the full load time of the same run.
#   bench/grid.sh [SIZE]     (default 1G; the log is made once into bench/data/)
# The growth figures append lines to a copy of the log, never to the shared one.
set -euo pipefail
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
size=${1:-1G}
file="$top/bench/data/app-$size.log"
tool="$top/../shared/tools/make-sample-logs"
build=${BUILD_DIR:-$top/build}
mkdir -p "$top/bench/data"
[[ -f "$file" ]] || python3 "$tool" app "$size" "$file"
[[ -x "$build/bench/bench_grid" ]] || BUILD_DIR="$build" "$top/scripts/build.sh"

copy=$(mktemp --tmpdir="$top/bench/data" grid-XXXXXX.log)
trap 'rm -f "$copy"' EXIT
cp "$file" "$copy"
echo "file                        $(du -h --apparent-size "$file" | cut -f1) $file"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_grid" "$copy"
