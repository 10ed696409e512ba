#!/usr/bin/env bash
# Figures of the main window loading a 1 GiB application log (offscreen platform), next to
# `tac` on the same file in the same run.
#   bench/window.sh [SIZE]     (default 1G; the log is made once into bench/data/)
# The growth figure appends 10 lines to a copy of the log, never to the shared one.
set -euo pipefail
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
size=${1:-1G}
file="$top/bench/data/app-$size.log"
tool="$top/../shared/tools/make-sample-logs"
build=${BUILD_DIR:-$top/build}
mkdir -p "$top/bench/data"
[[ -f "$file" ]] || python3 "$tool" app "$size" "$file"
[[ -x "$build/bench/bench_window" ]] || BUILD_DIR="$build" "$top/scripts/build.sh"

copy=$(mktemp --tmpdir="$top/bench/data" window-XXXXXX.log)
trap 'rm -f "$copy"' EXIT
cp "$file" "$copy"
cat "$copy" > /dev/null # both read from the page cache
tac_s=$( { /usr/bin/time -f %e tac "$copy" > /dev/null; } 2>&1 )
echo "file                    $(du -h --apparent-size "$file" | cut -f1) $file"
echo "tac FILE > /dev/null    $tac_s s"
out=$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_window" "$copy")
echo "$out"
load=$(echo "$out" | awk '/^full load/ {print $3}')
awk -v l="$load" -v t="$tac_s" 'BEGIN { printf "full load / tac         %.2f x\n", l / t }'
