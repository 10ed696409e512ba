#!/usr/bin/env bash
# Load figures for a 1 GiB application log, each next to `tac` on the same file in the same run.
#   bench/app.sh [SIZE]     (default 1G; the log is made once into bench/data/)
set -euo pipefail
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
size=${1:-1G}
file="$top/bench/data/app-$size.log"
tool="$top/../shared/tools/make-sample-logs"
mkdir -p "$top/bench/data"
[[ -f "$file" ]] || python3 "$tool" app "$size" "$file"
[[ -x "$top/build/bench/bench_applog" ]] || BUILD_DIR="$top/build" "$top/scripts/build.sh"

cat "$file" > /dev/null # both read from the page cache
tac_s=$( { /usr/bin/time -f %e tac "$file" > /dev/null; } 2>&1 )
echo "file                    $(du -h --apparent-size "$file" | cut -f1) $file"
echo "tac FILE > /dev/null    $tac_s s"
out=$("$top/build/bench/bench_applog" "$file")
echo "$out"
load=$(echo "$out" | awk '/^full load/ {print $3}')
awk -v l="$load" -v t="$tac_s" 'BEGIN { printf "full load / tac         %.2f x\n", l / t }'
