#!/usr/bin/env bash
# Export figures: the 1 GiB application log and a 100,000-event replication log written as
# .xlsx, each next to the same rows written as CSV in the same run.
#   bench/export.sh [SIZE] [EVENTS]     (default 1G and 100000; the logs are made once into bench/data/)
set -euo pipefail
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
size=${1:-1G}
events=${2:-100000}
build=${BUILD_DIR:-$top/build}
tool="$top/../shared/tools/make-sample-logs"
app="$top/bench/data/app-$size.log"
repl="$top/bench/data/SAMPLE_Передача_данных_на_SRV-$events.log"
mkdir -p "$top/bench/data"
[[ -f "$app" ]] || python3 "$tool" app "$size" "$app"
[[ -f "$repl" ]] || python3 "$tool" repl "$events" "$repl"
[[ -x "$build/bench/bench_export" ]] || BUILD_DIR="$build" "$top/scripts/build.sh"

echo "== application log: $(du -h --apparent-size "$app" | cut -f1) $app"
"$build/bench/bench_export" "$app"
echo "== replication log: $events events, $(du -h --apparent-size "$repl" | cut -f1) $repl"
"$build/bench/bench_export" "$repl"
