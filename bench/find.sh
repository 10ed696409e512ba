#!/usr/bin/env bash
# Figures of the find bar on a loaded 1 GiB application log (offscreen platform): counting
# a plain text and a regular expression over all records next to the full load time of the
# same run, and stepping to a hit a million rows away.
#   bench/find.sh [SIZE]     (default 1G; the log is made once into bench/data/)
set -euo pipefail
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
size=${1:-1G}
file="$top/bench/data/app-$size.log"
tool="$top/../shared/tools/make-sample-logs"
build=${BUILD_DIR:-$top/build}
mkdir -p "$top/bench/data"
[[ -f "$file" ]] || python3 "$tool" app "$size" "$file"
[[ -x "$build/bench/bench_find" ]] || BUILD_DIR="$build" "$top/scripts/build.sh"

echo "file                            $(du -h --apparent-size "$file" | cut -f1) $file"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_find" "$file"
