#!/usr/bin/env bash
# Parse figures for a replication log of about 100 MiB, next to `wc -l` on the same file in
# the same run.
#   bench/repl.sh [EVENTS]  (default 690000, about 100 MiB; the log is made once into bench/data/)
#   BUILD_DIR=... picks the build directory (default build/).
set -euo pipefail
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
events=${1:-690000}
file="$top/bench/data/repl-$events""_Передача_данных_на_SRV.log"
tool="$top/../shared/tools/make-sample-logs"
build_dir=${BUILD_DIR:-$top/build}
[[ "$build_dir" = /* ]] || build_dir="$top/$build_dir"
mkdir -p "$top/bench/data"
[[ -f "$file" ]] || python3 "$tool" repl "$events" "$file"
[[ -x "$build_dir/bench/bench_repl" ]] || BUILD_DIR="$build_dir" "$top/scripts/build.sh"

cat "$file" > /dev/null # both read from the page cache
TIMEFORMAT=%3R
wc_s=$( { time wc -l "$file" > /dev/null; } 2>&1 )
echo "file                    $(du -h --apparent-size "$file" | cut -f1) $file"
echo "lines                   $(wc -l < "$file")"
echo "wc -l FILE              $wc_s s"
out=$("$build_dir/bench/bench_repl" "$file")
echo "$out"
parse=$(echo "$out" | awk '/^full parse/ {print $3}')
awk -v p="$parse" -v w="$wc_s" 'BEGIN { if (w > 0) printf "full parse / wc -l       %.1f x\n", p / w }'
